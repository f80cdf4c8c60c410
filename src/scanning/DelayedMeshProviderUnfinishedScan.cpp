// Finishing a scan whose run was killed between Done and the saved floor. Done writes a record of
// the scan beside its frame files (the floor, the ceiling cut, the frame count and the scene
// meshes), the post-scan processing reads the frames without taking them, and only the saved floor
// removes record and frames. The next start finds them and runs the post-scan processing again,
// against colliders rebuilt from the recorded meshes.

#include <filesystem>

#include "diagnostics/Logger.h"
#include "engine/ar/ArMeshManager.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "scanning/DelayedMeshProvider.h"
#include "scanning/PointsManager.h"
#include "storage/CurrentFloor.h"
#include "storage/FramesFileManager.h"
#include "storage/HomeFileManager.h"
#include "storage/UnfinishedScan.h"

namespace havrelo {

void DelayedMeshProvider::WriteUnfinishedScan() {
  UnfinishedScan scan;
  scan.floorGuid = session_.floorGuid();
  scan.maxAcceptablePointHeight = finalPhase_.maxAcceptablePointHeight();
  scan.frames = capture_.worker().savedFrames();
  scan.screenWidth = capture_.screenWidth();
  if (const engine::ArMeshManager* meshes = capture_.meshManager(); meshes != nullptr) {
    for (const engine::ArMesh* m : meshes->meshes()) {
      if (m == nullptr || m->collider == nullptr || !m->collider->hasMesh()) continue;
      UnfinishedScan::Mesh mesh{m->name, m->collider->vertices(), m->collider->triangles()};
      // As the processing sees them: in world coordinates.
      if (const engine::SceneNode* node = m->node;
          node != nullptr &&
          (node->position() != engine::vec::Zero || node->rotation() != engine::quat::Identity ||
           node->lossyScale() != engine::vec::One))
        for (engine::Vector3& v : mesh.vertices) v = node->TransformPoint(v);
      scan.meshes.push_back(std::move(mesh));
    }
  }
  try {
    scan.Write(folders_.CachePath());
  } catch (const std::exception& e) {
    // The scan still finishes now; it only could not be finished after a crash.
    Logger::LogError(std::string("Exception from DelayedMeshProvider.WriteUnfinishedScan: ") +
                     e.what());
  }
}

bool DelayedMeshProvider::ResumeUnfinishedScan(std::function<void()> finished) {
  const std::string cache = folders_.CachePath();
  std::optional<UnfinishedScan> scan;
  std::string unusable;
  try {
    scan = UnfinishedScan::Read(cache);
  } catch (const std::exception& e) {
    unusable = std::string("its record cannot be read (") + e.what() + ")";
  }
  if (!scan && unusable.empty()) return false;
  if (scan) {
    if (!HomeFileManager::LoadFloorData(folders_.DataPath(), scan->floorGuid))
      unusable = "its floor is no longer in the home";
    else if (scan->frames <= 0 || scan->meshes.empty())
      unusable = "it left no frames or no scene meshes";
  }
  if (!unusable.empty()) {
    Logger::LogError("The scan interrupted before its floor was saved cannot be finished: " +
                     unusable);
    FramesFileManager::ClearFolder(cache);
    return false;
  }
  Logger::Log(Logger::LogLevel::DEBUG, "Finishing the scan of floor \"" + scan->floorGuid +
                                           "\" that was interrupted before its floor was saved: " +
                                           std::to_string(scan->frames) + " frames");
  CurrentFloor::Set(scan->floorGuid);

  ResetExistingMesh(true);
  session_ = ScanSession(scan->floorGuid);
  finalPhase_.SetMaxAcceptablePointHeight(scan->maxAcceptablePointHeight);
  if (scan->screenWidth > 0.0f) SetScreenSize(scan->screenWidth, capture_.screenHeight());
  capture_.worker().SetSavedFrames(scan->frames);
  finalPhase_.SetFramesForProgress(scan->frames, 0);
  engine::Scene& scene = node().scene();
  feed_.CreateFloorNodes(session_.floorGuid());
  resumedMeshes_ = scene.CreateNode("Unfinished Scan Meshes");
  for (UnfinishedScan::Mesh& m : scan->meshes) {
    engine::SceneNode* n = scene.CreateNode(m.name, resumedMeshes_);
    n->SetLayer(engine::layers::ArMesh);
    n->AddComponent<engine::MeshCollider>()->SetMesh(std::move(m.vertices), std::move(m.triangles));
  }
  resumeFinished_ = std::move(finished);
  meshProcessingRunning_ = true;
  StartTask(HandleMeshProcessing());
  return true;
}

void DelayedMeshProvider::EndResumedScan() {
  if (resumedMeshes_ == nullptr) return;
  node().scene().Destroy(resumedMeshes_);
  resumedMeshes_ = nullptr;
  if (std::function<void()> finished = std::move(resumeFinished_)) finished();
}

}  // namespace havrelo

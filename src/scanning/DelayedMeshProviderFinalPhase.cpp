// The post-scan side of the scan driver: the ceiling estimate, and the reprocessing of the saved
// frames into the final cloud (rays to the AR meshes, triangle fill, ceiling faces left out).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "diagnostics/Logger.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/SceneNode.h"
#include "scanning/CameraHelper.h"
#include "scanning/DelayedMeshProvider.h"
#include "scanning/MeshPoint.h"
#include "scanning/PointsManager.h"
#include "scanning/PositionSet.h"
#include "storage/FramesFileManager.h"

namespace havrelo {

using engine::Vector3;
using LogLevel = Logger::LogLevel;

namespace {

// Spacing of the triangle fill in metres, both along a row and between rows.
constexpr float kStep = 0.02f;

double Seconds(std::chrono::steady_clock::time_point from,
               std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}
// Every layer but the touch-only one: the AR meshes are the only other colliders.
constexpr int kArMeshesMask = -5;

// Leaves out positions above the ceiling cut, then makes a set.
void CutAndMakePositionSet(std::vector<Vector3>& positions, float maxHeight) {
  // A position exactly at the cut stays, and a cut of the largest float removes no finite height.
  // Cutting first leaves fewer positions to make into a set.
  std::erase_if(positions, [maxHeight](const Vector3& p) { return p.y > maxHeight; });
  MakePositionSet(positions);
}

std::string Metres(float v) {
  if (v == std::numeric_limits<float>::max()) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
  return text;
}

}  // namespace

// Walks the levels from the top down, using up a budget that is a fixed fraction of the point
// count, so that a few stray points above the ceiling do not set the cut. Too few points or an
// empty histogram keep the current cut.
float DelayedMeshProvider::EstimateCeilingHeight(const std::map<float, int32_t>& heights,
                                                 int32_t count, float current) {
  if (count < MODIFIER_FOR_NUMER_OF_CEILING_POINTS_TO_REMOVE || heights.empty()) return current;
  int64_t budget = count / MODIFIER_FOR_NUMER_OF_CEILING_POINTS_TO_REMOVE;
  for (auto it = heights.rbegin(); it != heights.rend(); ++it) {
    // With a budget of 4 and levels 3.0 and 2.9 holding 3 and 1 points, 1 and then 0 remain, so
    // 2.9 is returned: reaching zero exactly is enough.
    budget -= it->second;
    if (budget <= 0) return it->first;
  }
  // The whole histogram held fewer points than the budget, so it gives no basis for a new cut.
  return current;
}

void DelayedMeshProvider::ProcessMeshAterCollection(const std::string& currentFloorToScanGuid) {
  // The histogram and the frame files belong to the last worker until it has finished.
  WaitForScanWorker();
  // Kept in a member because the processing task outlives this call and needs the guid for its
  // save.
  currentFloorToScanGuid_ = currentFloorToScanGuid;
  // Has to be read before ResetExistingMesh removes the points.
  const int32_t count = PointsManager::Instance().Count();
  Logger::Log(LogLevel::VERBOSE,
              "Capactity for ceiling vectors set at " +
                  std::to_string(count / MODIFIER_FOR_NUMER_OF_CEILING_POINTS_TO_REMOVE));
  {
    // One lock spans the estimate and the clearing, so no height can be added in between and be
    // lost uncounted.
    std::lock_guard lock(ceilingMutex_);
    const float estimate = EstimateCeilingHeight(ceilingPoints_, count, maxAcceptablePointHeight_);
    // The camera height is reset to minus infinity below, so if none is noted in the next scan, no
    // estimate can fall under it and the estimate is accepted.
    if (estimate != maxAcceptablePointHeight_ && estimate < highestCameraHeight_) {
      // The phone was held above that level, so it is no ceiling: the top of the live points
      // was furniture or walls because the ceiling itself was hardly scanned.
      Logger::Log(LogLevel::DEBUG, "Ceiling estimate of " + Metres(estimate) +
                                       " m lies below the camera's highest position of " +
                                       Metres(highestCameraHeight_) +
                                       " m; the ceiling was not scanned, the cut stays at " +
                                       Metres(maxAcceptablePointHeight_) + " m");
    } else {
      maxAcceptablePointHeight_ = estimate;
    }
    ceilingPoints_.clear();
    highestCameraHeight_ = -std::numeric_limits<float>::infinity();
  }
  // The record comes before the processing, so that a run killed midway can find it at its next
  // start.
  WriteUnfinishedScan();
  ResetExistingMesh(false);
  meshProcessingRunning_ = true;
  StartTask(HandleMeshProcessing());
}

// Rebuilds the cloud one saved frame at a time. Rays from the frame's camera through its recorded
// points find the AR meshes that were in view, and each mesh hit goes once to
// ProcessMeshDescription with the frame's camera, image and depth. The task runs on the frame
// thread and yields between saved frames when its time budget is spent.
engine::Task DelayedMeshProvider::HandleMeshProcessing() {
  const ClearOnExit running{meshProcessingRunning_};
  meshProcessingRunning_ = true;
  pointsSize_ = PointsSize::Normal;
  const std::string folder = CachePath();
  float start = MillisecondsSinceStartup();
  std::vector<engine::RaycastCommand> commands;
  std::vector<engine::RaycastHit> results;
  std::vector<MeshDescription> meshes;
  finalTimes_ = {};
  using Clock = std::chrono::steady_clock;
  for (int32_t n = 0; n < framesToProcess(); ++n) {
    const Clock::time_point loadStart = Clock::now();
    // Read, not taken: the frames stay until the floor is saved (see ResumeUnfinishedScan).
    std::optional<FrameDescription> frame = FramesFileManager::Read(n, folder);
    // Counted before the checks below, so that unreadable and empty frames advance the progress
    // too.
    ++framesThatAreAlreadyProcessed_;
    const Clock::time_point rayStart = Clock::now();
    finalTimes_.loadSeconds += Seconds(loadStart, rayStart);
    if (!frame || frame->AddedPoints.empty()) continue;
    ++finalTimes_.framesWithPoints;
    Logger::Log(LogLevel::VERBOSE,
                "Processing points: " + std::to_string(frame->AddedPoints.size()));
    const Vector3 cameraPosition = frame->CameraTransformPosition.ToVector3();
    const Vector3 cameraForward = frame->CameraTransformForward.ToVector3();
    commands.clear();
    for (const Vector3Serializer& p : frame->AddedPoints) {
      engine::RaycastCommand c;
      c.from = cameraPosition;
      // The direction is not normalised, and the distance is unlimited so that the ray can reach a
      // mesh surface lying behind the recorded point.
      c.direction = p.ToVector3() - cameraPosition;
      c.distance = std::numeric_limits<float>::max();
      c.layerMask = kArMeshesMask;
      c.maxHits = 1;
      commands.push_back(c);
    }
    // One fresh slot per command, so that no hit of the previous frame is left in the reused
    // buffer.
    results.assign(commands.size(), engine::RaycastHit{});
    engine::Physics::RaycastBatch(commands, results, 1);

    meshes.clear();
    for (const engine::RaycastHit& hit : results) {
      if (hit.collider == nullptr || hit.node == nullptr) continue;
      // Skips hits on level surfaces above the camera. The absolute value makes the winding
      // irrelevant: a normal of (0, -1, 0) counts as 1, just like (0, 1, 0). Only this hit is
      // dropped; a ray that meets a wall part of the same mesh still brings the mesh in.
      if (hit.point.y > cameraPosition.y &&
          std::fabs(engine::Dot(hit.normal, engine::vec::Up)) > CEILING_DOT_THRESHOLD)
        continue;
      const auto* collider = dynamic_cast<const engine::MeshCollider*>(hit.collider);
      if (collider == nullptr || !collider->hasMesh()) continue;
      const std::string& name = hit.node->name();
      // Many rays hit the same mesh, and its triangles need filling once per frame. The name is
      // the identity here, so two nodes sharing a name count as one mesh.
      if (std::any_of(meshes.begin(), meshes.end(),
                      [&](const MeshDescription& m) { return m.Name == name; }))
        continue;
      MeshDescription m{name, collider->vertices(), collider->triangles()};
      // Collider vertices are in their node's frame; AR mesh nodes normally sit at the origin.
      const engine::SceneNode& node = *hit.node;
      // The per-vertex transform is skipped for a node with no offset, rotation or scale, where it
      // would change nothing.
      if (node.position() != engine::vec::Zero || node.rotation() != engine::quat::Identity ||
          node.lossyScale() != engine::vec::One)
        for (Vector3& v : m.Vertices) v = node.TransformPoint(v);
      meshes.push_back(std::move(m));
    }
    finalTimes_.raySeconds += Seconds(rayStart, Clock::now());
    // The spans point into the frame's own buffers and are valid only within this iteration. A
    // frame without an image gives an empty span, for which ColorsProvider's bounds check answers
    // ERROR_COLOR.
    const std::span<const uint8_t> image = frame->CpuImageBuffer
                                               ? std::span<const uint8_t>(*frame->CpuImageBuffer)
                                               : std::span<const uint8_t>();
    const std::span<const float> depth = frame->DepthImageInMeters
                                             ? std::span<const float>(*frame->DepthImageInMeters)
                                             : std::span<const float>();
    const engine::Matrix4x4 world2Screen = frame->World2Screen.ToMatrix4x4();
    for (const MeshDescription& m : meshes)
      ProcessMeshDescription(m, world2Screen, cameraPosition, cameraForward, image,
                             {frame->CpuImageSizeX, frame->CpuImageSizeY}, depth,
                             {frame->DepthImageSizeX, frame->DepthImageSizeY},
                             frame->CpuImageAdjustedWidth);
    // Covers reading, rays and filling, and is taken before the await so that time spent waiting
    // for the next frame is left out.
    finalTimes_.longestFrameSeconds =
        std::max(finalTimes_.longestFrameSeconds, Seconds(loadStart, Clock::now()));
    // Checked only after a whole saved frame, so a single heavy one can overrun the budget. The
    // start is taken anew after the wait, which gives each resumption a full budget.
    if (GoneOverTimeBudget(start, TimeBudgetMS)) {
      co_await engine::NextFrame{};
      start = MillisecondsSinceStartup();
    }
  }
  // A resumed scan that yields no points is ended without a save, so an empty cloud is not written
  // as its floor.
  if (resumedMeshes_ != nullptr && finalTimes_.framesWithPoints == 0) {
    Logger::LogError("The interrupted scan of floor \"" + currentFloorToScanGuid_ +
                     "\" cannot be finished: none of its " + std::to_string(framesToProcess()) +
                     " frames could be read");
    FramesFileManager::ClearFolder(folder);
    EndResumedScan();
    if (RecoverAfterBadScan) RecoverAfterBadScan();
    co_return;
  }
  SaveScannedFloor(currentFloorToScanGuid_);
  EndResumedScan();
}

// Turns one mesh into grid positions as seen from one frame: the corners of its accepted triangles
// form the regular set, and the fill between them the density set. Both are cut at the ceiling
// height, made unique and handed to the points manager together with the frame's camera, image and
// depth.
void DelayedMeshProvider::ProcessMeshDescription(
    const MeshDescription& meshDescription, const engine::Matrix4x4& world2Screen,
    const Vector3& cameraTransformPosition, const Vector3& cameraTransformForward,
    std::span<const uint8_t> cpuImageBuffer, engine::Vector2Int cpuImageSize,
    std::span<const float> depthImageInMeters, engine::Vector2Int depthImageSize,
    float cpuImageAdjustedWidth) {
  const auto fillStart = std::chrono::steady_clock::now();
  // Scratch kept across calls: the final phase runs on the frame thread only.
  thread_local std::vector<Vector3> regular;
  thread_local std::vector<Vector3> density;
  regular.clear();
  density.clear();
  const auto& vertices = meshDescription.Vertices;
  const auto& triangles = meshDescription.Triangles;
  const size_t vertexCount = vertices.size();
  // Stops before an incomplete last triple: 8 indices give two triangles and the remaining two are
  // ignored.
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const int32_t ia = triangles[t], ib = triangles[t + 1], ic = triangles[t + 2];
    // Negative indices are ruled out before the casts, which would turn them into huge unsigned
    // values. A bad index costs its own triangle only.
    if (ia < 0 || ib < 0 || ic < 0 || static_cast<size_t>(ia) >= vertexCount ||
        static_cast<size_t>(ib) >= vertexCount || static_cast<size_t>(ic) >= vertexCount)
      continue;
    const Vector3& a = vertices[static_cast<size_t>(ia)];
    const Vector3& b = vertices[static_cast<size_t>(ib)];
    const Vector3& c = vertices[static_cast<size_t>(ic)];
    // The first corner alone decides for the whole triangle, so one whose other corners reach into
    // the view from outside is left out.
    if (!CameraHelper::IsWorldPointInCameraViewFront(a, world2Screen, cameraTransformPosition,
                                                     cameraTransformForward))
      continue;
    const float cameraY = cameraTransformPosition.y;
    // All three corners must be above the camera, so floors and table tops below it stay, as does
    // a triangle that crosses the camera's height. The normal comes from the corners before
    // snapping, which could flatten or tilt a small triangle.
    if (a.y > cameraY && b.y > cameraY && c.y > cameraY &&
        std::fabs(engine::Dot(MeshPoint::GetNormal(a, b, c), engine::vec::Up)) >
            CEILING_DOT_THRESHOLD)
      continue;
    // Snapped before the fill, so that its rows start and end on the same positions as the regular
    // points.
    const Vector3 sa = MeshPoint::SnapToGrid(a);
    const Vector3 sb = MeshPoint::SnapToGrid(b);
    const Vector3 sc = MeshPoint::SnapToGrid(c);
    regular.push_back(sa);
    regular.push_back(sb);
    regular.push_back(sc);
    IncreaseDensity(sa, sb, sc, density);
  }
  // The cut works on positions, not triangles: a wall triangle that reaches through the cut keeps
  // its lower part.
  CutAndMakePositionSet(regular, maxAcceptablePointHeight_);
  CutAndMakePositionSet(density, maxAcceptablePointHeight_);
  PointsManager::CameraFrame view;
  view.world2Screen = world2Screen;
  view.cameraPosition = cameraTransformPosition;
  view.cameraForward = cameraTransformForward;
  view.depthImageInMeters = depthImageInMeters;
  view.depthImageSize = depthImageSize;
  view.imageBuffer = cpuImageBuffer;
  view.imageSize = cpuImageSize;
  view.screenWidth = screenWidth_;
  view.imageAdjustedWidth = cpuImageAdjustedWidth;
  PointsManager& points = PointsManager::Instance();
  const auto observeStart = std::chrono::steady_clock::now();
  points.AddOrUpdatePoints(regular, view, false);
  points.AddOrUpdatePoints(density, view, true);
  finalTimes_.fillSeconds += Seconds(fillStart, observeStart);
  finalTimes_.observeSeconds += Seconds(observeStart, std::chrono::steady_clock::now());
  // Counts the positions handed over after the cut and the removal of duplicates, not the points
  // created from them.
  finalTimes_.fillPositions += static_cast<int64_t>(regular.size() + density.size());
}

// Fills a triangle with rows running from the first-to-third edge to the second-to-third edge,
// moving both row ends towards the third corner by one step each time. The first two corners are
// taken by value because the sweep moves them. Neighbouring rows may repeat a position; the caller
// makes the result a set.
void DelayedMeshProvider::IncreaseDensity(Vector3 triangle1, Vector3 triangle2,
                                          const Vector3& triangle3,
                                          std::vector<Vector3>& pointsToAdd) {
  // Rows keep both ends and the sweep is closed at the third corner: a scene mesh of triangles
  // a few centimetres across would otherwise leave the cells along every first-to-third edge
  // and near every third corner empty, and a triangle under 2 cm from first to third corner
  // would add nothing, which together is a third of such a surface.
  const auto row = [&pointsToAdd](Vector3 p, const Vector3& end) {
    pointsToAdd.push_back(MeshPoint::SnapToGrid(p));
    // A row 0.05 long adds 0, 0.02 and 0.04, stops with 0.01 left, and then adds its end at 0.05,
    // all before snapping.
    while (engine::Distance(p, end) > kStep) {
      p = engine::MoveTowards(p, end, kStep);
      pointsToAdd.push_back(MeshPoint::SnapToGrid(p));
    }
    pointsToAdd.push_back(MeshPoint::SnapToGrid(end));
  };
  // The first corner's distance alone ends the sweep. With edges of 0.05 and 0.09 to the third
  // corner, two moves leave 0.01 and 0.05.
  while (engine::Distance(triangle1, triangle3) > kStep) {
    row(triangle1, triangle2);
    triangle1 = engine::MoveTowards(triangle1, triangle3, kStep);
    triangle2 = engine::MoveTowards(triangle2, triangle3, kStep);
  }
  row(triangle1, triangle2);
  // Closes the stretch the second corner still has to go, 0.05 in that example, which no earlier
  // row covers.
  row(triangle2, triangle3);
}

}  // namespace havrelo

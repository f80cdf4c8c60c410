#pragma once
// The scan driver: the component that runs a scan from capture to the saved floor, and loads a
// saved floor back. It wires and sequences parts that each do one job: the capture (camera frames
// and AR mesh events to the scan worker), the render feed (the floors' nodes and the per-tick
// drain into render buffers), the post-scan processing of the saved frames, and the floor's save
// and load. A scan session names the floor the current work began on.
//
// Threads: the frame thread, except the scan worker and the save worker. The worker and the frame
// thread share only the mesh changes, the ceiling histogram, the points manager (each locks) and
// the worker's atomic flag and count.

#include <functional>
#include <string>

#include "engine/core/Task.h"
#include "engine/scene/Component.h"
#include "engine/scene/Scene.h"
#include "scanning/CeilingHistogram.h"
#include "scanning/FloorCloudStore.h"
#include "scanning/ScanBudgetClock.h"
#include "scanning/ScanCapture.h"
#include "scanning/ScanFinalPhase.h"
#include "scanning/ScanFolders.h"
#include "scanning/ScanRenderFeed.h"
#include "scanning/ScanSession.h"

namespace engine {
class ArDevice;
class SceneNode;
}  // namespace engine

namespace havrelo {

class DelayedMeshProvider : public engine::Component {
 public:
  DelayedMeshProvider();
  ~DelayedMeshProvider() override;

  // Wiring, before the node is first enabled. `sessionNode` (the AR session) is switched on when
  // the provider is enabled.
  void ConnectArDevice(engine::ArDevice& device, engine::SceneNode* sessionNode = nullptr);
  void SetFloorsParent(engine::SceneNode* floorsParentNode);
  void SetPointCloudTemplate(engine::Template pointCloudTemplate,
                             int32_t maxPoints = ScanRenderFeed::DefaultMaxPoints);
  void SetFolders(std::string dataPath, std::string cachePath);
  // Milliseconds since start-up for the time budgets; unset, the frame clock.
  void SetBudgetClock(std::function<double()> clock);
  void SetScreenSize(float width, float height);
  // Called when the floor to load has no saved points, and when an interrupted scan cannot be
  // finished; unset, that is logged.
  void SetRecoverAfterBadScan(std::function<void()> recover);
  // Called once a load has read its floor's record, before the points come.
  void SetOpenHome3DView(std::function<void()> open);

  void OnEnable() override;
  // What the provider does at creation, once the scene description has wired its fields.
  void Start() override;
  void OnDisable() override;
  void Update() override;
  void OnDestroy() override;

  // A scan of the floor `floorGuid`: capture on, then off.
  void StartScanning(const std::string& floorGuid);
  void StopScanning();
  // After the scan: the ceiling cut, the record that lets a killed run finish it, and the
  // post-scan processing of its saved frames, which ends by saving the scan's floor.
  void ProcessMeshAfterCollection();
  // True while that processing runs (it ends by starting the save).
  bool IsProcessingMeshes() const { return meshProcessingRunning_; }
  // At start-up: when an earlier run was killed between Done and its saved floor, starts the
  // post-scan processing again from the frames and scene meshes it left (the frame thread shows
  // its progress as after Done), calls `finished` once the processing has ended and returns true.
  // False when there is no such scan, or when what it left cannot be used: that is then removed
  // and logged, and the start goes on as after a failed scan.
  bool ResumeUnfinishedScan(std::function<void()> finished = {});
  // Empties the points manager and the buffers: of every floor, or of the session's floor only.
  void ResetExistingMesh(bool shouldremoveAllFloorsFromUI);
  // Loads the floor `floorGuid` into a fresh cloud; a task.
  engine::Task LoadMesh(std::string floorGuid);
  bool IsLoading() const { return loading_; }
  // Starts saving the current points as the floor `floorGuid` and returns at once.
  void SaveMeshToLocalDisk(const std::string& floorGuid);
  void WaitForScanWorker();
  void WaitForSave();

  float PercentageOfProcessingLoaded() const;
  float PercentageOfDensityPointsLoaded() const;
  const ScanSession& session() const { return session_; }

  ScanCapture& capture() { return capture_; }
  const ScanCapture& capture() const { return capture_; }
  ScanRenderFeed& renderFeed() { return feed_; }
  const ScanRenderFeed& renderFeed() const { return feed_; }
  ScanFinalPhase& finalPhase() { return finalPhase_; }
  const ScanFinalPhase& finalPhase() const { return finalPhase_; }
  FloorCloudStore& floorStore() { return store_; }
  const FloorCloudStore& floorStore() const { return store_; }
  CeilingHistogram& ceiling() { return ceiling_; }

 private:
  // Lowers a task's running flag however the task ends (finished, failed or destroyed).
  struct ClearOnExit {
    bool& flag;
    ~ClearOnExit() { flag = false; }
  };
  engine::Task HandleMeshProcessing();
  // The record that lets a killed run finish this scan at its next start.
  void WriteUnfinishedScan();
  // The save that ends a scan's post-scan processing: once the floor holds the points, the scan's
  // record and frames are removed.
  void SaveScannedFloor();
  void EndResumedScan();

  ScanFolders folders_;
  ScanBudgetClock clock_;
  CeilingHistogram ceiling_;
  ScanSession session_;
  ScanRenderFeed feed_{clock_};
  ScanFinalPhase finalPhase_{clock_};
  FloorCloudStore store_{clock_};
  ScanCapture capture_{ceiling_, folders_};
  engine::SceneNode* arSessionNode_ = nullptr;
  std::function<void()> recoverAfterBadScan_;
  std::function<void()> openHome3DView_;
  bool meshProcessingRunning_ = false;
  bool loading_ = false;
  engine::SceneNode* resumedMeshes_ = nullptr;  // the scene meshes of a resumed scan
  std::function<void()> resumeFinished_;
};

}  // namespace havrelo

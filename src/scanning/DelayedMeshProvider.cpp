/*
 * Drives a scan from capture to saved floor, and a load back from disk, by sequencing the parts
 * that do the work. After StartScanning and StopScanning, ProcessMeshAfterCollection settles the
 * ceiling cut, records the unfinished scan and starts HandleMeshProcessing, which rebuilds the
 * cloud from the saved frames and starts the save. LoadMesh is the other path and spreads its work
 * over several frames. Both paths first empty the shared points manager, and session_ names the
 * floor they work on. scanGeneration ties a finished save to its scan, so late clean-up leaves a
 * newer scan's frames alone.
 */
#include "scanning/DelayedMeshProvider.h"

#include <atomic>
#include <filesystem>
#include <optional>

#include "diagnostics/Logger.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneNode.h"
#include "scanning/PointsManager.h"
#include "storage/FloorData.h"
#include "storage/FramesFileManager.h"
#include "storage/UnfinishedScan.h"

namespace havrelo {

using LogLevel = Logger::LogLevel;
using PointsSize = ScanRenderFeed::PointsSize;

namespace {

// Frames of an earlier run are of no use; only the first provider of the run clears them.
bool framesCleared = false;
// Counts scans started in this process: a finished save clears the frames only when no scan has
// started since.
std::atomic<int64_t> scanGeneration{0};

}  // namespace

DelayedMeshProvider::DelayedMeshProvider() = default;

DelayedMeshProvider::~DelayedMeshProvider() {
  // Both workers use this object.
  WaitForScanWorker();
  WaitForSave();
}

void DelayedMeshProvider::ConnectArDevice(engine::ArDevice& device,
                                          engine::SceneNode* sessionNode) {
  capture_.Connect(device);
  arSessionNode_ = sessionNode;
}

void DelayedMeshProvider::SetFloorsParent(engine::SceneNode* floorsParentNode) {
  feed_.SetFloorsParent(floorsParentNode);
}

void DelayedMeshProvider::SetPointCloudTemplate(engine::Template pointCloudTemplate,
                                                int32_t maxPoints) {
  feed_.SetPointCloudTemplate(std::move(pointCloudTemplate), maxPoints);
}

void DelayedMeshProvider::SetFolders(std::string dataPath, std::string cachePath) {
  folders_.Set(std::move(dataPath), std::move(cachePath));
}

void DelayedMeshProvider::SetBudgetClock(std::function<double()> clock) {
  clock_.Set(std::move(clock));
}

void DelayedMeshProvider::SetScreenSize(float width, float height) {
  capture_.SetScreenSize(width, height);
  finalPhase_.SetScreenWidth(width);
}

void DelayedMeshProvider::SetRecoverAfterBadScan(std::function<void()> recover) {
  recoverAfterBadScan_ = std::move(recover);
}

void DelayedMeshProvider::SetOpenHome3DView(std::function<void()> open) {
  openHome3DView_ = std::move(open);
}

void DelayedMeshProvider::Start() {
  // A size already given through SetScreenSize is kept; the application's size fills in when
  // either dimension is still zero or less.
  if (capture_.screenWidth() <= 0.0f || capture_.screenHeight() <= 0.0f)
    SetScreenSize(static_cast<float>(engine::Application::ScreenWidth()),
                  static_cast<float>(engine::Application::ScreenHeight()));
  capture_.ListenToMeshes();
  // Frames a scan left with its record are kept for ResumeUnfinishedScan.
  if (!framesCleared) {
    framesCleared = true;
    // The error_code overload does not throw; a failed lookup counts as no record, and the folder
    // is cleared.
    std::error_code ec;
    if (!std::filesystem::exists(UnfinishedScan::PathIn(folders_.CachePath()), ec))
      FramesFileManager::ClearFolder(folders_.CachePath());
  }
}

void DelayedMeshProvider::OnEnable() {
  if (arSessionNode_ != nullptr) arSessionNode_->SetActive(true);
  capture_.ListenToFrames();
}

void DelayedMeshProvider::OnDisable() { capture_.StopListeningToFrames(); }

void DelayedMeshProvider::OnDestroy() {
  // Listening stops before the waits, so no further mesh event is taken in while the workers
  // finish.
  capture_.StopListeningToMeshes();
  WaitForScanWorker();
  WaitForSave();
}

void DelayedMeshProvider::Update() { feed_.Tick(); }

void DelayedMeshProvider::WaitForScanWorker() { capture_.worker().Wait(); }

void DelayedMeshProvider::WaitForSave() { store_.WaitForSave(); }

float DelayedMeshProvider::PercentageOfProcessingLoaded() const {
  return finalPhase_.PercentageOfProcessingLoaded();
}

float DelayedMeshProvider::PercentageOfDensityPointsLoaded() const {
  return store_.PercentageOfDensityPointsLoaded();
}

// ---- the scan --------------------------------------------------------------------------------

void DelayedMeshProvider::StartScanning(const std::string& floorGuid) {
  session_ = ScanSession(floorGuid);
  capture_.worker().BeginScan();
  // A clean-up still queued by an earlier SaveScannedFloor now finds a different number and leaves
  // this scan's frames in place.
  scanGeneration.fetch_add(1);
  finalPhase_.SetFramesForProgress(0, 0);
  feed_.CreateFloorNodes(floorGuid);
  capture_.Start();
}

void DelayedMeshProvider::StopScanning() { capture_.Stop(); }

void DelayedMeshProvider::ProcessMeshAfterCollection() {
  // The histogram and the frame files belong to the last worker until it has finished.
  WaitForScanWorker();
  // Has to be read before ResetExistingMesh empties the points manager. The count also sizes the
  // ceiling cut: 3000 points give a budget of 200.
  const int32_t count = PointsManager::Instance().Count();
  Logger::Log(LogLevel::VERBOSE,
              "Capactity for ceiling vectors set at " +
                  std::to_string(
                      count / CeilingHistogram::MODIFIER_FOR_NUMBER_OF_CEILING_POINTS_TO_REMOVE));
  finalPhase_.SetMaxAcceptablePointHeight(
      ceiling_.TakeCut(count, finalPhase_.maxAcceptablePointHeight()));
  // Written before the processing starts, so that a run killed at any point during it leaves the
  // record behind.
  WriteUnfinishedScan();
  ResetExistingMesh(false);
  // Raised here as well as in the task, so that IsProcessingMeshes is already true on return even
  // if the task's body has not begun.
  meshProcessingRunning_ = true;
  StartTask(HandleMeshProcessing());
}

engine::Task DelayedMeshProvider::HandleMeshProcessing() {
  const ClearOnExit running{meshProcessingRunning_};
  meshProcessingRunning_ = true;
  feed_.SetPointsSize(PointsSize::Normal);
  const std::string folder = folders_.CachePath();
  {
    // The named local keeps the task alive across the await, and the braces destroy it before the
    // save starts.
    engine::Task frames = finalPhase_.Run(folder, capture_.worker().savedFrames());
    co_await frames;
  }
  // Only a resumed scan is given up when no frame had points; a scan that was just made goes on to
  // be saved.
  if (resumedMeshes_ != nullptr && finalPhase_.times().framesWithPoints == 0) {
    Logger::LogError("The interrupted scan of floor \"" + session_.floorGuid() +
                     "\" cannot be finished: none of its " +
                     std::to_string(finalPhase_.framesToProcess()) + " frames could be read");
    FramesFileManager::ClearFolder(folder);
    EndResumedScan();
    if (recoverAfterBadScan_) recoverAfterBadScan_();
    co_return;
  }
  SaveScannedFloor();
  EndResumedScan();
}

void DelayedMeshProvider::ResetExistingMesh(bool shouldremoveAllFloorsFromUI) {
  store_.StopActiveLoading();
  // The points are removed whichever flag is passed; the flag only tells the render feed which
  // floors' nodes to reset.
  PointsManager::Instance().RemoveAllPoints();
  feed_.ResetNodes(shouldremoveAllFloorsFromUI, session_.floorGuid());
}

// ---- save and load ---------------------------------------------------------------------------

void DelayedMeshProvider::SaveMeshToLocalDisk(const std::string& floorGuid) {
  // The empty callback means that nothing follows the save: unlike SaveScannedFloor, it leaves the
  // scan's record and frames alone.
  store_.StartSave(folders_.DataPath(), floorGuid, {});
}

void DelayedMeshProvider::SaveScannedFloor() {
  const std::string cache = folders_.CachePath();
  // Captured when the save starts. If it is 3 here and a scan begins during the save, the posted
  // clean-up finds 4 and does nothing.
  const int64_t generation = scanGeneration.load();
  store_.StartSave(folders_.DataPath(), session_.floorGuid(), [cache, generation] {
    // The record goes before the frames: if the run ends between the two, the next Start finds no
    // record and clears the leftover frames.
    UnfinishedScan::Remove(cache);
    // On the frame thread, where scans start: a scan begun since then owns the frame files.
    // (A command may have removed its temporary cache folder by then: nothing to clear.)
    engine::MainThreadQueue::Post([cache, generation] {
      std::error_code ec;
      if (scanGeneration.load() == generation &&
          std::filesystem::exists(FramesFileManager::FramePath(0, cache).parent_path(), ec))
        FramesFileManager::ClearFolder(cache);
    });
  });
}

// The guid is taken by value because the coroutine still needs it after its first suspension, when
// a caller's string may be gone.
engine::Task DelayedMeshProvider::LoadMesh(std::string floorGuid) {
  const ClearOnExit running{loading_};
  loading_ = true;
  ResetExistingMesh(true);
  co_await engine::NextFrame{};

  // Replaced only after the reset above, which passes the previous session's guid to the render
  // feed.
  session_ = ScanSession(std::move(floorGuid));
  const std::string folder = folders_.DataPath();
  const std::optional<FloorData> floor = store_.BeginLoad(folder, session_.floorGuid());
  if (!floor) {
    Logger::LogError("Trying to load a mesh that doesn't exist. Method: LoadMesh");
    if (recoverAfterBadScan_)
      recoverAfterBadScan_();
    else
      Logger::LogError("FloorsManager.RecoverAfterBadScan: floor \"" + session_.floorGuid() +
                       "\" has no saved points; nothing was loaded");
    co_return;
  }
  feed_.CreateFloorNodes(session_.floorGuid());
  feed_.SetPointsSize(PointsSize::Big);
  if (openHome3DView_) openHome3DView_();
  // Taken before the regular points, so their loading time counts towards the density cutoff
  // below.
  const float start = clock_.MillisecondsSinceStartup();
  {
    engine::Task regular = store_.LoadMeshPoints(folder, *floor->MeshPointsFile, false);
    co_await regular;
  }
  co_await engine::NextFrame{};

  engine::SceneNode* denseRoot = feed_.currentDensePointCloudRoot();
  // The dense cloud stays hidden while its points load and is shown only when they are complete.
  if (denseRoot != nullptr) denseRoot->SetActive(false);
  // Dense points are loaded only if the regular ones, including the frame waited for after them,
  // came in under the cutoff. Otherwise, or when the floor has no density file, this method leaves
  // the point size at Big.
  if (clock_.MillisecondsSinceStartup() - start <
          static_cast<float>(FloorCloudStore::DensityLoadCutoffMS) &&
      floor->MeshDensityPointsFile && !floor->MeshDensityPointsFile->empty()) {
    {
      engine::Task density = store_.LoadMeshPoints(folder, *floor->MeshDensityPointsFile, true);
      co_await density;
    }
    co_await engine::NextFrame{};
    feed_.DrawAs(PointsSize::Normal, true);
    // Asked for again instead of reusing denseRoot: the awaits in between let other frame-thread
    // code run, so the earlier pointer may be out of date.
    if (feed_.currentDensePointCloudRoot() != nullptr)
      feed_.currentDensePointCloudRoot()->SetActive(true);
    feed_.DrawAs(PointsSize::Normal, false);
    co_await engine::NextFrame{};
  }
  store_.EndLoad();
}

}  // namespace havrelo

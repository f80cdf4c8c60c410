// Saving a floor's cloud on the save worker and loading it back in time-limited slices.

#include <exception>
#include <filesystem>
#include <stdexcept>

#include "diagnostics/Logger.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Progress.h"
#include "engine/core/WorkerPool.h"
#include "engine/scene/SceneNode.h"
#include "scanning/ARDensePointCloud.h"
#include "scanning/DelayedMeshProvider.h"
#include "scanning/PointsManager.h"
#include "storage/CurrentFloor.h"
#include "storage/FramesFileManager.h"
#include "storage/HomeFileManager.h"
#include "storage/PointFileReader.h"
#include "storage/UnfinishedScan.h"

namespace havrelo {

namespace {
// About 10 microseconds of loading: slices run over their budget by at most that much.
constexpr int kLinesPerClockRead = 64;
}  // namespace

// The point lists are moved out of the snapshot rather than copied. Lists, bounds and counts come
// from the same snapshot, so they belong together.
FloorCloud DelayedMeshProvider::ToFloorCloud(PointsManager& points) {
  PointsManager::SavingSnapshot s = points.TakeSavingSnapshot();
  FloorCloud cloud;
  cloud.RegularPoints = std::move(s.RegularPoints);
  cloud.DensityPoints = std::move(s.DensityPoints);
  cloud.LowestPositionedPoint = Vector3Serializer(s.LowestPositionedPoint);
  cloud.BoundsMin = Vector3Serializer(s.BoundsMin);
  cloud.BoundsMax = Vector3Serializer(s.BoundsMax);
  cloud.Center = Vector3Serializer(s.Center);
  cloud.NumberOfRegularPoints = s.NumberOfRegularPoints;
  cloud.NumberOfDenistyPoints = s.NumberOfDenistyPoints;
  return cloud;
}

void DelayedMeshProvider::SaveMeshToLocalDisk(const std::string& currentFloorToScanGuid) {
  StartSave(currentFloorToScanGuid, {});
}

void DelayedMeshProvider::SaveScannedFloor(const std::string& floorGuid) {
  const std::string cache = CachePath();
  const int64_t generation = scanGeneration_.load();
  StartSave(floorGuid, [cache, generation] {
    UnfinishedScan::Remove(cache);
    // On the frame thread, where scans start: a scan begun since then owns the frame files.
    // (A command may have removed its temporary cache folder by then: nothing to clear.)
    engine::MainThreadQueue::Post([cache, generation] {
      std::error_code ec;
      if (scanGeneration_.load() == generation &&
          std::filesystem::exists(FramesFileManager::FramePath(0, cache).parent_path(), ec))
        FramesFileManager::ClearFolder(cache);
    });
  });
}

void DelayedMeshProvider::StartSave(const std::string& floorGuid,
                                    std::function<void()> afterSaved) {
  const std::string folder = DataPath();
  const std::string guid = floorGuid;
  std::lock_guard lock(saveMutex_);
  // Saves run one after another (the store serialises them); keep the last one to wait for.
  std::shared_future<void> previous = saver_.valid() ? saver_.share() : std::shared_future<void>();
  saver_ = engine::WorkerPool::Shared().Run([folder, guid, previous, afterSaved] {
    if (previous.valid()) previous.wait();
    try {
      // One consistent copy of the map as it is when the save runs (see TakeSavingSnapshot).
      const FloorCloud cloud = ToFloorCloud(PointsManager::Instance());
      HomeFileManager::SaveMeshPoints(folder, cloud, guid);
      // The store logs a failed save and keeps the previous floor; only a floor that now holds
      // this cloud counts as saved.
      const std::optional<FloorData> saved = HomeFileManager::LoadFloorData(folder, guid);
      if (afterSaved && saved && saved->MeshPointsFile && !saved->MeshPointsFile->empty() &&
          saved->NumberOfRegularPoints == cloud.NumberOfRegularPoints &&
          saved->NumberOfDenistyPoints == cloud.NumberOfDenistyPoints)
        afterSaved();
    } catch (const std::exception& e) {
      Logger::LogError(std::string("Exception from DelayedMeshProvider.SaveMeshToLocalDisk: ") +
                       e.what());
    }
  });
}

bool DelayedMeshProvider::IsSaving() const {
  std::lock_guard lock(saveMutex_);
  // A wait of zero only polls; a save still queued counts as saving.
  return saver_.valid() && saver_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void DelayedMeshProvider::WaitForSave() {
  // The lock is held through the wait, so no new save can be queued meanwhile, and the save job
  // itself must not take saveMutex_.
  std::lock_guard lock(saveMutex_);
  if (saver_.valid()) saver_.wait();
}

float DelayedMeshProvider::PercentageOfRegularPointsLoaded() const {
  return engine::Progress(numberOfRegularPointsAlreadyLoaded_, numberOfRegularPointsToLoad_);
}

float DelayedMeshProvider::PercentageOfDensityPointsLoaded() const {
  return engine::Progress(numberOfDenistyPointsAlreadyLoaded_, numberOfDenistyPointsToLoad_);
}

engine::Task DelayedMeshProvider::LoadMesh() {
  const ClearOnExit running{loading_};
  loading_ = true;
  ResetExistingMesh(true);
  co_await engine::NextFrame{};

  currentFloorToScanGuid_ = GetLastUsedFloorID ? GetLastUsedFloorID() : CurrentFloor::Id();
  const std::string folder = DataPath();
  const std::optional<FloorData> floor =
      HomeFileManager::LoadFloorData(folder, currentFloorToScanGuid_);
  if (!floor || !floor->MeshPointsFile || floor->MeshPointsFile->empty()) {
    Logger::LogError("Trying to load a mesh that doesn't exist. Method: LoadMesh");
    if (RecoverAfterBadScan)
      RecoverAfterBadScan();
    else
      Logger::LogError("FloorsManager.RecoverAfterBadScan: floor \"" + currentFloorToScanGuid_ +
                       "\" has no saved points; nothing was loaded");
    co_return;
  }
  shouldStopActiveLoading_ = false;
  if (floorsParentNode != nullptr)
    InitiPointCloudNodesForFloor(
        floorsParentNode->scene().CreateNode(currentFloorToScanGuid_, floorsParentNode));
  pointsSize_ = PointsSize::Big;
  PointsManager& points = PointsManager::Instance();
  points.SetLowestPositionedPoint(floor->LowestPositionedPoint.ToVector3());
  points.SetBoundsMin(floor->BoundsMin.ToVector3());
  points.SetBoundsMax(floor->BoundsMax.ToVector3());
  numberOfRegularPointsToLoad_ = floor->NumberOfRegularPoints;
  numberOfDenistyPointsToLoad_ = floor->NumberOfDenistyPoints;
  numberOfRegularPointsAlreadyLoaded_ = 0;
  numberOfDenistyPointsAlreadyLoaded_ = 0;
  skippedPointLines_ = 0;
  // The recorded counts are a good guess of what the map must hold; a wrong one only costs a
  // rehash.
  if (numberOfRegularPointsToLoad_ > 0 && numberOfDenistyPointsToLoad_ >= 0 &&
      numberOfRegularPointsToLoad_ < (1 << 26) && numberOfDenistyPointsToLoad_ < (1 << 26))
    points.Reserve(numberOfRegularPointsToLoad_ + numberOfDenistyPointsToLoad_);
  if (OpenHome3DView) OpenHome3DView();
  const float start = MillisecondsSinceStartup();
  {
    engine::Task regular = LoadMeshPoints(folder, *floor->MeshPointsFile, false);
    co_await regular;
  }
  co_await engine::NextFrame{};

  if (currentDensePointCloudRoot_ != nullptr) currentDensePointCloudRoot_->SetActive(false);
  if (MillisecondsSinceStartup() - start < static_cast<float>(DensityLoadCutoffMS) &&
      floor->MeshDensityPointsFile && !floor->MeshDensityPointsFile->empty()) {
    {
      engine::Task density = LoadMeshPoints(folder, *floor->MeshDensityPointsFile, true);
      co_await density;
    }
    co_await engine::NextFrame{};
    pointsSize_ = PointsSize::Normal;
    for (ARDensePointCloud* b : densePointClouds_) b->SetDrawBigPoints(PointsSize::Normal);
    if (currentDensePointCloudRoot_ != nullptr) currentDensePointCloudRoot_->SetActive(true);
    for (ARDensePointCloud* b : pointClouds_) b->SetDrawBigPoints(PointsSize::Normal);
    co_await engine::NextFrame{};
  }
  numberOfRegularPointsToLoad_ = points.NumberOfRegularPoints();
  numberOfDenistyPointsToLoad_ = points.NumberOfDenistyPoints();
}

// The strings are taken by value so that they live in the coroutine frame across its suspensions.
engine::Task DelayedMeshProvider::LoadMeshPoints(std::string folder, std::string fileName,
                                                 bool isDensityPoint) {
  float t = MillisecondsSinceStartup();
  const auto path = HomeFileManager::PointFilePath(folder, fileName);
  PointFileReader reader;
  reader.SetSkipMalformedLines(true);
  // Either failure ends only this pass; LoadMesh carries on after it.
  if (!path || !reader.Open(*path)) {
    Logger::LogError("Exception from DelayedMeshProvider.LoadMeshPoints: " +
                     (path ? reader.Error() : "\"" + fileName + "\" is not a point file name"));
    co_return;
  }
  PointsManager& points = PointsManager::Instance();
  int64_t skipped = 0;
  std::string firstSkipped;
  int64_t firstSkippedLine = 0;
  // A run's repeats are known after its malformed lines: the report names the earliest line.
  auto skip = [&](int64_t lineNumber, std::string why) {
    if (skipped++ == 0 || lineNumber < firstSkippedLine) {
      firstSkippedLine = lineNumber;
      firstSkipped = std::move(why);
    }
  };
  PointFileLine line;
  std::vector<PointsManager::LoadedPoint> run;
  std::vector<int64_t> runLines;  // each entry's line number, for the report of a repeat
  std::vector<size_t> duplicates;
  run.reserve(kLinesPerClockRead);
  runLines.reserve(kLinesPerClockRead);
  bool done = false;
  while (!done) {
    // A run of lines parsed, then entered under one hold of the manager's lock, and one look at
    // the clock per run: each costs more than a line's parsing.
    run.clear();
    runLines.clear();
    for (int i = 0; i < kLinesPerClockRead; ++i) {
      const PointFileReader::Result r = reader.Next(line);
      if (r == PointFileReader::Result::End) {
        done = true;
        break;
      }
      // Only the density pass obeys a stop, and it clears the request as it does. The line just
      // read is dropped, but those already in the run are still entered below.
      if (shouldStopActiveLoading_ && isDensityPoint) {
        shouldStopActiveLoading_ = false;
        done = true;
        break;
      }
      if (r == PointFileReader::Result::Error) {
        Logger::LogError("Exception from DelayedMeshProvider.LoadMeshPoints: " + reader.Error());
        done = true;
        break;
      }
      if (r == PointFileReader::Result::Malformed) {
        skip(reader.LineNumber(), reader.Error());
        continue;
      }
      run.push_back({line.position, line.color});
      // Kept in step with run, so an index in duplicates fits both.
      runLines.push_back(reader.LineNumber());
    }
    duplicates.clear();
    // Reports repeats as indices into run. A run of 64 with 3 repeats adds 61 to the loaded count.
    // The last run may be short or empty.
    points.LoadNewMeshPoints(run, isDensityPoint, duplicates);
    (isDensityPoint ? numberOfDenistyPointsAlreadyLoaded_ : numberOfRegularPointsAlreadyLoaded_) +=
        static_cast<int32_t>(run.size() - duplicates.size());
    for (const size_t d : duplicates)
      skip(runLines[d], "line " + std::to_string(runLines[d]) + ": the position is already present");
    // Yields only between runs, when the manager's call has returned and its lock is not held.
    if (!done && GoneOverTimeBudget(t, BiggerTimeBudgetMS)) {
      co_await engine::NextFrame{};
      t = MillisecondsSinceStartup();
    }
  }
  if (skipped > 0) {
    // Adds up over both passes; LoadMesh sets it to zero at the start.
    skippedPointLines_ += skipped;
    Logger::LogError("DelayedMeshProvider.LoadMeshPoints: skipped " + std::to_string(skipped) +
                     " lines of " + fileName +
                     " (malformed or already present); first: " + firstSkipped);
  }
}

}  // namespace havrelo

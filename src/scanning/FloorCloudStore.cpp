#include "scanning/FloorCloudStore.h"

#include <chrono>
#include <exception>
#include <vector>

#include "diagnostics/Logger.h"
#include "engine/core/Progress.h"
#include "engine/core/WorkerPool.h"
#include "scanning/PointsManager.h"
#include "scanning/ScanBudgetClock.h"
#include "storage/HomeFileManager.h"
#include "storage/PointFileReader.h"

namespace havrelo {

namespace {
// About 10 microseconds of loading: slices run over their budget by at most that much.
constexpr int kLinesPerClockRead = 64;
}  // namespace

FloorCloudStore::~FloorCloudStore() { WaitForSave(); }

FloorCloud FloorCloudStore::ToFloorCloud(PointsManager& points) {
  PointsManager::SavingSnapshot s = points.TakeSavingSnapshot();
  FloorCloud cloud;
  cloud.RegularPoints = std::move(s.RegularPoints);
  cloud.DensityPoints = std::move(s.DensityPoints);
  cloud.LowestPositionedPoint = Vector3Serializer(s.LowestPositionedPoint);
  cloud.BoundsMin = Vector3Serializer(s.BoundsMin);
  cloud.BoundsMax = Vector3Serializer(s.BoundsMax);
  cloud.Center = Vector3Serializer(s.Center);
  cloud.NumberOfRegularPoints = s.NumberOfRegularPoints;
  cloud.NumberOfDensityPoints = s.NumberOfDensityPoints;
  return cloud;
}

void FloorCloudStore::StartSave(std::string dataPath, std::string floorGuid,
                                std::function<void()> afterSaved) {
  engine::MutexLock lock(saveMutex_);
  // Saves run one after another (the store serialises them); keep the last one to wait for.
  std::shared_future<void> previous = saver_.valid() ? saver_.share() : std::shared_future<void>();
  saver_ =
      engine::WorkerPool::Shared().Run([folder = std::move(dataPath), guid = std::move(floorGuid),
                                        previous, afterSaved = std::move(afterSaved)] {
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
              saved->NumberOfDensityPoints == cloud.NumberOfDensityPoints)
            afterSaved();
        } catch (const std::exception& e) {
          Logger::LogError(std::string("Exception from DelayedMeshProvider.SaveMeshToLocalDisk: ") +
                           e.what());
        }
      });
}

bool FloorCloudStore::IsSaving() const {
  engine::MutexLock lock(saveMutex_);
  return saver_.valid() && saver_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void FloorCloudStore::WaitForSave() {
  engine::MutexLock lock(saveMutex_);
  if (saver_.valid()) saver_.wait();
}

float FloorCloudStore::PercentageOfRegularPointsLoaded() const {
  return engine::Progress(numberOfRegularPointsAlreadyLoaded_, numberOfRegularPointsToLoad_);
}

float FloorCloudStore::PercentageOfDensityPointsLoaded() const {
  return engine::Progress(numberOfDensityPointsAlreadyLoaded_, numberOfDensityPointsToLoad_);
}

std::optional<FloorData> FloorCloudStore::BeginLoad(const std::string& dataPath,
                                                    const std::string& floorGuid) {
  std::optional<FloorData> floor = HomeFileManager::LoadFloorData(dataPath, floorGuid);
  if (!floor || !floor->MeshPointsFile || floor->MeshPointsFile->empty()) return std::nullopt;
  shouldStopActiveLoading_ = false;
  PointsManager& points = PointsManager::Instance();
  points.SetLowestPositionedPoint(floor->LowestPositionedPoint.ToVector3());
  points.SetBoundsMin(floor->BoundsMin.ToVector3());
  points.SetBoundsMax(floor->BoundsMax.ToVector3());
  numberOfRegularPointsToLoad_ = floor->NumberOfRegularPoints;
  numberOfDensityPointsToLoad_ = floor->NumberOfDensityPoints;
  numberOfRegularPointsAlreadyLoaded_ = 0;
  numberOfDensityPointsAlreadyLoaded_ = 0;
  skippedPointLines_ = 0;
  // The recorded counts are a good guess of what the map must hold; a wrong one only costs a
  // rehash.
  if (numberOfRegularPointsToLoad_ > 0 && numberOfDensityPointsToLoad_ >= 0 &&
      numberOfRegularPointsToLoad_ < (1 << 26) && numberOfDensityPointsToLoad_ < (1 << 26))
    points.Reserve(numberOfRegularPointsToLoad_ + numberOfDensityPointsToLoad_);
  return floor;
}

void FloorCloudStore::EndLoad() {
  const PointsManager& points = PointsManager::Instance();
  numberOfRegularPointsToLoad_ = points.NumberOfRegularPoints();
  numberOfDensityPointsToLoad_ = points.NumberOfDensityPoints();
}

engine::Task FloorCloudStore::LoadMeshPoints(std::string folder, std::string fileName,
                                             bool isDensityPoint) {
  float t = clock_.MillisecondsSinceStartup();
  const auto path = HomeFileManager::PointFilePath(folder, fileName);
  PointFileReader reader;
  reader.SetSkipMalformedLines(true);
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
      runLines.push_back(reader.LineNumber());
    }
    duplicates.clear();
    points.LoadNewMeshPoints(run, isDensityPoint, duplicates);
    (isDensityPoint ? numberOfDensityPointsAlreadyLoaded_ : numberOfRegularPointsAlreadyLoaded_) +=
        static_cast<int32_t>(run.size() - duplicates.size());
    for (const size_t d : duplicates)
      skip(runLines[d],
           "line " + std::to_string(runLines[d]) + ": the position is already present");
    if (!done && clock_.GoneOverTimeBudget(t, ScanBudgetClock::BiggerTimeBudgetMS)) {
      co_await engine::NextFrame{};
      t = clock_.MillisecondsSinceStartup();
    }
  }
  if (skipped > 0) {
    skippedPointLines_ += skipped;
    Logger::LogError("DelayedMeshProvider.LoadMeshPoints: skipped " + std::to_string(skipped) +
                     " lines of " + fileName +
                     " (malformed or already present); first: " + firstSkipped);
  }
}

}  // namespace havrelo

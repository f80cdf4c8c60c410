#pragma once
// A floor's cloud on disk: saved on a background worker (saves run one after another, each from
// one consistent copy of the points manager's map as it is when it runs), and loaded back from
// the floor's two point files into the points manager in time-limited slices of the frame thread.
// The points manager queues what is loaded for the render buffers.

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "engine/core/Mutex.h"
#include "engine/core/Task.h"
#include "storage/FloorCloud.h"
#include "storage/FloorData.h"

namespace havrelo {

class PointsManager;
class ScanBudgetClock;

class FloorCloudStore {
 public:
  static constexpr int32_t DensityLoadCutoffMS = 10000;

  explicit FloorCloudStore(const ScanBudgetClock& clock) : clock_(clock) {}
  ~FloorCloudStore();
  FloorCloudStore(const FloorCloudStore&) = delete;
  FloorCloudStore& operator=(const FloorCloudStore&) = delete;

  // Starts the background save of the points into the floor `floorGuid` of the home in
  // `dataPath` and returns at once; `afterSaved` runs on the save worker once the floor holds
  // this cloud (not after a failed save).
  void StartSave(std::string dataPath, std::string floorGuid, std::function<void()> afterSaved)
      ABSL_LOCKS_EXCLUDED(saveMutex_);
  bool IsSaving() const ABSL_LOCKS_EXCLUDED(saveMutex_);
  void WaitForSave() ABSL_LOCKS_EXCLUDED(saveMutex_);
  static FloorCloud ToFloorCloud(PointsManager& points);

  // Reads the floor's record for a load: nullopt when it has no saved points. Otherwise the
  // points manager gets the floor's bounds and room for its points, and the counts start.
  std::optional<FloorData> BeginLoad(const std::string& dataPath, const std::string& floorGuid);
  engine::Task LoadMeshPoints(std::string dataPath, std::string fileName, bool isDensityPoint);
  // The counts become what the points manager holds.
  void EndLoad();
  float PercentageOfRegularPointsLoaded() const;
  float PercentageOfDensityPointsLoaded() const;
  // Stops a density file's load at its next line.
  void StopActiveLoading() { shouldStopActiveLoading_ = true; }
  bool shouldStopActiveLoading() const { return shouldStopActiveLoading_; }
  // Lines of the last loaded point files that were skipped (malformed or already present).
  int64_t skippedPointLines() const { return skippedPointLines_; }

 private:
  const ScanBudgetClock& clock_;
  mutable engine::Mutex saveMutex_;
  std::future<void> saver_ ABSL_GUARDED_BY(saveMutex_);
  int32_t numberOfRegularPointsToLoad_ = 0;
  int32_t numberOfDensityPointsToLoad_ = 0;
  int32_t numberOfRegularPointsAlreadyLoaded_ = 0;
  int32_t numberOfDensityPointsAlreadyLoaded_ = 0;
  bool shouldStopActiveLoading_ = false;
  int64_t skippedPointLines_ = 0;
};

}  // namespace havrelo

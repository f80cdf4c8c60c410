#pragma once
// The scan worker: one pool task at a time takes the AR mesh changes, observes the vertices in
// front of a captured frame's camera into the points manager, adds the heights of the points it
// created to the ceiling histogram and saves the frame that created them to the frame store,
// numbered in capture order. The frame thread claims it for a frame and hands the frame over;
// the worker releases it when done.

#include <atomic>
#include <cstdint>
#include <future>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Mutex.h"
#include "scanning/CapturedFrame.h"
#include "scanning/PositionSet.h"

namespace havrelo {

class ArMeshChanges;
class CeilingHistogram;

class ScanWorker {
 public:
  struct Pose {
    engine::Vector3 position{0.0f};
    engine::Quaternion rotation{0.0f, 0.0f, 0.0f, 0.0f};
  };

  // Where the worker spends its time, summed over the frames it handled since the scan began.
  struct Times {
    double takeSeconds = 0.0;     // front tests and snapping of the changed meshes' vertices
    double setSeconds = 0.0;      // removing repeated positions
    double observeSeconds = 0.0;  // the frame's observations
    double saveSeconds = 0.0;     // the height histogram and the frame file
    double longestFrameSeconds = 0.0;
    int64_t frames = 0;
  };

  ScanWorker(ArMeshChanges& meshes, CeilingHistogram& ceiling, const CaptureSettings& settings);
  ~ScanWorker();
  ScanWorker(const ScanWorker&) = delete;
  ScanWorker& operator=(const ScanWorker&) = delete;

  // Frame thread. A new scan: no frames saved, no time spent (waits for a frame in flight, which
  // would number its frame in this scan).
  void BeginScan() ABSL_LOCKS_EXCLUDED(timesMutex_);
  bool IsProcessingDone() const { return isProcessingDone_.load(std::memory_order_acquire); }
  // Claims the idle worker for one frame; false when it is busy.
  bool TryClaim();
  // Gives a claimed worker back without a frame.
  void Release() { isProcessingDone_.store(true, std::memory_order_release); }
  // Runs a claimed worker on the frame.
  void Start(CapturedFrame frame);
  void Wait();

  // Frames saved to the frame store in this scan; a resumed scan sets what its record says.
  int32_t savedFrames() const { return framesToProcess_.load(std::memory_order_acquire); }
  void SetSavedFrames(int32_t frames) { framesToProcess_.store(frames, std::memory_order_release); }
  // The camera pose of the last frame handled; read only while the worker is idle.
  Pose lastCameraPose() const { return lastCameraPose_; }
  Times times() const ABSL_LOCKS_EXCLUDED(timesMutex_);

 private:
  void ScanFrame(CapturedFrame& frame) ABSL_LOCKS_EXCLUDED(timesMutex_);

  ArMeshChanges& meshes_;
  CeilingHistogram& ceiling_;
  const CaptureSettings& settings_;
  // Scratch kept across frames (one worker at a time uses them).
  std::vector<engine::Vector3> scanPositions_;
  std::vector<engine::Vector3> scanAddedPoints_;
  position_set::Table scanPositionSet_;
  std::vector<uint8_t> scanFrameBytes_;
  Pose lastCameraPose_;
  std::atomic<bool> isProcessingDone_{true};
  std::atomic<int32_t> framesToProcess_{0};
  std::future<void> task_;
  mutable engine::Mutex timesMutex_;
  Times times_ ABSL_GUARDED_BY(timesMutex_);
};

}  // namespace havrelo

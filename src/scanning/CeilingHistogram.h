#pragma once
// The heights of the points a scan created, for the ceiling cut after it, and the highest the
// camera went meanwhile. The scan worker adds heights while the frame thread may read them; the
// camera height is the frame thread's alone.

#include <cstdint>
#include <limits>
#include <map>
#include <span>

#include "engine/core/Math.h"
#include "engine/core/Mutex.h"

namespace havrelo {

class CeilingHistogram {
 public:
  static constexpr int32_t MODIFIER_FOR_NUMBER_OF_CEILING_POINTS_TO_REMOVE = 15;

  void Add(std::span<const engine::Vector3> points) ABSL_LOCKS_EXCLUDED(mutex_);
  void Add(float height) ABSL_LOCKS_EXCLUDED(mutex_);
  std::map<float, int32_t> Heights() const ABSL_LOCKS_EXCLUDED(mutex_);

  void NoteCameraHeight(float y);
  float highestCameraHeight() const { return highestCameraHeight_; }

  // The ceiling cut after a scan of `count` points whose cut was `current`: the estimate, unless
  // it lies below where the camera was held, which is then logged. Empties the histogram and
  // forgets the camera height, for the next scan.
  float TakeCut(int32_t count, float current) ABSL_LOCKS_EXCLUDED(mutex_);

  // The ceiling cut for a histogram of point heights: walking down from the highest level, the
  // level at which count / 15 points have been passed; `current` when there are fewer than 15
  // points or no heights.
  static float EstimateCeilingHeight(const std::map<float, int32_t>& heights, int32_t count,
                                     float current);

 private:
  mutable engine::Mutex mutex_;
  std::map<float, int32_t> heights_ ABSL_GUARDED_BY(mutex_);
  // A ceiling below it cannot be the ceiling.
  float highestCameraHeight_ = -std::numeric_limits<float>::infinity();
};

}  // namespace havrelo

/*
 * Counts scanned points by height and derives from them the level above which points are cut as
 * ceiling. Heights are added under the mutex during a scan, while the camera height has no lock
 * and so ties NoteCameraHeight and TakeCut to one thread. TakeCut has to follow the last Add of a
 * scan, because it clears both for the next one.
 */
#include "scanning/CeilingHistogram.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "diagnostics/Logger.h"

namespace havrelo {

namespace {

std::string Metres(float v) {
  // The largest float means that no cut is set.
  if (v == std::numeric_limits<float>::max()) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
  return text;
}

}  // namespace

void CeilingHistogram::Add(std::span<const engine::Vector3> points) {
  engine::MutexLock lock(mutex_);
  for (const engine::Vector3& p : points) ++heights_[p.y];
}

void CeilingHistogram::Add(float height) {
  engine::MutexLock lock(mutex_);
  ++heights_[height];
}

std::map<float, int32_t> CeilingHistogram::Heights() const {
  engine::MutexLock lock(mutex_);
  return heights_;
}

void CeilingHistogram::NoteCameraHeight(float y) {
  highestCameraHeight_ = std::max(highestCameraHeight_, y);
}

float CeilingHistogram::EstimateCeilingHeight(const std::map<float, int32_t>& heights,
                                              int32_t count, float current) {
  if (count < MODIFIER_FOR_NUMBER_OF_CEILING_POINTS_TO_REMOVE || heights.empty()) return current;
  // With 45 points the budget is 3: levels 2.6, 2.5 and 2.4 holding 1, 1 and 5 points leave 2, 1
  // and -4, so the cut is 2.4.
  int64_t budget = count / MODIFIER_FOR_NUMBER_OF_CEILING_POINTS_TO_REMOVE;
  for (auto it = heights.rbegin(); it != heights.rend(); ++it) {
    budget -= it->second;
    if (budget <= 0) return it->first;
  }
  // Reached when the histogram holds fewer points than the budget.
  return current;
}

float CeilingHistogram::TakeCut(int32_t count, float current) {
  engine::MutexLock lock(mutex_);
  float cut = current;
  const float estimate = EstimateCeilingHeight(heights_, count, current);
  // With no camera height noted the comparison is against minus infinity, so the estimate is
  // accepted.
  if (estimate != current && estimate < highestCameraHeight_) {
    // The phone was held above that level, so it is no ceiling: the top of the live points
    // was furniture or walls because the ceiling itself was hardly scanned.
    Logger::Log(Logger::LogLevel::DEBUG, "Ceiling estimate of " + Metres(estimate) +
                                             " m lies below the camera's highest position of " +
                                             Metres(highestCameraHeight_) +
                                             " m; the ceiling was not scanned, the cut stays at " +
                                             Metres(current) + " m");
  } else {
    cut = estimate;
  }
  heights_.clear();
  highestCameraHeight_ = -std::numeric_limits<float>::infinity();
  return cut;
}

}  // namespace havrelo

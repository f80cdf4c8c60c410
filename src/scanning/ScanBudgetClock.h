#pragma once
// The clock the scan driver's time-sliced work reads: milliseconds since start-up with their
// fraction (whole milliseconds would let a 50 ms slice run to 52). Unset it is the frame clock
// (engine::Time); a headless run on the driven clock sets the wall clock so that the post-scan
// processing and the point loading are still sliced. Frame thread.

#include <cstdint>
#include <functional>
#include <utility>

#include "engine/core/Time.h"

namespace havrelo {

class ScanBudgetClock {
 public:
  // A frame tick's share for the drain and for the post-scan processing, and a load's slice.
  static constexpr int32_t TimeBudgetMS = 10;
  static constexpr int32_t BiggerTimeBudgetMS = 50;

  void Set(std::function<double()> clock) { clock_ = std::move(clock); }

  float MillisecondsSinceStartup() const {
    const double ms = clock_ ? clock_() : static_cast<double>(engine::Time::Milliseconds());
    return static_cast<float>(ms);
  }
  bool GoneOverTimeBudget(float startTimeMS, float timeBudgetMS) const {
    return MillisecondsSinceStartup() - startTimeMS > timeBudgetMS;
  }

 private:
  std::function<double()> clock_;
};

}  // namespace havrelo

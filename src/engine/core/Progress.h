#pragma once
// Small helpers shared by time-sliced work on the frame thread.

#include <cstdint>

#include "engine/core/Time.h"

namespace engine {

// done / total as a float, 0 when the total is 0 or less.
inline float Progress(int64_t done, int64_t total) {
  return total <= 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total);
}

// Slices work by elapsed whole milliseconds since start-up.
class TimeBudget {
 public:
  explicit TimeBudget(int64_t budgetMs) : budgetMs_(budgetMs) { Restart(); }
  void Restart() { startMs_ = Time::Milliseconds(); }
  bool Exceeded() const { return Time::Milliseconds() - startMs_ > budgetMs_; }
  int64_t ElapsedMs() const { return Time::Milliseconds() - startMs_; }

 private:
  int64_t budgetMs_;
  int64_t startMs_ = 0;
};

inline constexpr int64_t TimeBudgetMS = 10;
inline constexpr int64_t BiggerTimeBudgetMS = 50;

}  // namespace engine

#pragma once
// Wall-clock times of the frames a host ran (the frame's logic, layout and drawing; screenshots
// left out), summed up once at the end: mean, median, 95th and 99th percentile, the longest, and
// how many went over a budget.

#include <string>
#include <vector>

namespace engine {

class FrameStats {
 public:
  void Record(double milliseconds) { samples_.push_back(milliseconds); }
  size_t count() const { return samples_.size(); }
  // "Frame times over N frames: mean ... ms, median ..., p95 ..., p99 ..., max ...; M over 33 ms".
  std::string Summary(double budgetMs = 33.0) const;

 private:
  std::vector<double> samples_;
};

}  // namespace engine

#pragma once
// Wall-clock times of the frames a host ran, summed up once at the end: mean, median, 95th and
// 99th percentile, the longest, and how many went over a budget. Each frame has two figures: the
// whole frame (logic, layout and drawing; screenshots left out) and its logic alone (the scene's
// components and tasks, input and the 2D layout), which is what pages and screens cost.

#include <string>
#include <vector>

namespace engine {

class FrameStats {
 public:
  void Record(double frameMs, double logicMs) {
    frames_.push_back(frameMs);
    logic_.push_back(logicMs);
  }
  size_t count() const { return frames_.size(); }
  // "Frame times over N frames: mean ... ms, median ..., p95 ..., p99 ..., max ...; M over 33 ms;
  // logic: mean ..., ...".
  std::string Summary(double budgetMs = 33.0) const;

 private:
  std::vector<double> frames_;
  std::vector<double> logic_;
};

}  // namespace engine

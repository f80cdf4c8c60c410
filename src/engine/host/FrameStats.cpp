/*
 * Turns the recorded frame times into one line of text, treating whole frames and their logic
 * share alike.
 */
#include "engine/host/FrameStats.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace engine {

namespace {

std::string Describe(std::vector<double> s, double budgetMs) {
  std::sort(s.begin(), s.end());
  // Picks the nearest rank in the sorted times: for 100 frames, p95 is 0.95 * 99 + 0.5, cut to
  // index 94.
  auto at = [&s](double q) {
    return s[std::min(s.size() - 1,
                      static_cast<size_t>(q * static_cast<double>(s.size() - 1) + 0.5))];
  };
  const double mean = std::accumulate(s.begin(), s.end(), 0.0) / static_cast<double>(s.size());
  const auto over = std::count_if(s.begin(), s.end(), [budgetMs](double v) { return v > budgetMs; });
  char text[200];
  std::snprintf(text, sizeof text, "mean %.1f ms, median %.1f, p95 %.1f, p99 %.1f, max %.1f; %td over %.0f ms",
                mean, at(0.5), at(0.95), at(0.99), s.back(), over, budgetMs);
  return text;
}

}  // namespace

std::string FrameStats::Summary(double budgetMs) const {
  // Describe needs at least one value, as it divides by the count and subtracts one from it.
  if (frames_.empty()) return "Frame times: no frames";
  return "Frame times over " + std::to_string(frames_.size()) + " frames: " +
         Describe(frames_, budgetMs) + "; logic and layout: " + Describe(logic_, budgetMs);
}

}  // namespace engine

#include "engine/host/FrameStats.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace engine {

std::string FrameStats::Summary(double budgetMs) const {
  if (samples_.empty()) return "Frame times: no frames";
  std::vector<double> s = samples_;
  std::sort(s.begin(), s.end());
  auto at = [&s](double q) {
    return s[std::min(s.size() - 1, static_cast<size_t>(q * static_cast<double>(s.size() - 1) + 0.5))];
  };
  const double mean = std::accumulate(s.begin(), s.end(), 0.0) / static_cast<double>(s.size());
  const auto over = std::count_if(s.begin(), s.end(), [budgetMs](double v) { return v > budgetMs; });
  char text[256];
  std::snprintf(text, sizeof text,
                "Frame times over %zu frames: mean %.1f ms, median %.1f, p95 %.1f, p99 %.1f, "
                "max %.1f; %td over %.0f ms",
                s.size(), mean, at(0.5), at(0.95), at(0.99), s.back(), over, budgetMs);
  return text;
}

}  // namespace engine

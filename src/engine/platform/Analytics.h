#pragma once
// Named analytics events with properties. Events go to the recorder the host installs (a local
// store); without one they are kept in a small in-memory ring so tests and scripts can read them.
// Thread-safe.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace engine {

using AnalyticsValue = std::variant<int64_t, double, bool, std::string>;

struct AnalyticsEvent {
  std::string name;
  std::map<std::string, AnalyticsValue> properties;
};

class Analytics {
 public:
  static void LogEvent(const std::string& name,
                       std::map<std::string, AnalyticsValue> properties = {});

  // Replaces the recorder; an empty function restores the in-memory ring.
  static void SetRecorder(std::function<void(const AnalyticsEvent&)> recorder);

  // The newest events kept in memory (at most 256), oldest first.
  static std::vector<AnalyticsEvent> RecentEvents();
  static void ClearRecentEvents();
};

}  // namespace engine

/*
 * Keeps the newest 256 analytics events in a process-wide ring and hands each new one to a
 * recorder when one is set. A single mutex guards both the ring and the recorder. LogEvent stores
 * the event in the ring whether or not a recorder takes it, so RecentEvents sees it either way.
 */
#include "engine/platform/Analytics.h"

#include <deque>

#include "engine/core/Mutex.h"

namespace engine {
namespace {

constexpr size_t kRecentCapacity = 256;

struct State {
  Mutex mutex;
  std::function<void(const AnalyticsEvent&)> recorder ABSL_GUARDED_BY(mutex);
  std::deque<AnalyticsEvent> recent ABSL_GUARDED_BY(mutex);
};

State& GetState() {
  static State state;
  return state;
}

}  // namespace

void Analytics::LogEvent(const std::string& name,
                         std::map<std::string, AnalyticsValue> properties) {
  AnalyticsEvent event{name, std::move(properties)};
  std::function<void(const AnalyticsEvent&)> recorder;
  {
    State& s = GetState();
    MutexLock lock(s.mutex);
    s.recent.push_back(event);
    if (s.recent.size() > kRecentCapacity) s.recent.pop_front();
    // Copied under the lock, so a SetRecorder on another thread cannot replace the function while
    // it is being called.
    recorder = s.recorder;
  }
  // Outside the lock: a recorder may write files or log.
  if (recorder) recorder(event);
}

void Analytics::SetRecorder(std::function<void(const AnalyticsEvent&)> recorder) {
  State& s = GetState();
  MutexLock lock(s.mutex);
  s.recorder = std::move(recorder);
}

std::vector<AnalyticsEvent> Analytics::RecentEvents() {
  State& s = GetState();
  MutexLock lock(s.mutex);
  return {s.recent.begin(), s.recent.end()};
}

void Analytics::ClearRecentEvents() {
  State& s = GetState();
  MutexLock lock(s.mutex);
  s.recent.clear();
}

}  // namespace engine

/*
 * Copies each message, echoes it to stderr while the console is on, then calls the subscribers on
 * the logging thread. All subscriptions sit in one process-wide registry, whose two mutexes are
 * never held together. Neither is held while callbacks run, so a callback that logs does not
 * deadlock on them. LogCapture is a subscriber that stores messages under a mutex of its own.
 */
#include "engine/core/HostLog.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>

#include "absl/base/thread_annotations.h"
#include "engine/core/Mutex.h"

namespace engine {
namespace {

struct Registry {
  Mutex mutex;
  // Shared ownership lets Write finish calling a callback that Unsubscribe has erased in the
  // meantime.
  std::map<int, std::shared_ptr<HostLog::Callback>> callbacks ABSL_GUARDED_BY(mutex);
  int nextId ABSL_GUARDED_BY(mutex) = 1;
  std::atomic<bool> console{true};
  Mutex consoleMutex;  // one line at a time on stderr
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: logging may happen during exit
  return *r;
}

}  // namespace

std::string_view LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error:
      return "Error";
    case LogType::Assert:
      return "Assert";
    case LogType::Warning:
      return "Warning";
    case LogType::Log:
      return "Log";
    case LogType::Exception:
      return "Exception";
  }
  // Reached only by a value outside the enumerators, which is then labelled as an ordinary log
  // message.
  return "Log";
}

void HostLog::Info(std::string_view text) { Write(LogType::Log, text); }
void HostLog::Error(std::string_view text) { Write(LogType::Error, text); }
void HostLog::Warning(std::string_view text) { Write(LogType::Warning, text); }
void HostLog::Exception(std::string_view text, std::string_view stackTrace) {
  Write(LogType::Exception, text, stackTrace);
}

void HostLog::Write(LogType type, std::string_view condition, std::string_view stackTrace) {
  Registry& r = registry();
  const LogMessage message{std::string(condition), std::string(stackTrace), type};
  if (r.console.load(std::memory_order_relaxed)) {
    // Held across both prints, so a stack trace stays directly below its own message.
    MutexLock lock(r.consoleMutex);
    const std::string_view name = LogTypeName(type);
    // The explicit lengths are needed because a string_view need not end in a null character.
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(name.size()), name.data(),
                 static_cast<int>(condition.size()), condition.data());
    if (!stackTrace.empty())
      std::fprintf(stderr, "%.*s\n", static_cast<int>(stackTrace.size()), stackTrace.data());
  }
  std::vector<std::shared_ptr<Callback>> targets;
  {
    // Only the list is copied under the lock. A callback removed after this point still receives
    // the message, so it may run after Unsubscribe has returned.
    MutexLock lock(r.mutex);
    targets.reserve(r.callbacks.size());
    for (auto& [id, cb] : r.callbacks) targets.push_back(cb);
  }
  for (auto& cb : targets) (*cb)(message);
}

int HostLog::Subscribe(Callback callback) {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  // Ids start at 1 and rise, so the map's order is also the order of subscription and of delivery.
  const int id = r.nextId++;
  r.callbacks.emplace(id, std::make_shared<Callback>(std::move(callback)));
  return id;
}

void HostLog::Unsubscribe(int id) {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  r.callbacks.erase(id);
}

void HostLog::SetConsoleEnabled(bool enabled) { registry().console.store(enabled); }

struct LogCapture::State {
  mutable Mutex mutex;
  std::vector<LogMessage> messages ABSL_GUARDED_BY(mutex);
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
  // A message in flight on another thread may still reach the callback after Unsubscribe, so the
  // callback shares ownership of the state.
  id_ = HostLog::Subscribe([s = state_](const LogMessage& m) {
    MutexLock lock(s->mutex);
    s->messages.push_back(m);
  });
}

LogCapture::~LogCapture() { HostLog::Unsubscribe(id_); }

std::vector<LogMessage> LogCapture::Messages() const {
  MutexLock lock(state_->mutex);
  return state_->messages;
}

// The default empty needle is found in every text, so it counts all messages of the type.
int LogCapture::Count(LogType type, std::string_view needle) const {
  MutexLock lock(state_->mutex);
  int n = 0;
  for (const auto& m : state_->messages)
    if (m.type == type && m.condition.find(needle) != std::string::npos) ++n;
  return n;
}

bool LogCapture::Contains(std::string_view needle) const {
  MutexLock lock(state_->mutex);
  for (const auto& m : state_->messages)
    if (m.condition.find(needle) != std::string::npos) return true;
  return false;
}

void LogCapture::Clear() {
  MutexLock lock(state_->mutex);
  state_->messages.clear();
}

}  // namespace engine

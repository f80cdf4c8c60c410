/*
 * Decides whether a message is written or only counted, with one time window per key of kind and
 * text. Admit builds the key before taking the mutex, then sweeps ended windows, finds or makes
 * its own and passes or holds the message. Held counts leave through Admit, Sweep or TakeAll, and
 * the clock is the caller's nowMs.
 */
#include "diagnostics/RepeatedMessageFilter.h"

#include <algorithm>
#include <cctype>

namespace havrelo {

std::string RepeatedMessageFilter::Shape(std::string_view message) {
  std::string s;
  s.reserve(message.size());
  for (size_t i = 0; i < message.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(message[i]))) {
      s += '#';
      // Stops on the run's last digit, which the outer loop then steps past: "after 11 ms" becomes
      // "after # ms".
      while (i + 1 < message.size() && std::isdigit(static_cast<unsigned char>(message[i + 1])))
        ++i;
    } else {
      s += message[i];
    }
  }
  return s;
}

std::string RepeatedMessageFilter::Text(const Held& h) {
  return "The same message " + std::to_string(h.count) + " more time" + (h.count == 1 ? "" : "s") +
         " in " + std::to_string(h.seconds) + " s, not written again: " + h.message;
}

void RepeatedMessageFilter::Sweep(int64_t nowMs, std::vector<Held>& said) {
  engine::MutexLock lock(mutex_);
  SweepLocked(nowMs, said);
}

void RepeatedMessageFilter::SweepLocked(int64_t nowMs, std::vector<Held>& said) {
  // Limits the full scan to one per window length, so an ended window can linger: begun 1 s after
  // a sweep, it is 59 s old at the next and stays.
  if (nowMs - lastSweepMs_ < limits_.windowMs) return;
  lastSweepMs_ = nowMs;
  for (auto it = windows_.begin(); it != windows_.end();) {
    const Window& w = it->second;
    if (nowMs - w.startMs < limits_.windowMs) {
      ++it;
      continue;
    }
    if (w.held > 0) said.push_back({w.lastMessage, w.held, (nowMs - w.startMs) / 1000});
    it = windows_.erase(it);
  }
}

bool RepeatedMessageFilter::Admit(std::string_view kind, std::string_view message, int64_t nowMs,
                                  std::vector<Held>& said, bool alikeButNumbers) {
  std::string key(kind);
  // The separator keeps kind "a" with "bc" apart from kind "ab" with "c".
  key += '\n';
  key += alikeButNumbers ? Shape(message) : std::string(message);
  engine::MutexLock lock(mutex_);
  SweepLocked(nowMs, said);
  auto it = windows_.find(key);
  if (it == windows_.end()) {
    if (windows_.size() >= limits_.maxKinds) {
      auto oldest = std::min_element(
          windows_.begin(), windows_.end(),
          [](const auto& a, const auto& b) { return a.second.startMs < b.second.startMs; });
      if (oldest->second.held > 0)
        said.push_back({oldest->second.lastMessage, oldest->second.held,
                        (nowMs - oldest->second.startMs) / 1000});
      windows_.erase(oldest);
    }
    it = windows_.emplace(std::move(key), Window{nowMs, 0, 0, {}}).first;
  }
  Window& w = it->second;
  // Still needed after the sweep, which may have returned early and left this window expired.
  if (nowMs - w.startMs >= limits_.windowMs) {
    if (w.held > 0) said.push_back({w.lastMessage, w.held, (nowMs - w.startMs) / 1000});
    w = Window{nowMs, 0, 0, {}};
  }
  if (w.passed < limits_.passPerWindow) {
    ++w.passed;
    return true;
  }
  // With the default limits, eight alike messages give five passed and held = 3.
  ++w.held;
  w.lastMessage = message;
  return false;
}

std::vector<RepeatedMessageFilter::Held> RepeatedMessageFilter::TakeAll(int64_t nowMs) {
  engine::MutexLock lock(mutex_);
  std::vector<Held> out;
  for (const auto& [key, w] : windows_)
    if (w.held > 0) out.push_back({w.lastMessage, w.held, (nowMs - w.startMs) / 1000});
  windows_.clear();
  return out;
}

}  // namespace havrelo

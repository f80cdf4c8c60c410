#pragma once
// Keeps one failure that recurs (a service that stays unreachable, a poll that keeps failing) from
// filling the log and the report store. Messages count as the same when their texts are, or, when
// asked, when they differ only in their numbers ("after 4 ms" and "after 11 ms"). Within a window
// the first few of each pass; the rest are counted, and the count is said once, when the window
// is over and any message comes, or at the end.
// Thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Mutex.h"

namespace havrelo {

class RepeatedMessageFilter {
 public:
  struct Limits {
    int64_t windowMs = 60'000;
    int passPerWindow = 5;
    size_t maxKinds = 512;  // messages tracked at once; the oldest window goes first
  };

  RepeatedMessageFilter() = default;
  explicit RepeatedMessageFilter(Limits limits) : limits_(limits) {}

  // What a message held back left to say: the message and how often it was not written.
  struct Held {
    std::string message;
    int64_t count = 0;
    int64_t seconds = 0;  // over how long
  };
  // True when the message is to be written. `said` receives the counts of earlier messages held
  // back whose window ended now (this one's, or the oldest one's to make room). `alikeButNumbers`:
  // messages that differ only in their numbers count as the same.
  bool Admit(std::string_view kind, std::string_view message, int64_t nowMs,
             std::vector<Held>& said, bool alikeButNumbers = true);
  // The counts of windows that have ended, at most once a window; any message may call it, so
  // that a count is said soon after its message stopped coming.
  void Sweep(int64_t nowMs, std::vector<Held>& said);
  // Every count still held back; the filter starts over.
  std::vector<Held> TakeAll(int64_t nowMs);

  // The message with each run of digits as one '#'.
  static std::string Shape(std::string_view message);
  // The text of the entry that says a held count.
  static std::string Text(const Held& h);

 private:
  struct Window {
    int64_t startMs = 0;
    int passed = 0;
    int64_t held = 0;
    std::string lastMessage;
  };
  Limits limits_;
  void SweepLocked(int64_t nowMs, std::vector<Held>& said) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  engine::Mutex mutex_;
  int64_t lastSweepMs_ ABSL_GUARDED_BY(mutex_) = 0;
  std::unordered_map<std::string, Window> windows_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace havrelo

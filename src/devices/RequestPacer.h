#pragma once
// Keeps the requests towards one peer (scheme, host and port) within what it tolerates: at most
// `maxPerSecond` starts in any second and at most `maxInFlight` at once. Requests wait their turn
// in the order they asked. Time is the wall clock, not application time: the limit is the peer's.
// Frame thread only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "engine/core/Task.h"

namespace havrelo {

class RequestPacer {
 public:
  struct Limits {
    int maxPerSecond = 0;  // 0: no rate limit
    int maxInFlight = 0;   // 0: no limit
  };

  // Holds one in-flight place until it is destroyed (or moved from).
  class Slot {
   public:
    Slot() = default;
    explicit Slot(RequestPacer* pacer) : pacer_(pacer) {}
    Slot(Slot&& o) noexcept : pacer_(o.pacer_) { o.pacer_ = nullptr; }
    Slot& operator=(Slot&& o) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { Release(); }
    void Release();

   private:
    RequestPacer* pacer_ = nullptr;
  };

  // The pacer of the peer of `url`; its limits are those given at its first use.
  static RequestPacer& ForUrl(const std::string& url, Limits limits);
  // "scheme://host:port" of an absolute URL ("" when it has none).
  static std::string PeerOf(const std::string& url);
  // Forgets every peer's pacer; for tests and benchmarks (no request may be in flight).
  static void ResetAll();

  explicit RequestPacer(Limits limits) : limits_(limits) {}

  // Waits, checking once per frame, until this request may start; then `*slot` holds its place.
  engine::Task Acquire(Slot* slot);

  int InFlight() const { return inFlight_; }

 private:
  using Clock = std::chrono::steady_clock;
  // A second plus a margin: the peer sees arrivals, which jitter a little behind the starts.
  static constexpr Clock::duration kWindow = std::chrono::milliseconds(1050);

  bool CanStart(uint64_t ticket);
  void Start();

  Limits limits_;
  int inFlight_ = 0;
  std::deque<Clock::time_point> recentStarts_;
  std::deque<uint64_t> waiting_;  // tickets in the order they asked
  uint64_t nextTicket_ = 0;
};

}  // namespace havrelo

#pragma once
// Keeps the requests towards one peer (scheme, host and port) within what it tolerates: at most
// `maxPerSecond` starts in any second and at most `maxInFlight` at once. Requests wait in two
// lanes: a tap (a user's command, or the read that confirms one) goes ahead of every background
// request, and background requests leave one start of each second and one place in flight to
// taps, so a tap never waits for a second of queued reads. Within a lane the order is the order
// of asking. Time is the pacer's clock (the wall clock unless a test sets one), not application
// time: the limit is the peer's. Frame thread only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/Task.h"

namespace havrelo {

class RequestPacers;

class RequestPacer {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  // What a request starts for, highest priority first.
  enum class Lane { Tap, Background };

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

  // Told of every start: the peer, its lane and the pacer's time. For tests and benchmarks.
  using StartObserver = std::function<void(const std::string& peer, Lane lane, Clock::time_point)>;

  // The pacer of the peer of `url` for requests under `limits`, of the app's pacers
  // (DeviceServices).
  static RequestPacer& ForUrl(const std::string& url, Limits limits);
  // "scheme://host:port" of an absolute URL ("" when it has none).
  static std::string PeerOf(const std::string& url);

  // A pacer of `owner` takes its clock and observer; one of its own has the wall clock.
  explicit RequestPacer(Limits limits, std::string peer = {}, const RequestPacers* owner = nullptr)
      : limits_(limits), peer_(std::move(peer)), owner_(owner) {}

  // Waits, checking once per frame, until this request may start; then `*slot` holds its place.
  engine::Task Acquire(Slot* slot, Lane lane = Lane::Background);

  int InFlight() const { return inFlight_; }
  // The window the per-second limit counts starts in.
  static constexpr Clock::duration kWindow = std::chrono::milliseconds(1050);

 private:
  bool CanStart(uint64_t ticket, Lane lane);
  void Start(Lane lane);
  Clock::time_point CurrentTime() const;
  std::deque<uint64_t>& Waiting(Lane lane) { return lane == Lane::Tap ? taps_ : background_; }

  Limits limits_;
  std::string peer_;
  const RequestPacers* owner_;
  int inFlight_ = 0;
  // A second plus a margin: the peer sees arrivals, which jitter a little behind the starts.
  std::deque<Clock::time_point> recentStarts_;
  std::deque<uint64_t> taps_;        // tickets in the order they asked
  std::deque<uint64_t> background_;  // likewise
  uint64_t nextTicket_ = 0;

  friend class RequestPacers;
};

// The pacers of one app, one per peer and limits, with the clock they count on and whoever
// watches their starts.
class RequestPacers {
 public:
  RequestPacer& ForUrl(const std::string& url, RequestPacer::Limits limits);
  // The clock of every pacer, present and future (nullptr: the wall clock).
  void UseClock(RequestPacer::Now now);
  void ObserveStarts(RequestPacer::StartObserver observer) { observer_ = std::move(observer); }

  RequestPacer::Clock::time_point CurrentTime() const {
    return now_ ? now_() : RequestPacer::Clock::now();
  }
  const RequestPacer::StartObserver& Observer() const { return observer_; }

 private:
  std::map<std::string, std::unique_ptr<RequestPacer>> pacers_;
  RequestPacer::Now now_;
  RequestPacer::StartObserver observer_;
};

}  // namespace havrelo

#include "devices/RequestPacer.h"

#include "devices/DeviceServices.h"

namespace havrelo {
namespace {

// Background requests keep this much of a limit free for taps (none when the limit is 1: the
// background would never start).
int BackgroundShare(int limit) { return limit > 1 ? limit - 1 : limit; }

}  // namespace

RequestPacer::Slot& RequestPacer::Slot::operator=(Slot&& o) noexcept {
  if (this != &o) {
    // The place held so far goes back first; overwriting the pointer alone would leave inFlight_
    // too high.
    Release();
    pacer_ = o.pacer_;
    o.pacer_ = nullptr;
  }
  return *this;
}

void RequestPacer::Slot::Release() {
  if (pacer_ != nullptr) --pacer_->inFlight_;
  pacer_ = nullptr;
}

std::string RequestPacer::PeerOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const size_t end = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, end);
}

RequestPacer& RequestPacer::ForUrl(const std::string& url, Limits limits) {
  return DeviceServices::Current().pacers().ForUrl(url, limits);
}

RequestPacer& RequestPacers::ForUrl(const std::string& url, RequestPacer::Limits limits) {
  const std::string peer = RequestPacer::PeerOf(url);
  // Two services behind one origin (a test lab) keep their own limits.
  auto& slot = pacers_[peer + " " + std::to_string(limits.maxPerSecond) + "/" +
                       std::to_string(limits.maxInFlight)];
  if (!slot) slot = std::make_unique<RequestPacer>(limits, peer, this);
  return *slot;
}

void RequestPacers::UseClock(RequestPacer::Now now) {
  now_ = std::move(now);
  // Starts counted on the old clock mean nothing on the new one.
  for (auto& [peer, pacer] : pacers_) pacer->recentStarts_.clear();
}

RequestPacer::Clock::time_point RequestPacer::CurrentTime() const {
  return owner_ != nullptr ? owner_->CurrentTime() : Clock::now();
}

bool RequestPacer::CanStart(uint64_t ticket, Lane lane) {
  std::deque<uint64_t>& waiting = Waiting(lane);
  if (waiting.empty() || waiting.front() != ticket) return false;
  const bool tap = lane == Lane::Tap;
  if (!tap && !taps_.empty()) return false;
  if (limits_.maxInFlight > 0 &&
      inFlight_ >= (tap ? limits_.maxInFlight : BackgroundShare(limits_.maxInFlight)))
    return false;
  if (limits_.maxPerSecond > 0) {
    const Clock::time_point now = CurrentTime();
    while (!recentStarts_.empty() && now - recentStarts_.front() >= kWindow)
      recentStarts_.pop_front();
    const int allowed = tap ? limits_.maxPerSecond : BackgroundShare(limits_.maxPerSecond);
    if (static_cast<int>(recentStarts_.size()) >= allowed) return false;
  }
  return true;
}

void RequestPacer::Start(Lane lane) {
  Waiting(lane).pop_front();
  ++inFlight_;
  const Clock::time_point now = CurrentTime();
  if (limits_.maxPerSecond > 0) recentStarts_.push_back(now);
  if (owner_ != nullptr && owner_->Observer()) owner_->Observer()(peer_, lane, now);
}

engine::Task RequestPacer::Acquire(Slot* slot, Lane lane) {
  const uint64_t ticket = nextTicket_++;
  Waiting(lane).push_back(ticket);
  // A waiter stopped before its turn (its task ended) must not hold up those behind it.
  struct Leave {
    RequestPacer* pacer;
    Lane lane;
    uint64_t ticket;
    ~Leave() { std::erase(pacer->Waiting(lane), ticket); }
  } leave{this, lane, ticket};
  // Named: g++ 12 destroys a braced temporary inside co_await twice.
  const engine::WaitUntil turn{[this, ticket, lane] { return CanStart(ticket, lane); }};
  co_await turn;
  Start(lane);
  *slot = Slot(this);
}

}  // namespace havrelo

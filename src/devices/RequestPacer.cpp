/*
 * Lets requests to one peer start in arrival order. Acquire queues a ticket, CanStart tests it
 * against the limits, Start books the place and Slot::Release gives it back. Pacers sit in one
 * static map keyed by PeerOf, so callers of ForUrl for the same peer share one queue and one
 * count.
 */
#include "devices/RequestPacer.h"

#include <map>
#include <memory>

namespace havrelo {
namespace {

std::map<std::string, std::unique_ptr<RequestPacer>>& Pacers() {
  static std::map<std::string, std::unique_ptr<RequestPacer>> pacers;
  return pacers;
}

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
  auto& slot = Pacers()[PeerOf(url)];
  if (!slot) slot = std::make_unique<RequestPacer>(limits);
  return *slot;
}

void RequestPacer::ResetAll() { Pacers().clear(); }

bool RequestPacer::CanStart(uint64_t ticket) {
  if (waiting_.empty() || waiting_.front() != ticket) return false;
  if (limits_.maxInFlight > 0 && inFlight_ >= limits_.maxInFlight) return false;
  if (limits_.maxPerSecond > 0) {
    const Clock::time_point now = Clock::now();
    // With maxPerSecond 2 and starts at 0 and 100 ms, the third request waits until 1050 ms, when
    // the first leaves the window.
    while (!recentStarts_.empty() && now - recentStarts_.front() >= kWindow)
      recentStarts_.pop_front();
    if (static_cast<int>(recentStarts_.size()) >= limits_.maxPerSecond) return false;
  }
  return true;
}

void RequestPacer::Start() {
  waiting_.pop_front();
  ++inFlight_;
  if (limits_.maxPerSecond > 0) recentStarts_.push_back(Clock::now());
}

engine::Task RequestPacer::Acquire(Slot* slot) {
  const uint64_t ticket = nextTicket_++;
  waiting_.push_back(ticket);
  // A waiter stopped before its turn (its task ended) must not hold up those behind it.
  struct Leave {
    RequestPacer* pacer;
    uint64_t ticket;
    // After a normal start the ticket is already popped and this finds nothing.
    ~Leave() { std::erase(pacer->waiting_, ticket); }
  } leave{this, ticket};
  co_await engine::WaitUntil{[this, ticket] { return CanStart(ticket); }};
  // Start does the counting; the Slot only takes over the duty to count down.
  Start();
  *slot = Slot(this);
}

}  // namespace havrelo

#include "devices/ServiceRequest.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "diagnostics/Logger.h"

namespace havrelo {
namespace {

engine::Task WaitWallSeconds(double seconds) {
  // Measured on the steady clock, because the peer's delay runs in real time and not in frames.
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
  co_await engine::WaitUntil{[until] { return std::chrono::steady_clock::now() >= until; }};
}

}  // namespace

double ServiceRequest::RetryAfterSeconds(const engine::HttpResponse& response, double fallback) {
  const std::string value = response.Header("Retry-After");
  double seconds = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // The whole value must be a finite, non-negative number: "2" gives 2, while an empty header, a
  // date or "5s" gives the fallback.
  if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) ||
      seconds < 0)
    return fallback;
  return seconds;
}

ServiceOutcome ServiceRequest::TransportOutcome(const engine::HttpResponse& response,
                                                const std::string& peerName) {
  if (response.timedOut)
    return ServiceOutcome::Failure(ServiceFailure::Timeout, peerName + " did not answer in time");
  if (response.result == engine::HttpResult::DataProcessingError)
    return ServiceOutcome::Failure(
        ServiceFailure::ServiceError,
        peerName + " sent a reply that could not be read: " + response.error);
  return ServiceOutcome::Failure(ServiceFailure::NetworkDown,
                                 peerName + " could not be reached: " + response.error);
}

engine::Task ServiceRequest::Send(engine::HttpRequest request, RequestPolicy policy,
                                  engine::HttpResponse* response) {
  double waited = 0;
  for (int attempt = 0;; ++attempt) {
    RequestPacer::Slot slot;
    co_await RequestPacer::ForUrl(request.url, policy.pacing).Acquire(&slot, policy.lane);
    engine::HttpRequest copy = request;
    copy.timeoutMs = policy.timeoutMs;
    *response = co_await engine::HttpClient::Get().Send(std::move(copy));
    slot.Release();
    const bool slowDown =
        response->statusCode == 429 || (policy.retryUnavailable && response->statusCode == 503);
    if (!slowDown || attempt >= policy.maxRetries) co_return;
    const double wait =
        std::clamp(RetryAfterSeconds(*response, policy.defaultRetryAfterSeconds), 0.05, 3600.0);
    if (waited + wait > policy.maxRetryWaitSeconds) co_return;
    waited += wait;
    Logger::Log(Logger::LogLevel::DEBUG, RequestPacer::PeerOf(request.url) +
                                             " asked to slow down (" +
                                             std::to_string(response->statusCode) +
                                             "), retrying in " + std::to_string(wait) + " s");
    co_await WaitWallSeconds(wait);
  }
}

}  // namespace havrelo

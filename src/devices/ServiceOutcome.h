#pragma once
// How an exchange with a device service ended, for whoever waits on it (an onboarding page, the
// command line). Every operation that takes an OutcomeCallback calls it exactly once, on the frame
// thread, at the latest when the operation's time limit has passed, whatever the network does;
// the older bool callbacks of the same operations keep their own rules. The text is one line for
// people and never holds a token or a bridge user name.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace havrelo {

enum class ServiceFailure {
  None,
  TokenRejected,         // SmartThings answered 401: the token is wrong, expired or revoked
  NotPermitted,          // SmartThings 403: the token lacks the scope for this device or call
  NotFound,              // SmartThings 404 / Hue error 3: no such device or light
  Conflict,              // SmartThings 409: the device cannot take the command now
  CommandRejected,       // SmartThings 422 / Hue error 201 or another bridge error
  RateLimited,           // still asked to slow down after the retries the service allowed
  NoBridgeFound,         // discovery listed no bridge
  NoBridgeAnswered,      // bridges were listed but none of them answered
  LinkButtonNotPressed,  // Hue error 101 from every bridge that answered
  NotPaired,             // no bridge user name is stored, or the bridge forgot it (Hue error 1)
  Timeout,               // no answer within the operation's time limit
  NetworkDown,           // the service could not be reached at all
  ServiceError,          // any other HTTP error, or a reply that could not be read
};

// Stable lower-case name, e.g. "token-rejected"; for --json output and logs.
constexpr std::string_view ServiceFailureName(ServiceFailure f) {
  switch (f) {
    case ServiceFailure::None:
      return "none";
    case ServiceFailure::TokenRejected:
      return "token-rejected";
    case ServiceFailure::NotPermitted:
      return "not-permitted";
    case ServiceFailure::NotFound:
      return "not-found";
    case ServiceFailure::Conflict:
      return "conflict";
    case ServiceFailure::CommandRejected:
      return "command-rejected";
    case ServiceFailure::RateLimited:
      return "rate-limited";
    case ServiceFailure::NoBridgeFound:
      return "no-bridge-found";
    case ServiceFailure::NoBridgeAnswered:
      return "no-bridge-answered";
    case ServiceFailure::LinkButtonNotPressed:
      return "link-button-not-pressed";
    case ServiceFailure::NotPaired:
      return "not-paired";
    case ServiceFailure::Timeout:
      return "timeout";
    case ServiceFailure::NetworkDown:
      return "network-down";
    case ServiceFailure::ServiceError:
      return "service-error";
  }
  return "unknown";
}

struct ServiceOutcome {
  ServiceFailure failure = ServiceFailure::None;
  std::string reason;  // empty on success
  // For RateLimited: the seconds the service asked to wait before the next try (0: unknown).
  int retryAfterSeconds = 0;

  bool ok() const { return failure == ServiceFailure::None; }

  static ServiceOutcome Success() { return {}; }
  static ServiceOutcome Failure(ServiceFailure failure, std::string reason) {
    return {failure, std::move(reason), 0};
  }
  static ServiceOutcome RateLimited(std::string reason, int retryAfterSeconds) {
    return {ServiceFailure::RateLimited, std::move(reason), retryAfterSeconds};
  }
};

using OutcomeCallback = std::function<void(const ServiceOutcome& outcome)>;

}  // namespace havrelo

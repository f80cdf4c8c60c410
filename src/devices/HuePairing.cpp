// Pairing by the link button: the listed bridges are asked in turn for a user name.

#include "devices/HueBridgeTransport.h"
#include "devices/HueHub.h"
#include "devices/HueHubDiscovery.h"
#include "engine/core/HostLog.h"
#include "engine/platform/CredentialStore.h"

namespace havrelo {
namespace {

// What pairing with one bridge came to.
struct BridgeAnswer {
  std::string userName;                   // issued: pairing succeeded
  bool linkButton = false;                // the link button is not pressed
  bool definite = false;                  // the bridge said no in a way its caller hears of
  std::optional<ServiceOutcome> refusal;  // a definite but unsuccessful answer
};

BridgeAnswer ReadPairingReply(const std::string& address, const std::string& reply) {
  BridgeAnswer answer;
  const std::vector<HueError> errors = HueReplies::Errors(reply);
  if (HueReplies::HasError(errors, HueError::kUnauthorizedUser)) {
    answer.definite = true;
    answer.refusal = ServiceOutcome::Failure(ServiceFailure::NotPaired,
                                             "the bridge at " + address + " refused to pair");
  } else if (HueReplies::HasError(errors, HueError::kLinkButtonNotPressed)) {
    answer.linkButton = true;
  } else if (const ServiceResult<std::string> user = HueReplies::UserName(address, reply);
             !user.answered) {
    answer.definite = true;
    answer.refusal = user.outcome;
  } else if (!user.value.empty()) {
    answer.userName = user.value;
  } else if (!errors.empty()) {
    answer.refusal = ServiceOutcome::Failure(
        ServiceFailure::ServiceError,
        "the bridge at " + address + " said: " + errors.front().description);
  }
  return answer;
}

// Why no bridge of the walk paired.
ServiceOutcome NotPairedOutcome(bool noBridge, bool linkButton,
                                const std::optional<ServiceOutcome>& answered,
                                const ServiceOutcome& unreachable) {
  if (noBridge)
    return ServiceOutcome::Failure(ServiceFailure::NoBridgeFound,
                                   "no Hue bridge was found on this network");
  if (linkButton)
    return ServiceOutcome::Failure(ServiceFailure::LinkButtonNotPressed,
                                   "press the link button on the bridge, then try again");
  if (answered) return *answered;
  return ServiceOutcome::Failure(unreachable.failure == ServiceFailure::Timeout
                                     ? ServiceFailure::Timeout
                                     : ServiceFailure::NoBridgeAnswered,
                                 "no Hue bridge answered: " + unreachable.reason);
}

}  // namespace

engine::Task HueHub::Pair(std::function<void(bool)> definite, ServiceStatus* result) {
  // A discovery may refill the shared list meanwhile; this walk keeps to the list it started with.
  const std::vector<std::string> addresses = addresses_;
  bool linkButton = false;
  bool paired = false;
  std::optional<ServiceOutcome> answered;  // the last definite but unsuccessful answer
  ServiceOutcome unreachable;
  for (const std::string& address : addresses) {
    ServiceReply post;
    co_await Exchange("POST", HueHubDiscovery::GetHueHubURL(address), HueHubDiscovery::kPairingBody,
                      RequestPacer::Lane::Background, &post);
    engine::HostLog::Info("Hue pairing reply from " + address +
                          ", success: " + (post.ok() ? "True" : "False"));
    if (!post.ok()) {
      if (ServiceClient::IsTransportFailure(post.outcome))
        unreachable = post.outcome;
      else
        answered = post.outcome;
      continue;
    }
    const BridgeAnswer answer = ReadPairingReply(address, post.value);
    if (answer.definite && definite) definite(false);
    if (answer.refusal) answered = answer.refusal;
    linkButton = linkButton || answer.linkButton;
    if (answer.userName.empty()) continue;
    inUse_ = address;
    engine::CredentialStore::Get().SetString(HueHubDiscovery::HueHubUserName, answer.userName);
    HueBridgeTransport::PinBridgeAt(address);
    engine::HostLog::Info("Hue pairing succeeded with " + address);
    if (definite) definite(true);
    // The first bridge that pairs is the one in use; others are not asked for a user too.
    paired = true;
    break;
  }
  *result = {};
  result->answered = paired;
  if (!paired)
    result->outcome = NotPairedOutcome(addresses.empty(), linkButton, answered, unreachable);
}

}  // namespace havrelo

// The lights of the bridge in use: the collection, one light's state, and commands.

#include <algorithm>

#include "devices/HueHub.h"
#include "devices/HueHubDiscovery.h"
#include "devices/HueLightDevice.h"
#include "diagnostics/Logger.h"
#include "engine/core/Time.h"
#include "engine/platform/CredentialStore.h"

namespace havrelo {
namespace {

ServiceOutcome NotPaired() {
  return ServiceOutcome::Failure(ServiceFailure::NotPaired,
                                 "no Hue bridge is paired: pair with the bridge again");
}

ServiceOutcome PairedBridgeMissing() {
  return ServiceOutcome::Failure(ServiceFailure::NoBridgeAnswered,
                                 "the paired Hue bridge was not found");
}

// Brightness cannot change on a light that is off; when the command switches it off that is what
// was asked, and the light is off.
bool OnlyBrightnessOfALightSwitchedOff(const std::vector<HueError>& errors,
                                       const std::string& body) {
  return DeviceText::Contains(body, "\"on\":false") &&
         std::all_of(errors.begin(), errors.end(),
                     [](const HueError& e) { return e.type == HueError::kParameterNotModifiable; });
}

}  // namespace

ServiceOutcome HueHub::ReadErrors(const std::vector<HueError>& errors, const std::string* light) {
  if (HueReplies::HasError(errors, HueError::kUnauthorizedUser)) {
    ForgetUser();
    return NotPaired();
  }
  if (light != nullptr && HueReplies::HasError(errors, HueError::kResourceNotAvailable))
    return ServiceOutcome::Failure(ServiceFailure::NotFound, "the bridge has no light " + *light);
  return ServiceOutcome::Success();
}

engine::Task HueHub::ReadLights(LightsResult* result) {
  *result = {};
  if (lights_.Empty()) {
    co_await FindPairedBridge();
    ServiceReply reply;
    reply.outcome = NotPaired();
    if (IsPaired()) co_await BridgeGet("/lights", RequestPacer::Lane::Background, &reply);
    const std::vector<HueError> errors =
        reply.ok() ? HueReplies::Errors(reply.value) : std::vector<HueError>();
    if (!reply.ok()) {
      result->outcome = reply.outcome;
    } else if (!errors.empty()) {
      result->outcome = ReadErrors(errors, nullptr);
      if (result->ok())
        result->outcome = ServiceOutcome::Failure(ServiceFailure::ServiceError,
                                                  "the bridge said: " + errors.front().description);
    } else {
      *result = HueReplies::Lights(reply.value, HueHubDiscovery::kSafetyMax - 1);
    }
    if (result->ok()) {
      ServiceClient::SortByLabel(*result->value);
      lights_.Replace(result->value);
    }
  }
  result->value = lights_.Get();
}

engine::Task HueHub::ReadLight(std::string id, double addressWaitSeconds,
                               ServiceResult<HueEventStream::LightState>* result) {
  *result = {};
  const double deadline = engine::Time::time() + addressWaitSeconds;
  // Named: g++ 12 destroys a braced temporary inside co_await twice.
  const engine::WaitUntil found{
      [this, deadline] { return inUse_.has_value() || engine::Time::time() >= deadline; }};
  co_await found;
  const auto pushed = inUse_ ? HueEventStream::Light(id) : std::nullopt;
  if (!inUse_) {
    result->outcome = IsPaired() ? PairedBridgeMissing() : NotPaired();
  } else if (pushed) {
    // While the bridge's event stream is up, it tells every change: no need to ask.
    result->value = *pushed;
  } else {
    ServiceReply reply;
    co_await BridgeGet("/lights/" + DeviceText::EncodePathSegment(id), confirming_.LaneForRead(id),
                       &reply);
    if (reply.ok()) result->outcome = ReadErrors(HueReplies::Errors(reply.value), &id);
    if (!reply.ok()) {
      result->outcome = reply.outcome;
    } else if (result->ok()) {
      Logger::Log(Logger::LogLevel::VERBOSE, "GetRequest Hue Light - result: " + reply.value);
      *result = HueReplies::LightState(reply.value);
      if (result->ok()) HueEventStream::Remember(id, result->value);
    }
  }
}

engine::Task HueHub::Command(std::string id, std::string body, ServiceStatus* result) {
  *result = {};
  // Without a user there is nothing to ask ("http:///api//lights/..." would only fail
  // confusingly); right after a start the bridge may not be found yet, so a command finds it first.
  const bool paired = IsPaired();
  if (paired && !inUse_) co_await FindPairedBridge();
  bool exchangeFailed = false;
  if (!paired) {
    result->outcome = NotPaired();
  } else if (!inUse_) {
    result->outcome = PairedBridgeMissing();
  } else {
    ServiceReply reply;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const std::string address = inUse_.value_or("");
      co_await Exchange(
          "PUT",
          HueHubDiscovery::GetHueHubApiURL(
              address, engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName),
              "/lights/" + DeviceText::EncodePathSegment(id) + "/state"),
          body, RequestPacer::Lane::Tap, &reply);
      if (reply.ok() || !ServiceClient::IsTransportFailure(reply.outcome) || address.empty() ||
          attempt > 0)
        break;
      bool found = false;
      co_await FindAgain(&found);
      if (!found) break;
    }
    exchangeFailed = !reply.ok();
    result->outcome = reply.outcome;
    if (reply.ok()) {
      // The bridge answers 200 with a success or an error per attribute.
      const std::vector<HueError> errors = HueReplies::Errors(reply.value);
      result->outcome = ReadErrors(errors, &id);
      if (result->ok() && !errors.empty() && !OnlyBrightnessOfALightSwitchedOff(errors, body))
        result->outcome = ServiceOutcome::Failure(ServiceFailure::CommandRejected,
                                                  "the bridge said: " + errors.front().description);
    }
    // Whatever the answer, the next read of this light shows the user what the tap did.
    confirming_.CommandSent(id);
  }
  // An exchange that failed was logged as it failed.
  if (!result->ok() && !exchangeFailed)
    Logger::LogError("Hue command failed: " + result->outcome.reason);
}

}  // namespace havrelo

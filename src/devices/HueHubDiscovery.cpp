/*
 * Offers the Hue operations as static functions over the one HueHub of the current DeviceServices,
 * which holds the state they share. The coroutines await a hub operation into a local result, hand
 * it to the caller's callback if there is one, and report the outcome last. ConnectToHub differs:
 * its callback goes into the hub and is called from there. The URL builders only compose strings,
 * each on top of the simpler one, so host checking and escaping happen in one place.
 */
#include "devices/HueHubDiscovery.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "devices/DeviceServices.h"
#include "devices/DeviceText.h"
#include "devices/HueHub.h"
#include "engine/platform/PreferencesStore.h"

namespace havrelo {
namespace {

HueHub& Hub() { return DeviceServices::Current().hue(); }

// Letters, digits and the punctuation of names, ports and bracketed IPv6 pass. A "/", "@", "?" or
// "#" fails, as it could move the end of the host within the URL.
bool IsPlainHost(const std::string& host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
}

// A refused host becomes empty, so the built URL names no host instead of a different one.
std::string HostPart(const std::string& hubIP) {
  return IsPlainHost(hubIP) ? hubIP : std::string();
}

// Parameters are taken by value because the coroutine still needs them after it suspends. On
// failure the callback gets false and no body.
engine::Task SendWithBody(std::string method, std::string uri, std::string postData,
                          std::function<void(bool, std::optional<std::string>)> callback,
                          OutcomeCallback outcome) {
  ServiceReply reply;
  co_await Hub().Exchange(std::move(method), std::move(uri), std::move(postData),
                          RequestPacer::Lane::Background, &reply);
  if (callback) callback(reply.ok(), reply.ok() ? std::optional(reply.value) : std::nullopt);
  ServiceClient::Report(outcome, reply.outcome);
}

}  // namespace

std::string HueHubDiscovery::HueDiscoveryEndpoint() {
  // The environment wins over the preference, and the preference over the built-in endpoint; a
  // variable or preference that is set but empty counts as not set.
  if (const char* env = std::getenv(kDiscoveryEnvironment); env != nullptr && *env != '\0')
    return env;
  std::string url =
      engine::Preferences::Get().GetString(kDiscoveryPreference, kDefaultDiscoveryEndpoint);
  return url.empty() ? std::string(kDefaultDiscoveryEndpoint) : url;
}

std::string HueHubDiscovery::GetHueHubURL(const std::string& hubIP) {
  return "http://" + HostPart(hubIP) + "/api";
}

std::string HueHubDiscovery::GetHueHubApiURL(const std::string& hubIP, const std::string& userName,
                                             const std::string& path) {
  // The user name is escaped as one segment, while `path` is appended as it is: callers must
  // escape its parts themselves and begin it with "/".
  return GetHueHubURL(hubIP) + "/" + DeviceText::EncodePathSegment(userName) + path;
}

std::string HueHubDiscovery::GetHueHubLightsURL(const std::string& hubIP,
                                                const std::string& userName,
                                                const std::string& id) {
  // Id "1" ends the URL in "/lights/1", and "a/b" in "/lights/a%2Fb", so an id cannot add path
  // segments.
  return GetHueHubApiURL(hubIP, userName, "/lights/" + DeviceText::EncodePathSegment(id));
}

// The same URL with "***" in place of the user name, which is what authorises requests to the
// bridge; use this form for text that people may see.
std::string HueHubDiscovery::MaskedLightsURL(const std::string& hubIP, const std::string& id) {
  return "http://" + HostPart(hubIP) + "/api/***/lights/" + DeviceText::EncodePathSegment(id);
}

// Both references point into the hub, and a discovery clears and refills the address list: copy it
// before any co_await, as WalkBridges does.
const std::vector<std::string>& HueHubDiscovery::HueHubIpAddresses() { return Hub().Addresses(); }
const std::optional<std::string>& HueHubDiscovery::IpAddress() { return Hub().InUse(); }
std::shared_ptr<HueHubDiscovery::LightList> HueHubDiscovery::CachedLights() {
  return Hub().Lights();
}
bool HueHubDiscovery::IsPaired() { return Hub().IsPaired(); }
void HueHubDiscovery::ForgetBridge() { Hub().ForgetBridge(); }
// Drops only the cached lights; the pairing and the bridge in use stay, unlike with ForgetBridge.
void HueHubDiscovery::DestroyRuntimeCacheForHue() { Hub().ClearLights(); }

// The callback hears successes only; a caller that must notice failure needs `outcome`.
engine::Task HueHubDiscovery::GetRequest(std::string uri,
                                         std::function<void(const std::string&)> callback,
                                         OutcomeCallback outcome) {
  ServiceReply reply;
  co_await Hub().Exchange("GET", std::move(uri), {}, RequestPacer::Lane::Background, &reply);
  if (reply.ok() && callback) callback(reply.value);
  ServiceClient::Report(outcome, reply.outcome);
}

engine::Task HueHubDiscovery::PostRequest(
    std::string uri, std::string postData,
    std::function<void(bool, std::optional<std::string>)> callback, OutcomeCallback outcome) {
  co_await SendWithBody("POST", std::move(uri), std::move(postData), std::move(callback),
                        std::move(outcome));
}

engine::Task HueHubDiscovery::PutRequest(
    std::string uri, std::string postData,
    std::function<void(bool, std::optional<std::string>)> callback, OutcomeCallback outcome) {
  co_await SendWithBody("PUT", std::move(uri), std::move(postData), std::move(callback),
                        std::move(outcome));
}

// The callback is skipped when discovery brought no answer and the earlier list was kept; false
// means an answer came but gave no usable bridge.
engine::Task HueHubDiscovery::DiscoverHueHub(std::function<void(bool)> callback,
                                             OutcomeCallback outcome) {
  ServiceStatus result;
  co_await Hub().Discover(&result);
  if (result.answered && callback) callback(result.ok());
  ServiceClient::Report(outcome, result.outcome);
}

// The callback may run several times, once for each bridge that answers definitely, whereas
// `outcome` is reported once at the end.
engine::Task HueHubDiscovery::ConnectToHub(std::function<void(bool)> callback,
                                           OutcomeCallback outcome) {
  ServiceStatus result;
  co_await Hub().Pair(std::move(callback), &result);
  ServiceClient::Report(outcome, result.outcome);
}

// Returns nothing: on success the address appears in IpAddress, which the event stream's Run waits
// for.
engine::Task HueHubDiscovery::SetCurrentIpAddress() { co_await Hub().FindPairedBridge(); }

// Called on failure too, with false and the cached list, so a caller can go on showing the lights
// it had.
engine::Task HueHubDiscovery::ReadAllHueDevices(ListCallback callback, OutcomeCallback outcome) {
  HueHub::LightsResult result;
  co_await Hub().ReadLights(&result);
  if (callback) callback(result.ok(), result.value);
  ServiceClient::Report(outcome, result.outcome);
}

// Waits up to kAddressWaitSeconds for a bridge address, so a call made during start-up need not
// fail at once. `bri` is the raw 0..254 value, not a percentage.
engine::Task HueHubDiscovery::GetDeviceStatus(std::string deviceId,
                                              std::function<void(bool on, int bri)> onSuccess,
                                              OutcomeCallback outcome) {
  ServiceResult<HueEventStream::LightState> result;
  co_await Hub().ReadLight(std::move(deviceId), kAddressWaitSeconds, &result);
  if (result.ok() && onSuccess) onSuccess(result.value.on, result.value.bri);
  ServiceClient::Report(outcome, result.outcome);
}

engine::Task HueHubDiscovery::ExecuteCall(std::string deviceId, std::string postData,
                                          std::function<void(bool)> callback,
                                          OutcomeCallback outcome) {
  ServiceStatus result;
  co_await Hub().Command(std::move(deviceId), std::move(postData), &result);
  if (callback) callback(result.ok());
  ServiceClient::Report(outcome, result.outcome);
}

}  // namespace havrelo

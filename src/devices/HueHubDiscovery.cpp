#include "devices/HueHubDiscovery.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>

#include "devices/ConfirmingReads.h"
#include "devices/DeviceText.h"
#include "devices/HueBridgeTransport.h"
#include "devices/HueEventStream.h"
#include "devices/HueLanDiscovery.h"
#include "devices/HueLightDevice.h"
#include "devices/ServiceRequest.h"
#include "diagnostics/Logger.h"
#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/platform/http/HttpClient.h"
#include "engine/platform/http/JsonMapper.h"

namespace havrelo {
namespace {

using engine::Json;
using engine::Member;

struct HubIPResponse {
  std::optional<std::string> id, internalipaddress;
  std::optional<int32_t> port;  // of the bridge's HTTPS API
};
struct HueHubUsername {
  std::optional<std::string> username;
};
struct HueHubUsernameResponse {
  std::optional<HueHubUsername> success;
};
struct HeuDeviceState {
  std::optional<bool> on;
  std::optional<int32_t> bri, hue, sat;
};
struct HeuDevice {
  std::optional<std::string> type, name;
  std::optional<HeuDeviceState> state;
};

void FromJson(const Json& j, HubIPResponse& r) {
  r.id = Member<std::string>(j, "id");
  r.internalipaddress = Member<std::string>(j, "internalipaddress");
  r.port = Member<int32_t>(j, "port");
}
void FromJson(const Json& j, HueHubUsername& r) { r.username = Member<std::string>(j, "username"); }
void FromJson(const Json& j, HueHubUsernameResponse& r) {
  r.success = Member<HueHubUsername>(j, "success");
}
void FromJson(const Json& j, HeuDeviceState& r) {
  r.on = Member<bool>(j, "on");
  r.bri = Member<int32_t>(j, "bri");
  r.hue = Member<int32_t>(j, "hue");
  r.sat = Member<int32_t>(j, "sat");
}
void FromJson(const Json& j, HeuDevice& r) {
  r.type = Member<std::string>(j, "type");
  r.name = Member<std::string>(j, "name");
  r.state = Member<HeuDeviceState>(j, "state");
}

constexpr const char* kParseError =
    "Error when parsing results from {0}, result: {1}. Exception: {2}";
constexpr const char* kJsonContentType = "application/json;charset=utf-8";

// Error types the bridge reports inside its 200 replies.
constexpr int kUnauthorizedUser = 1;
constexpr int kResourceNotAvailable = 3;
constexpr int kLinkButtonNotPressed = 101;
constexpr int kParameterNotModifiable = 201;

struct State {
  std::vector<std::string> addresses;
  std::optional<std::string> ipAddress;
  std::shared_ptr<HueHubDiscovery::LightList> cache =
      std::make_shared<HueHubDiscovery::LightList>();
  bool finding = false;  // a SetCurrentIpAddress walk is under way
  ConfirmingReads confirming;
};

State& S() {
  static State state;
  return state;
}

std::string StoredUserName() {
  return engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName);
}

bool IsPlainHost(const std::string& host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
}

std::string HostPart(const std::string& hubIP) {
  return IsPlainHost(hubIP) ? hubIP : std::string();
}

struct HueError {
  int type = 0;
  std::string description;
};

// The errors of a bridge reply: an array of {"error": {"type", "description"}} entries (successes
// beside them are skipped). Anything else, unreadable text included, has none.
std::vector<HueError> HueErrors(const std::string& text) {
  std::vector<HueError> errors;
  try {
    const Json j = engine::ParseJson(text);
    if (!j.is_array()) return errors;
    for (const Json& entry : j) {
      if (!entry.is_object() || !entry.contains("error") || !entry["error"].is_object()) continue;
      const Json& e = entry["error"];
      HueError error;
      if (e.contains("type") && e["type"].is_number_integer()) error.type = e["type"].get<int>();
      if (e.contains("description") && e["description"].is_string())
        error.description = e["description"].get<std::string>();
      errors.push_back(std::move(error));
    }
  } catch (const std::exception&) {
  }
  return errors;
}

bool HasError(const std::vector<HueError>& errors, int type) {
  return std::any_of(errors.begin(), errors.end(),
                     [type](const HueError& e) { return e.type == type; });
}

// A pairing reply that fails to map may still carry a user name; it must not reach the log.
std::string MaskUserName(const std::string& text) {
  static const std::regex username("\"username\"\\s*:\\s*\"[^\"]*\"");
  return std::regex_replace(text, username, "\"username\":\"***\"");
}

bool IsDiscoveryUrl(const std::string& uri) {
  return RequestPacer::PeerOf(uri) == RequestPacer::PeerOf(HueHubDiscovery::HueDiscoveryEndpoint());
}

RequestPolicy PolicyFor(const std::string& uri,
                        RequestPacer::Lane lane = RequestPacer::Lane::Background) {
  RequestPolicy policy;
  policy.lane = lane;
  if (IsDiscoveryUrl(uri)) {
    policy.timeoutMs = HueHubDiscovery::kDiscoveryTimeoutMs;
    policy.defaultRetryAfterSeconds = 2.0;
  } else {
    policy.pacing = {HueHubDiscovery::kBridgeRequestsPerSecond, HueHubDiscovery::kBridgeInFlight};
    policy.timeoutMs = HueHubDiscovery::kBridgeTimeoutMs;
    // A busy bridge answers 503; it is asked again like a service that says 429.
    policy.retryUnavailable = true;
  }
  return policy;
}

std::string PeerName(const std::string& uri) {
  return IsDiscoveryUrl(uri) ? std::string("the Hue discovery service")
                             : "the Hue bridge at " + RequestPacer::PeerOf(uri).substr(7);
}

ServiceOutcome OutcomeOf(const engine::HttpResponse& r, const std::string& uri) {
  switch (r.result) {
    case engine::HttpResult::Success:
      return ServiceOutcome::Success();
    case engine::HttpResult::ProtocolError:
      if (r.statusCode == 429 || r.statusCode == 503) {
        const int wait = static_cast<int>(std::ceil(ServiceRequest::RetryAfterSeconds(r, 0)));
        return ServiceOutcome::RateLimited(
            PeerName(uri) + " is limiting requests (" + r.error + ")" +
                (wait > 0 ? "; try again in " + std::to_string(wait) + " s" : ""),
            wait);
      }
      return ServiceOutcome::Failure(ServiceFailure::ServiceError,
                                     PeerName(uri) + " answered " + r.error);
    default:
      if (r.tlsRefused)
        return ServiceOutcome::Failure(ServiceFailure::ServiceError,
                                       PeerName(uri) + " did not show its own certificate");
      return ServiceRequest::TransportOutcome(r, PeerName(uri));
  }
}

void Report(const OutcomeCallback& outcome, const ServiceOutcome& o) {
  if (outcome) outcome(o);
}

const ServiceOutcome& NotPairedOutcome() {
  static const ServiceOutcome o = ServiceOutcome::Failure(
      ServiceFailure::NotPaired, "no Hue bridge is paired: pair with the bridge again");
  return o;
}

// The bridge no longer knows the stored user (it was removed in the bridge's app, or the bridge
// was reset): forget it, so that the Hue page asks to pair again.
void ForgetUser() {
  engine::CredentialStore::Get().DeleteKey(HueHubDiscovery::HueHubUserName);
  HueBridgeTransport::ForgetPin();
  S().ipAddress.reset();
  Logger::LogError("The Hue bridge no longer accepts this app; pair with it again");
}

engine::Task SendWithBody(std::string method, std::string uri, std::string postData,
                          std::function<void(bool, std::optional<std::string>)> callback,
                          OutcomeCallback outcome,
                          RequestPacer::Lane lane = RequestPacer::Lane::Background) {
  engine::HttpRequest request;
  request.method = std::move(method);
  request.url = uri;
  request.headers.emplace_back("Content-Type", kJsonContentType);
  request.body = std::move(postData);
  engine::HttpResponse response;
  co_await HueBridgeTransport::Send(std::move(request), PolicyFor(uri, lane), &response);
  switch (response.result) {
    case engine::HttpResult::Success:
      if (callback) callback(true, response.body);
      Report(outcome, ServiceOutcome::Success());
      co_return;
    case engine::HttpResult::ProtocolError:
      Logger::LogError(DeviceText::Format("HTTP Error: {0}, {1}",
                                          {response.error, std::to_string(response.statusCode)}));
      break;
    default:
      Logger::LogError("Error: " + response.error);
      break;
  }
  if (callback) callback(false, std::nullopt);
  Report(outcome, OutcomeOf(response, uri));
}

engine::Task SendGet(std::string uri, RequestPacer::Lane lane,
                     std::function<void(const std::string&)> callback, OutcomeCallback outcome) {
  engine::HttpRequest request;
  request.url = uri;
  engine::HttpResponse response;
  if (IsDiscoveryUrl(uri))
    co_await ServiceRequest::Send(std::move(request), PolicyFor(uri, lane), &response);
  else
    co_await HueBridgeTransport::Send(std::move(request), PolicyFor(uri, lane), &response);
  switch (response.result) {
    case engine::HttpResult::Success:
      if (callback) callback(response.body);
      break;
    case engine::HttpResult::ProtocolError:
      Logger::LogError("HTTP Error: " + response.error);
      break;
    default:
      Logger::LogError("Error: " + response.error);
      break;
  }
  Report(outcome, OutcomeOf(response, uri));
}

bool IsTransportFailure(const ServiceOutcome& o) {
  return o.failure == ServiceFailure::NetworkDown || o.failure == ServiceFailure::Timeout;
}

// The bridge in use stopped answering: it may have a new address. Finds it again (the user name
// is kept) and tells whether a bridge now answers.
engine::Task FindBridgeAgain(bool* found) {
  S().ipAddress.reset();
  co_await HueHubDiscovery::SetCurrentIpAddress();
  *found = S().ipAddress.has_value();
}

// GET of `path` below the paired user on the bridge in use, once more at the bridge's new address
// when the old one does not answer.
engine::Task BridgeGet(std::string path, std::optional<std::string>* reply, ServiceOutcome* outcome,
                       RequestPacer::Lane lane = RequestPacer::Lane::Background) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string address = S().ipAddress.value_or("");
    if (address.empty()) {
      // No bridge is known: asking "http:///api/..." would only fail with a confusing reason.
      *outcome = ServiceOutcome::Failure(ServiceFailure::NoBridgeFound,
                                         "no Hue bridge was found on this network");
      co_return;
    }
    const std::string url = "http://" + HostPart(address) + "/api/" +
                            DeviceText::EncodePathSegment(StoredUserName()) + path;
    co_await SendGet(
        url, lane, [reply](const std::string& text) { *reply = text; },
        [outcome](const ServiceOutcome& o) { *outcome = o; });
    if (*reply || !IsTransportFailure(*outcome) || address.empty() || attempt > 0) co_return;
    bool found = false;
    co_await FindBridgeAgain(&found);
    if (!found) co_return;
  }
}

}  // namespace

std::string HueHubDiscovery::HueDiscoveryEndpoint() {
  if (const char* env = std::getenv(kDiscoveryEnvironment); env != nullptr && *env != '\0')
    return env;
  std::string url =
      engine::Preferences::Get().GetString(kDiscoveryPreference, kDefaultDiscoveryEndpoint);
  return url.empty() ? std::string(kDefaultDiscoveryEndpoint) : url;
}

std::string HueHubDiscovery::GetHueHubURL(const std::string& hubIP) {
  return "http://" + HostPart(hubIP) + "/api";
}

std::string HueHubDiscovery::GetHueHubLightsURL(const std::string& hubIP,
                                                const std::string& userName,
                                                const std::string& id) {
  return "http://" + HostPart(hubIP) + "/api/" + DeviceText::EncodePathSegment(userName) +
         "/lights/" + DeviceText::EncodePathSegment(id);
}

std::string HueHubDiscovery::MaskedLightsURL(const std::string& hubIP, const std::string& id) {
  return "http://" + HostPart(hubIP) + "/api/***/lights/" + DeviceText::EncodePathSegment(id);
}

const std::vector<std::string>& HueHubDiscovery::HueHubIpAddresses() { return S().addresses; }
const std::optional<std::string>& HueHubDiscovery::IpAddress() { return S().ipAddress; }
std::shared_ptr<HueHubDiscovery::LightList> HueHubDiscovery::CachedLights() { return S().cache; }
bool HueHubDiscovery::IsPaired() { return !StoredUserName().empty(); }

void HueHubDiscovery::ForgetBridge() {
  engine::CredentialStore::Get().DeleteKey(HueHubUserName);
  HueBridgeTransport::ForgetPin();
  S().ipAddress.reset();
  S().cache->clear();
}

void HueHubDiscovery::ResetRuntimeState() {
  S().addresses.clear();
  S().ipAddress.reset();
  S().cache = std::make_shared<LightList>();
  S().finding = false;
  S().confirming = {};
  HueBridgeTransport::ResetRuntimeState();
  HueEventStream::ResetRuntimeState();
}

void HueHubDiscovery::DestroyRuntimeCacheForHue() { S().cache->clear(); }

engine::Task HueHubDiscovery::GetRequest(std::string uri,
                                         std::function<void(const std::string&)> callback,
                                         OutcomeCallback outcome) {
  co_await SendGet(std::move(uri), RequestPacer::Lane::Background, std::move(callback),
                   std::move(outcome));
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

engine::Task HueHubDiscovery::DiscoverHueHub(std::function<void(bool)> callback,
                                             OutcomeCallback outcome) {
  const std::string endpoint = HueDiscoveryEndpoint();
  // The LAN is browsed while the cloud service is asked. The browse ends after its time, or once
  // every bridge the service listed has been seen on the LAN.
  engine::ServiceBrowse lan = HueLanDiscovery::Start();
  std::optional<std::string> reply;
  ServiceOutcome result;
  co_await GetRequest(
      endpoint, [&reply](const std::string& text) { reply = text; },
      [&result](const ServiceOutcome& o) { result = o; });
  std::vector<FoundBridge> listed;
  bool unreadable = false;
  if (reply) {
    try {
      // The reply is a JSON array of bridges, read as it is.
      const auto list = engine::MapJson<std::vector<HubIPResponse>>(*reply);
      if (list) {
        for (const HubIPResponse& hub : *list)
          listed.push_back({hub.internalipaddress.value_or(""), hub.id.value_or(""),
                            hub.port.value_or(0)});
      }
    } catch (const std::exception& e) {
      Logger::LogError(DeviceText::Format(kParseError, {endpoint, *reply, e.what()}));
      unreadable = true;
    }
  }
  const bool cloudAnswered = reply && !unreadable;
  std::vector<engine::ServiceInstance> instances;
  // Named, not a temporary in the co_await expression: g++ 12 destroys such a temporary twice.
  engine::ServiceBrowse::Enough enough;
  if (cloudAnswered) enough = HueLanDiscovery::AllAnnounced(listed);
  co_await lan.Wait(&instances, enough);
  std::vector<FoundBridge> announced;
  for (const engine::ServiceInstance& instance : instances)
    if (auto bridge = HueLanDiscovery::FromInstance(instance)) announced.push_back(*bridge);
  if (!cloudAnswered && announced.empty()) {
    // Nothing new: the list found before is kept.
    if (unreadable) {
      if (callback) callback(false);
      Report(outcome, ServiceOutcome::Failure(
                          ServiceFailure::ServiceError,
                          "the Hue discovery service sent a list that could not be read"));
    } else {
      Report(outcome, result);
    }
    co_return;
  }
  if (!cloudAnswered)
    engine::HostLog::Info("The Hue discovery service gave no list (" +
                          (unreadable ? std::string("unreadable reply") : result.reason) +
                          "); using the " + std::to_string(announced.size()) +
                          " bridge(s) announced on the local network");
  S().addresses.clear();
  for (const FoundBridge& bridge : HueLanDiscovery::Merge(std::move(listed), announced)) {
    S().addresses.push_back(bridge.address);
    HueBridgeTransport::NoteBridge(bridge.address, bridge.id, bridge.httpsPort);
  }
  const bool found = !S().addresses.empty();
  Logger::Log(Logger::LogLevel::DEBUG, found ? "Hue bridge found" : "Hue bridge not found");
  if (callback) callback(found);
  Report(outcome, found ? ServiceOutcome::Success()
                        : ServiceOutcome::Failure(ServiceFailure::NoBridgeFound,
                                                  "no Hue bridge was found on this network"));
}

engine::Task HueHubDiscovery::ConnectToHub(std::function<void(bool)> callback,
                                           OutcomeCallback outcome) {
  // A discovery may refill the shared list meanwhile; this walk keeps to the list it started with.
  const std::vector<std::string> addresses = S().addresses;
  if (addresses.empty()) {
    Report(outcome, ServiceOutcome::Failure(ServiceFailure::NoBridgeFound,
                                            "no Hue bridge was found on this network"));
    co_return;
  }
  bool linkButton = false;
  std::optional<ServiceOutcome> answered;  // the last definite but unsuccessful answer
  ServiceOutcome unreachable;
  for (const std::string& address : addresses) {
    bool ok = false;
    std::optional<std::string> text;
    ServiceOutcome post;
    co_await PostRequest(
        GetHueHubURL(address), kPairingBody,
        [&](bool success, std::optional<std::string> body) {
          ok = success;
          text = std::move(body);
        },
        [&post](const ServiceOutcome& o) { post = o; });
    engine::HostLog::Info("Hue pairing reply from " + address +
                          ", success: " + (ok ? "True" : "False"));
    if (!ok) {
      if (IsTransportFailure(post))
        unreachable = post;
      else
        answered = post;
      continue;
    }
    const std::string reply = text.value_or("");
    const std::vector<HueError> errors = HueErrors(reply);
    if (HasError(errors, kUnauthorizedUser)) {
      if (callback) callback(false);
      answered = ServiceOutcome::Failure(ServiceFailure::NotPaired,
                                         "the bridge at " + address + " refused to pair");
      continue;
    }
    if (HasError(errors, kLinkButtonNotPressed)) {
      linkButton = true;
      continue;
    }
    std::optional<std::string> username;
    try {
      // The reply is an array; the entry with "success" carries the user name.
      const auto entries = engine::MapJson<std::vector<HueHubUsernameResponse>>(reply);
      if (entries) {
        for (const HueHubUsernameResponse& r : *entries) {
          if (r.success && r.success->username && !r.success->username->empty()) {
            username = r.success->username;
            break;
          }
        }
      }
    } catch (const std::exception& e) {
      Logger::LogError(DeviceText::Format(kParseError, {address, MaskUserName(reply), e.what()}));
      if (callback) callback(false);
      answered = ServiceOutcome::Failure(ServiceFailure::ServiceError,
                                         "the bridge at " + address + " sent an unreadable reply");
      continue;
    }
    if (!username) {
      if (!errors.empty())
        answered = ServiceOutcome::Failure(
            ServiceFailure::ServiceError,
            "the bridge at " + address + " said: " + errors.front().description);
      continue;
    }
    S().ipAddress = address;
    engine::CredentialStore::Get().SetString(HueHubUserName, *username);
    HueBridgeTransport::PinBridgeAt(address);
    engine::HostLog::Info("Hue pairing succeeded with " + address);
    if (callback) callback(true);
    // The first bridge that pairs is the one in use; others are not asked for a user too.
    Report(outcome, ServiceOutcome::Success());
    co_return;
  }
  if (linkButton) {
    Report(outcome, ServiceOutcome::Failure(ServiceFailure::LinkButtonNotPressed,
                                            "press the link button on the bridge, then try again"));
  } else if (answered) {
    Report(outcome, *answered);
  } else {
    Report(outcome, ServiceOutcome::Failure(unreachable.failure == ServiceFailure::Timeout
                                                ? ServiceFailure::Timeout
                                                : ServiceFailure::NoBridgeAnswered,
                                            "no Hue bridge answered: " + unreachable.reason));
  }
}

engine::Task HueHubDiscovery::SetCurrentIpAddress() {
  if (S().ipAddress || StoredUserName().empty()) co_return;
  if (S().finding) {
    // Another walk is under way (start-up and a listing overlap): its answer is this one's too.
    co_await engine::WaitUntil{[] { return !S().finding; }};
    co_return;
  }
  S().finding = true;
  struct Done {
    ~Done() { S().finding = false; }
  } done;
  co_await DiscoverHueHub(nullptr);
  const std::vector<std::string> addresses = S().addresses;
  size_t refused = 0;
  for (const std::string& address : addresses) {
    if (S().ipAddress) break;
    std::optional<std::string> reply;
    co_await GetRequest(GetHueHubLightsURL(address, StoredUserName(), "1"),
                        [&reply](const std::string& text) { reply = text; });
    if (!reply) continue;
    if (HasError(HueErrors(*reply), kUnauthorizedUser)) {
      ++refused;
    } else {
      S().ipAddress = address;
      // A bridge paired before its certificate was pinned is pinned on first sight.
      if (engine::Preferences::Get().GetString(HueBridgeTransport::kPairedIdKey).empty())
        HueBridgeTransport::PinBridgeAt(address);
    }
  }
  // Only when every listed bridge answered and none knows the user is it surely forgotten; a
  // bridge that is off may still be the one paired.
  if (!S().ipAddress && !addresses.empty() && refused == addresses.size()) ForgetUser();
}

engine::Task HueHubDiscovery::ReadAllHueDevices(ListCallback callback, OutcomeCallback outcome) {
  if (!S().cache->empty()) {
    if (callback) callback(true, S().cache);
    Report(outcome, ServiceOutcome::Success());
    co_return;
  }
  co_await SetCurrentIpAddress();
  if (StoredUserName().empty()) {
    if (callback) callback(false, S().cache);
    Report(outcome, NotPairedOutcome());
    co_return;
  }
  std::optional<std::string> reply;
  ServiceOutcome result;
  co_await BridgeGet("/lights", &reply, &result);
  if (!reply) {
    if (callback) callback(false, S().cache);
    Report(outcome, result);
    co_return;
  }
  const std::vector<HueError> errors = HueErrors(*reply);
  if (!errors.empty()) {
    if (HasError(errors, kUnauthorizedUser)) {
      ForgetUser();
      result = NotPairedOutcome();
    } else {
      result = ServiceOutcome::Failure(ServiceFailure::ServiceError,
                                       "the bridge said: " + errors.front().description);
    }
    if (callback) callback(false, S().cache);
    Report(outcome, result);
    co_return;
  }
  Json all;
  try {
    all = engine::ParseJson(*reply);
  } catch (const std::exception& e) {
    Logger::LogError(DeviceText::Format(
        "Error when parsing results from ReadAllHueDevices, result: {0}. Exception: {1}",
        {*reply, e.what()}));
  }
  if (!all.is_object()) {
    if (callback) callback(false, S().cache);
    Report(outcome, ServiceOutcome::Failure(ServiceFailure::ServiceError,
                                            "the bridge sent a light list that could not be read"));
    co_return;
  }
  // The collection is keyed by light id; ids after a gap (a removed light) are listed too. Ids
  // are taken in numeric order, at most kSafetyMax - 1 of them.
  std::vector<std::pair<long, std::string>> ids;
  for (const auto& [key, value] : all.items()) {
    if (key.empty() || key.size() > 9 ||
        !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    ids.emplace_back(std::stol(key), key);
  }
  std::sort(ids.begin(), ids.end());
  if (ids.size() > static_cast<size_t>(kSafetyMax - 1)) ids.resize(kSafetyMax - 1);
  auto newHueLightDevice = std::make_shared<LightList>();
  for (const auto& [number, id] : ids) {
    const Json& value = all[id];
    try {
      if (!value.is_object()) throw engine::JsonError("light " + id + " is not an object");
      HeuDevice light;
      FromJson(value, light);
      const std::string type = light.type.value_or("");
      newHueLightDevice->push_back(std::make_shared<HueLightDevice>(
          id, light.name.value_or(""), type, HueLightDevice::CapabilityForType(type)));
    } catch (const std::exception& e) {
      Logger::LogError(DeviceText::Format(
          "Error when parsing results from ReadAllHueDevices, result: {0}. Exception: {1}",
          {value.dump(), e.what()}));
    }
  }
  std::stable_sort(
      newHueLightDevice->begin(), newHueLightDevice->end(),
      [](const auto& a, const auto& b) { return DeviceText::Collate(a->Label(), b->Label()) > 0; });
  S().cache = newHueLightDevice;
  if (callback) callback(true, newHueLightDevice);
  Report(outcome, ServiceOutcome::Success());
}

engine::Task HueHubDiscovery::GetDeviceStatus(std::string deviceId,
                                              std::function<void(bool on, int bri)> onSuccess,
                                              OutcomeCallback outcome) {
  const double deadline = engine::Time::time() + kAddressWaitSeconds;
  co_await engine::WaitUntil{
      [deadline] { return S().ipAddress.has_value() || engine::Time::time() >= deadline; }};
  if (!S().ipAddress) {
    Report(outcome, StoredUserName().empty()
                        ? NotPairedOutcome()
                        : ServiceOutcome::Failure(ServiceFailure::NoBridgeAnswered,
                                                  "the paired Hue bridge was not found"));
    co_return;
  }
  // While the bridge's event stream is up, it tells every change: no need to ask.
  if (const auto pushed = HueEventStream::Light(deviceId)) {
    if (onSuccess) onSuccess(pushed->on, pushed->bri);
    Report(outcome, ServiceOutcome::Success());
    co_return;
  }
  std::optional<std::string> reply;
  ServiceOutcome result;
  co_await BridgeGet("/lights/" + DeviceText::EncodePathSegment(deviceId), &reply, &result,
                     S().confirming.LaneForRead(deviceId));
  if (!reply) {
    Report(outcome, result);
    co_return;
  }
  const std::vector<HueError> errors = HueErrors(*reply);
  if (HasError(errors, kUnauthorizedUser)) {
    ForgetUser();
    Report(outcome, NotPairedOutcome());
    co_return;
  }
  if (HasError(errors, kResourceNotAvailable)) {
    Report(outcome, ServiceOutcome::Failure(ServiceFailure::NotFound,
                                            "the bridge has no light " + deviceId));
    co_return;
  }
  Logger::Log(Logger::LogLevel::VERBOSE, "GetRequest Hue Light - result: " + *reply);
  std::optional<HeuDevice> light;
  try {
    light = engine::MapJson<HeuDevice>(*reply);
  } catch (const std::exception& e) {
    Logger::LogError(DeviceText::Format(
        "Error when parsing results from GetDeviceStatus, result: {0}. Exception: {1}",
        {*reply, e.what()}));
  }
  if (light && light->state) {
    HueEventStream::Remember(deviceId,
                             {light->state->on.value_or(false), light->state->bri.value_or(0)});
    if (onSuccess) onSuccess(light->state->on.value_or(false), light->state->bri.value_or(0));
    Report(outcome, ServiceOutcome::Success());
  } else {
    Report(outcome,
           ServiceOutcome::Failure(ServiceFailure::ServiceError,
                                   "the bridge sent a light state that could not be read"));
  }
}

engine::Task HueHubDiscovery::ExecuteCall(std::string deviceId, std::string postData,
                                          std::function<void(bool)> callback,
                                          OutcomeCallback outcome) {
  // Without a user there is nothing to ask ("http:///api//lights/..." would only fail
  // confusingly); right after a start the bridge may not be found yet, so a command finds it first.
  if (StoredUserName().empty()) {
    Logger::LogError("Hue command failed: " + NotPairedOutcome().reason);
    if (callback) callback(false);
    Report(outcome, NotPairedOutcome());
    co_return;
  }
  if (!S().ipAddress) co_await SetCurrentIpAddress();
  if (!S().ipAddress) {
    const ServiceOutcome missing = ServiceOutcome::Failure(ServiceFailure::NoBridgeAnswered,
                                                           "the paired Hue bridge was not found");
    Logger::LogError("Hue command failed: " + missing.reason);
    if (callback) callback(false);
    Report(outcome, missing);
    co_return;
  }
  bool ok = false;
  std::optional<std::string> reply;
  ServiceOutcome result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string address = S().ipAddress.value_or("");
    const std::string url = DeviceText::Format(
        ExecuteCommandURL, {HostPart(address), DeviceText::EncodePathSegment(StoredUserName()),
                            DeviceText::EncodePathSegment(deviceId)});
    co_await SendWithBody(
        "PUT", url, postData,
        [&](bool success, std::optional<std::string> body) {
          ok = success;
          reply = std::move(body);
        },
        [&result](const ServiceOutcome& o) { result = o; }, RequestPacer::Lane::Tap);
    if (ok || !IsTransportFailure(result) || address.empty() || attempt > 0) break;
    bool found = false;
    co_await FindBridgeAgain(&found);
    if (!found) break;
  }
  if (ok) {
    // The bridge answers 200 with a success or an error per attribute.
    const std::vector<HueError> errors = HueErrors(reply.value_or(""));
    if (HasError(errors, kUnauthorizedUser)) {
      ForgetUser();
      result = NotPairedOutcome();
    } else if (HasError(errors, kResourceNotAvailable)) {
      result =
          ServiceOutcome::Failure(ServiceFailure::NotFound, "the bridge has no light " + deviceId);
    } else if (!errors.empty()) {
      // Brightness cannot change on a light that is off; when the command switches it off that
      // is what was asked, and the light is off.
      const bool switchingOff = DeviceText::Contains(postData, "\"on\":false");
      const bool onlyNotModifiable =
          std::all_of(errors.begin(), errors.end(),
                      [](const HueError& e) { return e.type == kParameterNotModifiable; });
      if (!(switchingOff && onlyNotModifiable)) {
        result = ServiceOutcome::Failure(ServiceFailure::CommandRejected,
                                         "the bridge said: " + errors.front().description);
      }
    }
    ok = result.ok();
    if (!ok) Logger::LogError("Hue command failed: " + result.reason);
  }
  // Whatever the answer, the next read of this light shows the user what the tap did.
  S().confirming.CommandSent(deviceId);
  if (callback) callback(ok);
  Report(outcome, result);
}

}  // namespace havrelo

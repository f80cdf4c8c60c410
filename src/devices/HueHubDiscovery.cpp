#include "devices/HueHubDiscovery.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>

#include "devices/DeviceText.h"
#include "devices/HueLightDevice.h"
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
};
struct HubIPResponseList {
  std::optional<std::vector<HubIPResponse>> HubIPResponses;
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
}
void FromJson(const Json& j, HubIPResponseList& r) {
  r.HubIPResponses = Member<std::vector<HubIPResponse>>(j, "HubIPResponses");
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

struct State {
  std::vector<std::string> addresses;
  std::optional<std::string> ipAddress;
  std::shared_ptr<HueHubDiscovery::LightList> cache =
      std::make_shared<HueHubDiscovery::LightList>();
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

bool IsError(const std::string& text, const char* kind) {
  return DeviceText::Contains(text, "error") && DeviceText::Contains(text, kind);
}

// A pairing reply that fails to map may still carry a user name; it must not reach the log.
std::string MaskUserName(const std::string& text) {
  static const std::regex username("\"username\"\\s*:\\s*\"[^\"]*\"");
  return std::regex_replace(text, username, "\"username\":\"***\"");
}

engine::Task SendWithBody(std::string method, std::string uri, std::string postData,
                          std::function<void(bool, std::optional<std::string>)> callback) {
  engine::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(uri);
  request.headers.emplace_back("Content-Type", kJsonContentType);
  request.body = std::move(postData);
  const engine::HttpResponse response = co_await engine::HttpClient::Get().Send(std::move(request));
  switch (response.result) {
    case engine::HttpResult::Success:
      if (callback) callback(true, response.body);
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

void HueHubDiscovery::ResetRuntimeState() {
  S().addresses.clear();
  S().ipAddress.reset();
  S().cache = std::make_shared<LightList>();
}

void HueHubDiscovery::DestroyRuntimeCacheForHue() { S().cache->clear(); }

engine::Task HueHubDiscovery::GetRequest(std::string uri,
                                         std::function<void(const std::string&)> callback) {
  engine::HttpRequest request;
  request.url = std::move(uri);
  const engine::HttpResponse response = co_await engine::HttpClient::Get().Send(std::move(request));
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
}

engine::Task HueHubDiscovery::PostRequest(
    std::string uri, std::string postData,
    std::function<void(bool, std::optional<std::string>)> callback) {
  co_await SendWithBody("POST", std::move(uri), std::move(postData), std::move(callback));
}

engine::Task HueHubDiscovery::PutRequest(
    std::string uri, std::string postData,
    std::function<void(bool, std::optional<std::string>)> callback) {
  co_await SendWithBody("PUT", std::move(uri), std::move(postData), std::move(callback));
}

engine::Task HueHubDiscovery::DiscoverHueHub(std::function<void(bool)> callback) {
  const std::string endpoint = HueDiscoveryEndpoint();
  std::optional<std::string> reply;
  co_await GetRequest(endpoint, [&reply](const std::string& text) { reply = text; });
  if (!reply) co_return;
  S().addresses.clear();
  bool found = false;
  try {
    const std::string wrapped = "{\"HubIPResponses\": " + *reply + "}";
    const std::optional<HubIPResponseList> list = engine::MapJson<HubIPResponseList>(wrapped);
    if (list && list->HubIPResponses) {
      for (const HubIPResponse& hub : *list->HubIPResponses) {
        S().addresses.push_back(hub.internalipaddress.value_or(""));
      }
    }
    found = !S().addresses.empty();
  } catch (const std::exception& e) {
    Logger::LogError(DeviceText::Format(kParseError, {endpoint, *reply, e.what()}));
    if (callback) callback(false);
    co_return;
  }
  Logger::Log(Logger::LogLevel::DEBUG, found ? "Hue bridge found" : "Hue bridge not found");
  if (callback) callback(found);
}

engine::Task HueHubDiscovery::ConnectToHub(std::function<void(bool)> callback) {
  // A discovery may refill the shared list meanwhile; this walk keeps to the list it started with.
  const std::vector<std::string> addresses = S().addresses;
  for (const std::string& address : addresses) {
    bool ok = false;
    std::optional<std::string> text;
    co_await PostRequest(GetHueHubURL(address), kPairingBody,
                         [&](bool success, std::optional<std::string> body) {
                           ok = success;
                           text = std::move(body);
                         });
    engine::HostLog::Info("Hue pairing reply from " + address +
                          ", success: " + (ok ? "True" : "False"));
    if (!ok) continue;
    const std::string reply = text.value_or("");
    if (IsError(reply, "unauthorized user")) {
      if (callback) callback(false);
      continue;
    }
    std::string stripped;
    std::remove_copy_if(reply.begin(), reply.end(), std::back_inserter(stripped),
                        [](char c) { return c == '[' || c == ']'; });
    std::optional<std::string> username;
    try {
      const auto response = engine::MapJson<HueHubUsernameResponse>(stripped);
      if (response && response->success && response->success->username &&
          !response->success->username->empty()) {
        username = response->success->username;
      }
    } catch (const std::exception& e) {
      Logger::LogError(DeviceText::Format(kParseError, {address, MaskUserName(reply), e.what()}));
      if (callback) callback(false);
      continue;
    }
    if (!username) continue;
    S().ipAddress = address;
    engine::CredentialStore::Get().SetString(HueHubUserName, *username);
    engine::HostLog::Info("Hue pairing succeeded with " + address);
    if (callback) callback(true);
  }
}

engine::Task HueHubDiscovery::SetCurrentIpAddress() {
  if (S().ipAddress || StoredUserName().empty()) co_return;
  co_await DiscoverHueHub(nullptr);
  const std::vector<std::string> addresses = S().addresses;
  for (const std::string& address : addresses) {
    if (S().ipAddress) break;
    std::optional<std::string> reply;
    co_await GetRequest(GetHueHubLightsURL(address, StoredUserName(), "1"),
                        [&reply](const std::string& text) { reply = text; });
    if (reply && !IsError(*reply, "unauthorized user")) S().ipAddress = address;
  }
}

engine::Task HueHubDiscovery::ReadAllHueDevices(ListCallback callback) {
  if (!S().cache->empty()) {
    if (callback) callback(true, S().cache);
    co_return;
  }
  co_await SetCurrentIpAddress();
  auto newHueLightDevice = std::make_shared<LightList>();
  int idCounter = 1;
  bool foundAllDevices = false;
  while (!foundAllDevices && idCounter < kSafetyMax) {
    std::optional<std::string> reply;
    const std::string id = std::to_string(idCounter);
    co_await GetRequest(GetHueHubLightsURL(S().ipAddress.value_or(""), StoredUserName(), id),
                        [&reply](const std::string& text) { reply = text; });
    if (reply) {
      if (IsError(*reply, "not available")) {
        foundAllDevices = true;
      } else {
        try {
          const std::optional<HeuDevice> light = engine::MapJson<HeuDevice>(*reply);
          if (light) {
            const std::string type = light->type.value_or("");
            newHueLightDevice->push_back(std::make_shared<HueLightDevice>(
                id, light->name.value_or(""), type, HueLightDevice::CapabilityForType(type)));
          }
        } catch (const std::exception& e) {
          Logger::LogError(DeviceText::Format(
              "Error when parsing results from ReadAllHueDevices, result: {0}. Exception: {1}",
              {*reply, e.what()}));
        }
      }
    }
    ++idCounter;
  }
  std::stable_sort(
      newHueLightDevice->begin(), newHueLightDevice->end(),
      [](const auto& a, const auto& b) { return DeviceText::Collate(a->Label(), b->Label()) > 0; });
  S().cache = newHueLightDevice;
  if (callback) callback(true, newHueLightDevice);
}

engine::Task HueHubDiscovery::GetDeviceStatus(std::string deviceId,
                                              std::function<void(bool on, int bri)> onSuccess) {
  const double deadline = engine::Time::time() + kAddressWaitSeconds;
  co_await engine::WaitUntil{
      [deadline] { return S().ipAddress.has_value() || engine::Time::time() >= deadline; }};
  if (!S().ipAddress) co_return;
  std::optional<std::string> reply;
  co_await GetRequest(GetHueHubLightsURL(*S().ipAddress, StoredUserName(), deviceId),
                      [&reply](const std::string& text) { reply = text; });
  if (!reply || IsError(*reply, "not available")) co_return;
  Logger::Log(Logger::LogLevel::VERBOSE, "GetRequest Hue Light - result: " + *reply);
  std::optional<HeuDevice> light;
  try {
    light = engine::MapJson<HeuDevice>(*reply);
  } catch (const std::exception& e) {
    Logger::LogError(DeviceText::Format(
        "Error when parsing results from GetDeviceStatus, result: {0}. Exception: {1}",
        {*reply, e.what()}));
    co_return;
  }
  if (light && light->state && onSuccess) {
    onSuccess(light->state->on.value_or(false), light->state->bri.value_or(0));
  }
}

engine::Task HueHubDiscovery::ExecuteCall(std::string deviceId, std::string postData,
                                          std::function<void(bool)> callback) {
  const std::string url =
      DeviceText::Format(ExecuteCommandURL, {HostPart(S().ipAddress.value_or("")),
                                             DeviceText::EncodePathSegment(StoredUserName()),
                                             DeviceText::EncodePathSegment(deviceId)});
  bool ok = false;
  co_await PutRequest(url, std::move(postData),
                      [&ok](bool success, const std::optional<std::string>&) { ok = success; });
  if (callback) callback(ok);
}

}  // namespace havrelo

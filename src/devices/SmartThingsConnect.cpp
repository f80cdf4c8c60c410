#include "devices/SmartThingsConnect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "devices/ConfirmingReads.h"
#include "devices/DeviceText.h"
#include "devices/ServiceRequest.h"
#include "devices/SmartThingDevice.h"
#include "diagnostics/Logger.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/platform/http/HttpClient.h"
#include "engine/platform/http/JsonMapper.h"

namespace havrelo {
namespace {

using engine::Json;
using engine::Member;

// Records of the device list.
struct Capabilities {
  std::optional<std::string> id;
};
struct Components {
  std::optional<std::string> id;
  std::optional<std::vector<Capabilities>> capabilities;
};
struct STDevice {
  std::optional<std::string> deviceId, label, name, roomId, locationId;
  std::optional<std::vector<Components>> components;
};
struct Link {
  std::optional<std::string> href;
};
struct Links {
  std::optional<Link> next;
};
struct DevicesWrapper {
  std::optional<std::vector<STDevice>> items;
  std::optional<Links> _links;
};

void FromJson(const Json& j, Capabilities& r) { r.id = Member<std::string>(j, "id"); }
void FromJson(const Json& j, Components& r) {
  r.id = Member<std::string>(j, "id");
  r.capabilities = Member<std::vector<Capabilities>>(j, "capabilities");
}
void FromJson(const Json& j, STDevice& r) {
  r.deviceId = Member<std::string>(j, "deviceId");
  r.label = Member<std::string>(j, "label");
  r.name = Member<std::string>(j, "name");
  r.roomId = Member<std::string>(j, "roomId");
  r.locationId = Member<std::string>(j, "locationId");
  r.components = Member<std::vector<Components>>(j, "components");
}
void FromJson(const Json& j, Link& r) { r.href = Member<std::string>(j, "href"); }
void FromJson(const Json& j, Links& r) { r.next = Member<Link>(j, "next"); }
void FromJson(const Json& j, DevicesWrapper& r) {
  r.items = Member<std::vector<STDevice>>(j, "items");
  r._links = Member<Links>(j, "_links");
}

// Records of the device status. The service's "switch" members fill the fields named switchTemp.
struct SwitchTempValue {
  std::optional<std::string> value;
};
struct SwitchTemp {
  std::optional<SwitchTempValue> switchTemp;
};
struct Level {
  std::optional<int32_t> value;
};
struct SwitchLevel {
  std::optional<Level> level;
};
struct WindowShadeValue {
  std::optional<std::string> value;
};
struct SupportedWindowShadeCommands {
  std::optional<std::vector<std::string>> value;
};
struct WindowShade {
  std::optional<WindowShadeValue> windowShade;
  std::optional<SupportedWindowShadeCommands> supportedWindowShadeCommands;
};
struct ShadeLevel {
  std::optional<Level> shadeLevel;
};
struct MainComponents {
  std::optional<std::string> light;
  std::optional<SwitchLevel> switchLevel;
  std::optional<ShadeLevel> windowShadeLevel;
  std::optional<SwitchTemp> switchTemp;
  std::optional<WindowShade> windowShade;
};
struct MainComponent {
  std::optional<MainComponents> main;
};
struct DeviceStatus {
  std::optional<MainComponent> components;
};

void FromJson(const Json& j, SwitchTempValue& r) { r.value = Member<std::string>(j, "value"); }
void FromJson(const Json& j, SwitchTemp& r) { r.switchTemp = Member<SwitchTempValue>(j, "switch"); }
void FromJson(const Json& j, Level& r) { r.value = Member<int32_t>(j, "value"); }
void FromJson(const Json& j, SwitchLevel& r) { r.level = Member<Level>(j, "level"); }
void FromJson(const Json& j, ShadeLevel& r) { r.shadeLevel = Member<Level>(j, "shadeLevel"); }
void FromJson(const Json& j, WindowShadeValue& r) { r.value = Member<std::string>(j, "value"); }
void FromJson(const Json& j, SupportedWindowShadeCommands& r) {
  r.value = Member<std::vector<std::string>>(j, "value");
}
void FromJson(const Json& j, WindowShade& r) {
  r.windowShade = Member<WindowShadeValue>(j, "windowShade");
  r.supportedWindowShadeCommands =
      Member<SupportedWindowShadeCommands>(j, "supportedWindowShadeCommands");
}
void FromJson(const Json& j, MainComponents& r) {
  r.light = Member<std::string>(j, "light");
  r.switchLevel = Member<SwitchLevel>(j, "switchLevel");
  r.windowShadeLevel = Member<ShadeLevel>(j, "windowShadeLevel");
  r.switchTemp = Member<SwitchTemp>(j, "switch");
  r.windowShade = Member<WindowShade>(j, "windowShade");
}
void FromJson(const Json& j, MainComponent& r) { r.main = Member<MainComponents>(j, "main"); }
void FromJson(const Json& j, DeviceStatus& r) {
  r.components = Member<MainComponent>(j, "components");
}

constexpr const char* kParseError =
    "Error when parsing results from {0}, result: {1}. Exception: {2}";
constexpr const char* kJsonContentType = "application/json;charset=utf-8";
// Far more than any account holds; a service that keeps linking pages is cut off here.
constexpr int kMaxPages = 100;

RequestPolicy Policy(RequestPacer::Lane lane = RequestPacer::Lane::Background) {
  RequestPolicy policy;
  policy.lane = lane;
  policy.pacing.maxInFlight = SmartThingsConnect::kMaxInFlight;
  policy.timeoutMs = SmartThingsConnect::kRequestTimeoutMs;
  return policy;
}

std::string StoredToken() {
  return engine::CredentialStore::Get().GetString(SmartThingsConnect::STAccessToken);
}

std::string UrlFor(const std::string& pattern, const std::string& deviceId) {
  std::string url = pattern;
  const size_t pos = url.find("{0}");
  if (pos != std::string::npos) url.replace(pos, 3, DeviceText::EncodePathSegment(deviceId));
  return url;
}

ConfirmingReads& Confirming() {
  static ConfirmingReads reads;
  return reads;
}

std::shared_ptr<SmartThingsConnect::DeviceList>& Cache() {
  static auto cache = std::make_shared<SmartThingsConnect::DeviceList>();
  return cache;
}

// The service's own words from an error reply ({"error": {"message": ...}}), when it has them.
std::string ServiceMessage(const std::string& body) {
  try {
    const Json j = engine::ParseJson(body);
    if (j.is_object() && j.contains("error") && j["error"].is_object()) {
      const Json& e = j["error"];
      std::string message = e.value("message", "");
      if (e.contains("details") && e["details"].is_array()) {
        for (const Json& d : e["details"]) {
          if (d.is_object() && d.contains("message") && d["message"].is_string())
            message += (message.empty() ? "" : ": ") + d["message"].get<std::string>();
        }
      }
      if (message.size() > 200) message.resize(200);
      return message;
    }
  } catch (const std::exception&) {
  }
  return {};
}

ServiceOutcome StatusOutcome(const engine::HttpResponse& r) {
  std::string said = ServiceMessage(r.body);
  said = said.empty() ? "" : ": " + said;
  const std::string code = " (HTTP " + std::to_string(r.statusCode) + ")";
  switch (r.statusCode) {
    case 401:
      return ServiceOutcome::Failure(ServiceFailure::TokenRejected,
                                     "SmartThings rejected the token" + said + code);
    case 403:
      return ServiceOutcome::Failure(ServiceFailure::NotPermitted,
                                     "the token may not do this" + said + code);
    case 404:
      return ServiceOutcome::Failure(ServiceFailure::NotFound,
                                     "SmartThings has no such device" + said + code);
    case 409:
      return ServiceOutcome::Failure(ServiceFailure::Conflict,
                                     "the device cannot take this command now" + said + code);
    case 422:
      return ServiceOutcome::Failure(ServiceFailure::CommandRejected,
                                     "SmartThings refused the command" + said + code);
    case 429: {
      const int wait = static_cast<int>(std::ceil(ServiceRequest::RetryAfterSeconds(r, 1)));
      return ServiceOutcome::RateLimited(
          "SmartThings is limiting requests; try again in " + std::to_string(wait) + " s" + code,
          wait);
    }
    default:
      return ServiceOutcome::Failure(ServiceFailure::ServiceError,
                                     "SmartThings answered " + r.error + said);
  }
}

ServiceOutcome OutcomeOf(const engine::HttpResponse& r) {
  switch (r.result) {
    case engine::HttpResult::Success:
      return ServiceOutcome::Success();
    case engine::HttpResult::ProtocolError:
      return StatusOutcome(r);
    default:
      return ServiceRequest::TransportOutcome(r, "SmartThings");
  }
}

void Report(const OutcomeCallback& outcome, const ServiceOutcome& o) {
  if (outcome) outcome(o);
}

// Devices of one page with a capability the app can operate, in page order.
void AppendDevices(const DevicesWrapper& wrapper, SmartThingsConnect::DeviceList& devices) {
  for (const STDevice& d : *wrapper.items) {
    if (!d.components || d.components->empty()) continue;
    const Components& first = d.components->front();
    Capability capability = Capability::None;
    if (first.capabilities) {
      for (const Capabilities& c : *first.capabilities) {
        const std::string id = c.id.value_or("");
        if (DeviceText::EqualsIgnoreCase(id, "switch")) capability |= Capability::Switch;
        if (DeviceText::EqualsIgnoreCase(id, "switchLevel")) capability |= Capability::SwitchLevel;
        if (DeviceText::EqualsIgnoreCase(id, "windowShade")) capability |= Capability::WindowShade;
        if (DeviceText::EqualsIgnoreCase(id, "windowShadeLevel"))
          capability |= Capability::WindowShadeLevel;
      }
    }
    if (capability == Capability::None) continue;
    devices.push_back(std::make_shared<SmartThingDevice>(
        d.deviceId.value_or(""), d.label.value_or(""), first.id.value_or(""), capability));
  }
}

// The next page's address, when the reply links one on the configured API host; a link elsewhere
// would carry the token to another host.
std::optional<std::string> NextPage(const DevicesWrapper& wrapper, const std::string& apiBase) {
  if (!wrapper._links || !wrapper._links->next || !wrapper._links->next->href) return std::nullopt;
  const std::string& href = *wrapper._links->next->href;
  if (href.empty()) return std::nullopt;
  if (href.rfind(apiBase + "/", 0) != 0) {
    Logger::LogError("ReadAllSTDevices - next page is not on " + apiBase + ", list ends here");
    return std::nullopt;
  }
  return href;
}

}  // namespace

std::string SmartThingsConnect::ApiBase() {
  std::string base;
  if (const char* env = std::getenv(kApiBaseEnvironment); env != nullptr && *env != '\0') {
    base = env;
  } else {
    base = engine::Preferences::Get().GetString(kApiBasePreference, kDefaultApiBase);
    if (base.empty()) base = kDefaultApiBase;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string SmartThingsConnect::GetAllDevicesURL() { return ApiBase() + "/v1/devices"; }
std::string SmartThingsConnect::ExecuteCommandURL() {
  return ApiBase() + "/v1/devices/{0}/commands";
}
std::string SmartThingsConnect::GetDeviceStatusURL() {
  return ApiBase() + "/v1/devices/{0}/status";
}

std::shared_ptr<SmartThingsConnect::DeviceList> SmartThingsConnect::CachedDevices() {
  return Cache();
}

void SmartThingsConnect::DestroyRuntimeCacheForST() { Cache()->clear(); }

engine::Task SmartThingsConnect::GetRequest(std::string accessToken, std::string uri,
                                            std::function<void(const std::string&)> callback,
                                            OutcomeCallback outcome) {
  co_await SendGet(std::move(accessToken), std::move(uri), RequestPacer::Lane::Background,
                   std::move(callback), std::move(outcome));
}

engine::Task SmartThingsConnect::SendGet(std::string accessToken, std::string uri,
                                         RequestPacer::Lane lane,
                                         std::function<void(const std::string&)> callback,
                                         OutcomeCallback outcome) {
  Logger::Log(Logger::LogLevel::VERBOSE, "GetRequest, uri: " + uri);
  engine::HttpRequest request;
  request.url = uri;
  request.headers.emplace_back("Authorization", "Bearer " + accessToken);
  engine::HttpResponse response;
  co_await ServiceRequest::Send(std::move(request), Policy(lane), &response);
  switch (response.result) {
    case engine::HttpResult::Success:
      if (callback) callback(response.body);
      break;
    case engine::HttpResult::ProtocolError:
      Logger::LogError("HTTP Error: " + response.error + ", uri: " + uri);
      break;
    default:
      Logger::LogError("Error: " + response.error);
      break;
  }
  Report(outcome, OutcomeOf(response));
}

engine::Task SmartThingsConnect::PostRequest(std::string accessToken, std::string uri,
                                             std::string postData,
                                             std::function<void(bool)> callback,
                                             OutcomeCallback outcome) {
  co_await SendPost(std::move(accessToken), std::move(uri), std::move(postData),
                    RequestPacer::Lane::Background, std::move(callback), std::move(outcome));
}

engine::Task SmartThingsConnect::SendPost(std::string accessToken, std::string uri,
                                          std::string postData, RequestPacer::Lane lane,
                                          std::function<void(bool)> callback,
                                          OutcomeCallback outcome) {
  engine::HttpRequest request;
  request.method = "POST";
  request.url = uri;
  request.headers.emplace_back("Authorization", "Bearer " + accessToken);
  request.headers.emplace_back("Content-Type", kJsonContentType);
  request.body = std::move(postData);
  engine::HttpResponse response;
  co_await ServiceRequest::Send(std::move(request), Policy(lane), &response);
  ServiceOutcome result = OutcomeOf(response);
  switch (response.result) {
    case engine::HttpResult::Success: {
      // The reply lists each command's fate; one the service marks FAILED did not happen.
      try {
        const Json j = engine::ParseJson(response.body);
        if (j.is_object() && j.contains("results") && j["results"].is_array()) {
          for (const Json& r : j["results"]) {
            if (r.is_object() && r.value("status", "") == "FAILED")
              result = ServiceOutcome::Failure(ServiceFailure::CommandRejected,
                                               "SmartThings reports the command as failed");
          }
        }
      } catch (const std::exception&) {
        // Bodies are not required on success.
      }
      if (!result.ok()) Logger::LogError("Command failed: " + result.reason);
      break;
    }
    case engine::HttpResult::ProtocolError:
      Logger::LogError(DeviceText::Format("HTTP Error: {0}, {1}",
                                          {response.error, std::to_string(response.statusCode)}));
      break;
    default:
      Logger::LogError("Error: " + response.error);
      break;
  }
  if (callback) callback(result.ok());
  Report(outcome, result);
}

engine::Task SmartThingsConnect::TestSTConnection(std::string accessToken,
                                                  std::function<void(bool)> callback,
                                                  OutcomeCallback outcome) {
  std::optional<std::string> body;
  ServiceOutcome result;
  co_await GetRequest(
      std::move(accessToken), GetAllDevicesURL(), [&body](const std::string& text) { body = text; },
      [&result](const ServiceOutcome& o) { result = o; });
  if (body) {
    if (body->empty())
      result =
          ServiceOutcome::Failure(ServiceFailure::ServiceError, "SmartThings sent an empty reply");
    if (callback) callback(!body->empty());
  }
  Report(outcome, result);
}

engine::Task SmartThingsConnect::ReadAllSTDevices(std::string accessToken, ListCallback callback,
                                                  OutcomeCallback outcome) {
  if (!Cache()->empty()) {
    if (callback) callback(true, Cache());
    Report(outcome, ServiceOutcome::Success());
    co_return;
  }
  const std::string apiBase = ApiBase();
  const std::string url = GetAllDevicesURL();
  auto devices = std::make_shared<DeviceList>();
  std::optional<std::string> page = url;
  std::vector<std::string> visited;
  while (page) {
    if (static_cast<int>(visited.size()) >= kMaxPages ||
        std::find(visited.begin(), visited.end(), *page) != visited.end()) {
      Logger::LogError("ReadAllSTDevices - the service keeps linking pages, list ends after " +
                       std::to_string(visited.size()));
      break;
    }
    visited.push_back(*page);
    std::optional<std::string> body;
    ServiceOutcome result;
    co_await GetRequest(
        accessToken, *page, [&body](const std::string& text) { body = text; },
        [&result](const ServiceOutcome& o) { result = o; });
    if (!body) {
      Report(outcome, result);
      co_return;
    }
    page.reset();
    try {
      const std::optional<DevicesWrapper> wrapper = engine::MapJson<DevicesWrapper>(*body);
      if (!wrapper || !wrapper->items) {
        Logger::Log(Logger::LogLevel::VERBOSE,
                    std::string("ReadAllSTDevices -  ") +
                        (!wrapper ? "no devicesWrapper" : "devices list is empty") +
                        ", result: " + *body);
        devices.reset();
      } else {
        AppendDevices(*wrapper, *devices);
        page = NextPage(*wrapper, apiBase);
      }
    } catch (const std::exception& e) {
      Logger::LogError(DeviceText::Format(kParseError, {url, *body, e.what()}));
      devices.reset();
    }
    if (!devices) {
      if (callback) callback(false, nullptr);
      Report(outcome,
             ServiceOutcome::Failure(ServiceFailure::ServiceError,
                                     "SmartThings sent a device list that could not be read"));
      co_return;
    }
  }
  std::stable_sort(devices->begin(), devices->end(), [](const auto& a, const auto& b) {
    return DeviceText::Collate(a->Label(), b->Label()) > 0;
  });
  Cache() = devices;
  if (callback) callback(true, devices);
  Report(outcome, ServiceOutcome::Success());
}

engine::Task SmartThingsConnect::GetDeviceStatus(std::string deviceId, StatusCallback callback,
                                                 OutcomeCallback outcome) {
  const std::string pattern = GetDeviceStatusURL();
  std::optional<std::string> body;
  ServiceOutcome result;
  co_await SendGet(
      StoredToken(), UrlFor(pattern, deviceId), Confirming().LaneForRead(deviceId),
      [&body](const std::string& text) { body = text; },
      [&result](const ServiceOutcome& o) { result = o; });
  if (!body) {
    Report(outcome, result);
    co_return;
  }
  const ServiceOutcome unreadable = ServiceOutcome::Failure(
      ServiceFailure::ServiceError, "SmartThings sent a device status that could not be read");
  std::optional<DeviceStatus> status;
  try {
    status = engine::MapJson<DeviceStatus>(*body);
  } catch (const std::exception& e) {
    Logger::LogError(DeviceText::Format(kParseError, {pattern, *body, e.what()}));
    Report(outcome, unreadable);
    co_return;
  }
  if (!status || !status->components || !status->components->main) {
    Logger::Log(Logger::LogLevel::DEBUG,
                "GetDeviceStatus - deviceStatus or commponents might be null. results: " + *body);
    Report(outcome, unreadable);
    co_return;
  }
  const MainComponents& main = *status->components->main;
  std::optional<std::string> switchValue;
  if (main.switchTemp && main.switchTemp->switchTemp)
    switchValue = main.switchTemp->switchTemp->value;
  int level = -1;
  if (main.switchLevel && main.switchLevel->level)
    level = main.switchLevel->level->value.value_or(0);
  else if (main.windowShadeLevel && main.windowShadeLevel->shadeLevel)
    level = main.windowShadeLevel->shadeLevel->value.value_or(0);
  std::optional<std::string> windowShade;
  if (main.windowShade && main.windowShade->windowShade)
    windowShade = main.windowShade->windowShade->value;
  if (callback) callback(std::move(switchValue), level, std::move(windowShade));
  Report(outcome, ServiceOutcome::Success());
}

engine::Task SmartThingsConnect::ExecuteCall(std::string deviceId, std::string postData,
                                             std::function<void(bool)> callback,
                                             OutcomeCallback outcome) {
  // The next read of the device confirms the command, whatever the answer.
  Confirming().CommandSent(deviceId);
  co_await SendPost(StoredToken(), UrlFor(ExecuteCommandURL(), deviceId), std::move(postData),
                    RequestPacer::Lane::Tap, std::move(callback), std::move(outcome));
}

}  // namespace havrelo

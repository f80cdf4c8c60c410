#include "devices/SmartThingsConnect.h"

#include <algorithm>
#include <cstdlib>

#include "devices/DeviceText.h"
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
struct DevicesWrapper {
  std::optional<std::vector<STDevice>> items;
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
void FromJson(const Json& j, DevicesWrapper& r) {
  r.items = Member<std::vector<STDevice>>(j, "items");
}

// Records of the device status, after "switch" has become "switchTemp".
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
struct MainComponents {
  std::optional<std::string> light;
  std::optional<SwitchLevel> switchLevel;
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
void FromJson(const Json& j, SwitchTemp& r) {
  r.switchTemp = Member<SwitchTempValue>(j, "switchTemp");
}
void FromJson(const Json& j, Level& r) { r.value = Member<int32_t>(j, "value"); }
void FromJson(const Json& j, SwitchLevel& r) { r.level = Member<Level>(j, "level"); }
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
  r.switchTemp = Member<SwitchTemp>(j, "switchTemp");
  r.windowShade = Member<WindowShade>(j, "windowShade");
}
void FromJson(const Json& j, MainComponent& r) { r.main = Member<MainComponents>(j, "main"); }
void FromJson(const Json& j, DeviceStatus& r) {
  r.components = Member<MainComponent>(j, "components");
}

constexpr const char* kParseError =
    "Error when parsing results from {0}, result: {1}. Exception: {2}";
constexpr const char* kJsonContentType = "application/json;charset=utf-8";

std::string StoredToken() {
  return engine::CredentialStore::Get().GetString(SmartThingsConnect::STAccessToken);
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

std::string UrlFor(const std::string& pattern, const std::string& deviceId) {
  return ReplaceAll(pattern, "{0}", DeviceText::EncodePathSegment(deviceId));
}

std::shared_ptr<SmartThingsConnect::DeviceList>& Cache() {
  static auto cache = std::make_shared<SmartThingsConnect::DeviceList>();
  return cache;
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
                                            std::function<void(const std::string&)> callback) {
  Logger::Log(Logger::LogLevel::VERBOSE, "GetRequest, uri: " + uri);
  engine::HttpRequest request;
  request.url = uri;
  request.headers.emplace_back("Authorization", "Bearer " + accessToken);
  const engine::HttpResponse response = co_await engine::HttpClient::Get().Send(std::move(request));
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
}

engine::Task SmartThingsConnect::PostRequest(std::string accessToken, std::string uri,
                                             std::string postData,
                                             std::function<void(bool)> callback) {
  engine::HttpRequest request;
  request.method = "POST";
  request.url = uri;
  request.headers.emplace_back("Authorization", "Bearer " + accessToken);
  request.headers.emplace_back("Content-Type", kJsonContentType);
  request.body = std::move(postData);
  const engine::HttpResponse response = co_await engine::HttpClient::Get().Send(std::move(request));
  bool ok = false;
  switch (response.result) {
    case engine::HttpResult::Success:
      ok = true;
      break;
    case engine::HttpResult::ProtocolError:
      Logger::LogError(DeviceText::Format("HTTP Error: {0}, {1}",
                                          {response.error, std::to_string(response.statusCode)}));
      break;
    default:
      Logger::LogError("Error: " + response.error);
      break;
  }
  if (callback) callback(ok);
}

engine::Task SmartThingsConnect::TestSTConnection(std::string accessToken,
                                                  std::function<void(bool)> callback) {
  std::optional<std::string> body;
  co_await GetRequest(std::move(accessToken), GetAllDevicesURL(),
                      [&body](const std::string& text) { body = text; });
  if (body && callback) callback(!body->empty());
}

engine::Task SmartThingsConnect::ReadAllSTDevices(std::string accessToken, ListCallback callback) {
  if (!Cache()->empty()) {
    if (callback) callback(true, Cache());
    co_return;
  }
  const std::string url = GetAllDevicesURL();
  std::optional<std::string> body;
  co_await GetRequest(std::move(accessToken), url,
                      [&body](const std::string& text) { body = text; });
  if (!body) co_return;

  std::shared_ptr<DeviceList> devices;
  try {
    const std::optional<DevicesWrapper> wrapper = engine::MapJson<DevicesWrapper>(*body);
    if (!wrapper || !wrapper->items) {
      Logger::Log(Logger::LogLevel::VERBOSE,
                  std::string("ReadAllSTDevices -  ") +
                      (!wrapper ? "no devicesWrapper" : "devices list is empty") +
                      ", result: " + *body);
    } else {
      devices = std::make_shared<DeviceList>();
      for (const STDevice& d : *wrapper->items) {
        if (!d.components || d.components->empty()) continue;
        const Components& first = d.components->front();
        Capability capability = Capability::None;
        if (first.capabilities) {
          for (const Capabilities& c : *first.capabilities) {
            const std::string id = c.id.value_or("");
            if (DeviceText::EqualsIgnoreCase(id, "switch")) capability |= Capability::Switch;
            if (DeviceText::EqualsIgnoreCase(id, "switchLevel"))
              capability |= Capability::SwitchLevel;
            if (DeviceText::EqualsIgnoreCase(id, "windowShade"))
              capability |= Capability::WindowShade;
            if (DeviceText::EqualsIgnoreCase(id, "windowShadeLevel"))
              capability |= Capability::WindowShadeLevel;
          }
        }
        if (capability == Capability::None) continue;
        devices->push_back(std::make_shared<SmartThingDevice>(
            d.deviceId.value_or(""), d.label.value_or(""), first.id.value_or(""), capability));
      }
      std::stable_sort(devices->begin(), devices->end(), [](const auto& a, const auto& b) {
        return DeviceText::Collate(a->Label(), b->Label()) > 0;
      });
    }
  } catch (const std::exception& e) {
    Logger::LogError(DeviceText::Format(kParseError, {url, *body, e.what()}));
    devices.reset();
  }
  if (!devices) {
    if (callback) callback(false, nullptr);
    co_return;
  }
  Cache() = devices;
  if (callback) callback(true, devices);
}

engine::Task SmartThingsConnect::GetDeviceStatus(std::string deviceId, StatusCallback callback) {
  const std::string pattern = GetDeviceStatusURL();
  std::optional<std::string> body;
  co_await GetRequest(StoredToken(), UrlFor(pattern, deviceId),
                      [&body](const std::string& text) { body = text; });
  if (!body) co_return;
  const std::string text = ReplaceAll(*body, "\"switch\"", "\"switchTemp\"");
  std::optional<DeviceStatus> status;
  try {
    status = engine::MapJson<DeviceStatus>(text);
  } catch (const std::exception& e) {
    Logger::LogError(DeviceText::Format(kParseError, {pattern, text, e.what()}));
    co_return;
  }
  if (!status || !status->components || !status->components->main) {
    Logger::Log(Logger::LogLevel::DEBUG,
                "GetDeviceStatus - deviceStatus or commponents might be null. results: " + text);
    co_return;
  }
  const MainComponents& main = *status->components->main;
  std::optional<std::string> switchValue;
  if (main.switchTemp && main.switchTemp->switchTemp)
    switchValue = main.switchTemp->switchTemp->value;
  int level = -1;
  if (main.switchLevel && main.switchLevel->level)
    level = main.switchLevel->level->value.value_or(0);
  std::optional<std::string> windowShade;
  if (main.windowShade && main.windowShade->windowShade)
    windowShade = main.windowShade->windowShade->value;
  if (callback) callback(std::move(switchValue), level, std::move(windowShade));
}

engine::Task SmartThingsConnect::ExecuteCall(std::string deviceId, std::string postData,
                                             std::function<void(bool)> callback) {
  co_await PostRequest(StoredToken(), UrlFor(ExecuteCommandURL(), deviceId), std::move(postData),
                       std::move(callback));
}

}  // namespace havrelo

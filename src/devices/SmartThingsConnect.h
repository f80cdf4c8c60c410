#pragma once
// The SmartThings REST client: connection test, device list, device status and commands, with a
// bearer token. All static; the device list is cached for the process. The API base is
// configuration: HAVRELO_SMARTTHINGS_API_BASE, else the preference "SmartThingsApiBase", else the
// public service. Frame thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Task.h"

namespace havrelo {

class SmartThingDevice;

class SmartThingsConnect {
 public:
  // Credential-store key of the personal access token.
  static constexpr const char* STAccessToken = "STAccessToken";
  static constexpr const char* kDefaultApiBase = "https://api.smartthings.com";
  static constexpr const char* kApiBaseEnvironment = "HAVRELO_SMARTTHINGS_API_BASE";
  static constexpr const char* kApiBasePreference = "SmartThingsApiBase";

  using DeviceList = std::vector<std::shared_ptr<SmartThingDevice>>;
  using ListCallback = std::function<void(bool success, std::shared_ptr<DeviceList> devices)>;
  using StatusCallback = std::function<void(std::optional<std::string> switchValue, int level,
                                            std::optional<std::string> windowShade)>;

  static std::string ApiBase();
  static std::string GetAllDevicesURL();
  // "{0}" stands for the device id.
  static std::string ExecuteCommandURL();
  static std::string GetDeviceStatusURL();

  // Calls back true when the service answers the device list with a non-empty body; no callback
  // when the request fails.
  static engine::Task TestSTConnection(std::string accessToken, std::function<void(bool)> callback);
  // Empties the cached list in place (a list handed out earlier empties too).
  static void DestroyRuntimeCacheForST();
  // The cached list when it holds a device, else the service's devices with a capability, by
  // label in descending collation order. No callback when the request fails.
  static engine::Task ReadAllSTDevices(std::string accessToken, ListCallback callback);
  // Authenticated GET; the callback gets the body on success only.
  static engine::Task GetRequest(std::string accessToken, std::string uri,
                                 std::function<void(const std::string&)> callback);
  // Authenticated POST of a JSON body; true on success, false on every failure.
  static engine::Task PostRequest(std::string accessToken, std::string uri, std::string postData,
                                  std::function<void(bool)> callback);
  // The "main" component's switch value, level (-1 when none) and shade value, with the stored
  // token. No callback when the request fails or the reply has no such component.
  static engine::Task GetDeviceStatus(std::string deviceId, StatusCallback callback);
  static engine::Task ExecuteCall(std::string deviceId, std::string postData,
                                  std::function<void(bool)> callback);

  // The cache object itself (never null).
  static std::shared_ptr<DeviceList> CachedDevices();
};

}  // namespace havrelo

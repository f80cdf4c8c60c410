#pragma once
// The SmartThings REST client: connection test, device list, device status and commands, with a
// bearer token, in the callback forms callers use; the state and the operations are the app's
// SmartThingsAccount (DeviceServices). The API base is
// configuration: HAVRELO_SMARTTHINGS_API_BASE, else the preference "SmartThingsApiBase", else the
// public service. Frame thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/CredentialKeys.h"
#include "devices/RequestPacer.h"
#include "devices/ServiceOutcome.h"
#include "engine/core/Task.h"

namespace havrelo {

class SmartThingDevice;

class SmartThingsConnect {
 public:
  // Credential-store key of the personal access token.
  static constexpr const char* STAccessToken = CredentialKeys::SmartThingsToken;
  static constexpr const char* kDefaultApiBase = "https://api.smartthings.com";
  static constexpr const char* kApiBaseEnvironment = "HAVRELO_SMARTTHINGS_API_BASE";
  static constexpr const char* kApiBasePreference = "SmartThingsApiBase";
  // Requests in flight towards the service at once, and the time limit of each.
  static constexpr int kMaxInFlight = 4;
  static constexpr long kRequestTimeoutMs = 15000;

  using DeviceList = std::vector<std::shared_ptr<SmartThingDevice>>;
  using ListCallback = std::function<void(bool success, std::shared_ptr<DeviceList> devices)>;
  using StatusCallback = std::function<void(std::optional<std::string> switchValue, int level,
                                            std::optional<std::string> windowShade)>;

  static std::string ApiBase();
  static std::string GetAllDevicesURL();
  // "{0}" stands for the device id.
  static std::string ExecuteCommandURL();
  static std::string GetDeviceStatusURL();

  // Every operation below also takes an optional `outcome`, called exactly once when the
  // operation ends (ServiceOutcome.h), after its own callback, whether or not that one ran. A
  // request that the service rate-limits (429) is repeated after its Retry-After, within a budget.

  // Calls back true when the service answers the device list with a non-empty body; no callback
  // when the request fails. The outcome tells why (token-rejected on 401).
  static engine::Task TestSTConnection(std::string accessToken, std::function<void(bool)> callback,
                                       OutcomeCallback outcome = nullptr);
  // Empties the cached list in place (a list handed out earlier empties too).
  static void DestroyRuntimeCacheForST();
  // The cached list when it holds a device, else the service's devices with a capability, by
  // label in descending collation order, following the reply's `_links.next` pages on the API
  // host. No callback when a request fails.
  static engine::Task ReadAllSTDevices(std::string accessToken, ListCallback callback,
                                       OutcomeCallback outcome = nullptr);
  // Authenticated GET; the callback gets the body on success only.
  static engine::Task GetRequest(std::string accessToken, std::string uri,
                                 std::function<void(const std::string&)> callback,
                                 OutcomeCallback outcome = nullptr);
  // Authenticated POST of a JSON body; true on success, false on every failure (a command the
  // reply marks FAILED included).
  static engine::Task PostRequest(std::string accessToken, std::string uri, std::string postData,
                                  std::function<void(bool)> callback,
                                  OutcomeCallback outcome = nullptr);
  // The "main" component's switch value, level (its switchLevel, else its windowShadeLevel; -1
  // when neither) and shade value, with the stored token. No callback when the request fails or
  // the reply has no such component.
  static engine::Task GetDeviceStatus(std::string deviceId, StatusCallback callback,
                                      OutcomeCallback outcome = nullptr);
  static engine::Task ExecuteCall(std::string deviceId, std::string postData,
                                  std::function<void(bool)> callback,
                                  OutcomeCallback outcome = nullptr);

  // The cache object itself (never null).
  static std::shared_ptr<DeviceList> CachedDevices();
};

}  // namespace havrelo

#pragma once
// The Hue bridge client: discovery through the cloud endpoint, pairing by the link button,
// finding the paired bridge again after a start, listing lights and setting their state over the
// bridge's local REST API, in the callback forms callers use; the state and the operations are the
// app's HueHub (DeviceServices). The discovery endpoint is
// configuration: HAVRELO_HUE_DISCOVERY_URL, else the preference "HueDiscoveryEndpoint", else the
// public service. The bridge's user name lives in the credential store and never reaches a log
// line. Frame thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/CredentialKeys.h"
#include "devices/ServiceOutcome.h"
#include "engine/core/Task.h"

namespace havrelo {

class HueLightDevice;

class HueHubDiscovery {
 public:
  static constexpr const char* ExecuteCommandURL = "http://{0}/api/{1}/lights/{2}/state";
  // Credential-store key of the user name the bridge issued.
  static constexpr const char* HueHubUserName = CredentialKeys::HueUserName;
  static constexpr const char* kDefaultDiscoveryEndpoint = "https://discovery.meethue.com/";
  static constexpr const char* kDiscoveryEnvironment = "HAVRELO_HUE_DISCOVERY_URL";
  static constexpr const char* kDiscoveryPreference = "HueDiscoveryEndpoint";
  static constexpr const char* kPairingBody = "{\"devicetype\": \"havrelo\"}";
  static constexpr int kSafetyMax = 200;
  static constexpr double kAddressWaitSeconds = 5.0;
  // What one bridge is asked at most: requests started in any second, and at once.
  static constexpr int kBridgeRequestsPerSecond = 10;
  static constexpr int kBridgeInFlight = 3;
  static constexpr long kBridgeTimeoutMs = 5000;
  static constexpr long kDiscoveryTimeoutMs = 10000;

  using LightList = std::vector<std::shared_ptr<HueLightDevice>>;
  using ListCallback = std::function<void(bool success, std::shared_ptr<LightList> lights)>;

  static std::string HueDiscoveryEndpoint();

  // Every operation below also takes an optional `outcome`, called exactly once when it ends
  // (ServiceOutcome.h), after its own callbacks, whether or not they ran. Requests to a bridge are
  // paced (kBridgeRequestsPerSecond, kBridgeInFlight); a 429 from the discovery service or a 503
  // from a bridge is asked again after the wait it names.

  // Outcome: no-bridge-found when the list is empty.
  static engine::Task DiscoverHueHub(std::function<void(bool)> callback,
                                     OutcomeCallback outcome = nullptr);
  // Pairs with the discovered bridges in turn until one issues a user name; calls back for each
  // bridge that gives a definite answer (none while the link button is not pressed). Outcome:
  // link-button-not-pressed, no-bridge-answered or timeout when no bridge paired.
  static engine::Task ConnectToHub(std::function<void(bool)> callback,
                                   OutcomeCallback outcome = nullptr);
  // Finds which discovered bridge accepts the stored user name. When every listed bridge refuses
  // it, the user name is forgotten (IsPaired turns false).
  static engine::Task SetCurrentIpAddress();
  // Empties the light cache in place; addresses are kept.
  static void DestroyRuntimeCacheForHue();
  // The bridge's light collection (ids after gaps included), by label in descending collation
  // order. Calls back (false, the empty cache) when the bridge cannot be asked or refuses.
  static engine::Task ReadAllHueDevices(ListCallback callback, OutcomeCallback outcome = nullptr);
  // `bri` is the bridge's raw brightness. Waits up to 5 s of application time for an address.
  static engine::Task GetDeviceStatus(std::string deviceId,
                                      std::function<void(bool on, int bri)> onSuccess,
                                      OutcomeCallback outcome = nullptr);
  // PUTs a state body; false also when the bridge's 200 reply reports an error for it.
  static engine::Task ExecuteCall(std::string deviceId, std::string postData,
                                  std::function<void(bool)> callback,
                                  OutcomeCallback outcome = nullptr);

  static engine::Task GetRequest(std::string uri, std::function<void(const std::string&)> callback,
                                 OutcomeCallback outcome = nullptr);
  static engine::Task PostRequest(std::string uri, std::string postData,
                                  std::function<void(bool, std::optional<std::string>)> callback,
                                  OutcomeCallback outcome = nullptr);
  static engine::Task PutRequest(std::string uri, std::string postData,
                                 std::function<void(bool, std::optional<std::string>)> callback,
                                 OutcomeCallback outcome = nullptr);

  // Whether a bridge user name is stored.
  static bool IsPaired();
  // Forgets the stored user name, the bridge in use and the cached lights (hue forget).
  static void ForgetBridge();

  // A bridge address that is not a plain host[:port] gives a URL without a host, which the HTTP
  // client refuses like any failed request. Path segments are percent-encoded.
  static std::string GetHueHubURL(const std::string& hubIP);
  // "http://<hubIP>/api/<userName><path>".
  static std::string GetHueHubApiURL(const std::string& hubIP, const std::string& userName,
                                     const std::string& path);
  static std::string GetHueHubLightsURL(const std::string& hubIP, const std::string& userName,
                                        const std::string& id);
  // The lights URL with the user name masked, for log lines.
  static std::string MaskedLightsURL(const std::string& hubIP, const std::string& id);

  static const std::vector<std::string>& HueHubIpAddresses();
  static const std::optional<std::string>& IpAddress();
  // The cache object itself (never null).
  static std::shared_ptr<LightList> CachedLights();
};

}  // namespace havrelo

#pragma once
// One app's Hue bridge: the bridges discovery listed, the one in use, the paired user (in the
// credential store) and the lights last read. Each operation ends with one result; the static
// HueHubDiscovery functions are the callback forms callers use. Frame thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/ConfirmingReads.h"
#include "devices/HueEventStream.h"
#include "devices/HueReplies.h"
#include "devices/RequestPacer.h"
#include "devices/ServiceClient.h"
#include "engine/core/Task.h"

namespace havrelo {

class HueLightDevice;

class HueHub {
 public:
  using LightList = HueReplies::LightList;
  using LightsResult = ServiceResult<std::shared_ptr<LightList>>;

  // Lists the bridges (the cloud service and the LAN). Answered when a list was taken (ok: it
  // holds a bridge) or the service's list could not be read; otherwise the list found before is
  // kept.
  engine::Task Discover(ServiceStatus* result);
  // Pairs with the listed bridges in turn until one issues a user name; `definite` hears of each
  // bridge that gives a definite answer.
  engine::Task Pair(std::function<void(bool)> definite, ServiceStatus* result);
  // Finds which listed bridge accepts the stored user; forgets the user when every one refuses.
  engine::Task FindPairedBridge();
  // The light collection, from the cache when it holds one. On failure `value` is the cache.
  engine::Task ReadLights(LightsResult* result);
  // One light's state, from the event stream while it is up. Waits up to `addressWaitSeconds` of
  // application time for a bridge address.
  engine::Task ReadLight(std::string id, double addressWaitSeconds,
                         ServiceResult<HueEventStream::LightState>* result);
  // PUTs a state body to a light of the bridge in use.
  engine::Task Command(std::string id, std::string body, ServiceStatus* result);
  // One exchange with the discovery service or a bridge ("GET", "POST", "PUT").
  engine::Task Exchange(std::string method, std::string url, std::string body,
                        RequestPacer::Lane lane, ServiceReply* reply);

  bool IsPaired() const;
  // Forgets the stored user, the pin, the bridge in use and the cached lights.
  void ForgetBridge();
  void ClearLights() { lights_.Clear(); }

  const std::vector<std::string>& Addresses() const { return addresses_; }
  const std::optional<std::string>& InUse() const { return inUse_; }
  const std::shared_ptr<LightList>& Lights() const { return lights_.Get(); }

 private:
  // GET of `path` below the paired user on the bridge in use, once more at the bridge's new
  // address when the old one does not answer.
  engine::Task BridgeGet(std::string path, RequestPacer::Lane lane, ServiceReply* reply);
  // Asks each listed bridge whether it knows the stored user, after a discovery.
  engine::Task WalkBridges();
  // The bridge in use stopped answering: finds it again (the user is kept); true when one answers.
  engine::Task FindAgain(bool* found);
  // The bridge no longer knows the stored user: it is forgotten, so that the Hue page asks to
  // pair again.
  void ForgetUser();
  // The stored user, the pin and the bridge in use.
  void ForgetPairing();
  // The outcome of the errors inside a bridge's 200 reply that say no user or, for a request
  // about `light`, no such light (ok otherwise). A refused user is forgotten.
  ServiceOutcome ReadErrors(const std::vector<HueError>& errors, const std::string* light);

  std::vector<std::string> addresses_;
  std::optional<std::string> inUse_;
  DeviceListCache<HueLightDevice> lights_;
  bool finding_ = false;  // a FindPairedBridge walk is under way
  ConfirmingReads confirming_;
};

}  // namespace havrelo

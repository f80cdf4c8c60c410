/*
 * Browses the local network for Hue bridges, turns each usable announcement into a FoundBridge and
 * joins these with the cloud service's list. A browse comes from Start, AllAnnounced supplies the
 * test that can end it early, and Merge combines both lists. Bridge ids are the key throughout and
 * are lowered before they are compared, because the sets match exact bytes.
 */
#include "devices/HueLanDiscovery.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "devices/DeviceText.h"
#include "devices/HueBridgeTransport.h"

namespace havrelo {

bool HueLanDiscovery::Enabled() {
  // Only the exact text "off" disables the browse; an unset variable or another spelling such as
  // "OFF" leaves it on.
  const char* env = std::getenv(kSwitchEnvironment);
  return env == nullptr || std::string(env) != "off";
}

engine::ServiceBrowse HueLanDiscovery::Start() {
  engine::BrowseLimits limits;
  limits.duration = kBrowseTime;
  limits.maxInstances = Enabled() ? kMaxBridges : 0;
  return engine::ServiceBrowse::Start(kServiceType, limits);
}

std::optional<FoundBridge> HueLanDiscovery::FromInstance(const engine::ServiceInstance& instance) {
  const auto it = instance.text.find("bridgeid");
  if (it == instance.text.end()) return std::nullopt;
  const std::string id = DeviceText::LowerAscii(it->second);
  // Anyone on the network can announce: the id must be one a certificate can carry.
  if (!HueBridgeTransport::IsBridgeId(id) || instance.address.empty() || instance.port <= 0 ||
      instance.port > 65535)
    return std::nullopt;
  FoundBridge bridge;
  bridge.id = id;
  bridge.httpsPort = instance.port;
  bridge.address = instance.port == 443 ? instance.address
                                        : instance.address + ":" + std::to_string(instance.port);
  return bridge;
}

engine::ServiceBrowse::Enough HueLanDiscovery::AllAnnounced(
    const std::vector<FoundBridge>& listed) {
  std::set<std::string> wanted;
  for (const FoundBridge& b : listed) {
    // One listed bridge without an id can never be matched, so there is no early end at all.
    if (b.id.empty()) return nullptr;
    wanted.insert(DeviceText::LowerAscii(b.id));
  }
  if (wanted.empty()) return nullptr;
  return [wanted](const std::vector<engine::ServiceInstance>& instances) {
    std::set<std::string> seen;
    for (const engine::ServiceInstance& instance : instances)
      if (auto bridge = FromInstance(instance)) seen.insert(bridge->id);
    // std::includes needs both ranges sorted, which std::set provides. Wanted {a, b} is met by
    // seen {a, b, c} but not by {a, c}.
    return std::includes(seen.begin(), seen.end(), wanted.begin(), wanted.end());
  };
}

std::vector<FoundBridge> HueLanDiscovery::Merge(std::vector<FoundBridge> cloud,
                                                const std::vector<FoundBridge>& lan) {
  std::set<std::string> ids;
  for (FoundBridge& b : cloud) {
    b.id = DeviceText::LowerAscii(b.id);
    if (!b.id.empty()) ids.insert(b.id);
  }
  for (const FoundBridge& b : lan)
    if (ids.insert(b.id).second) cloud.push_back(b);
  return cloud;
}

}  // namespace havrelo

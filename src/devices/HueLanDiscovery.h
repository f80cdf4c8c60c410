#pragma once
// Hue bridges found on the local network by mDNS: bridges announce "_hue._tcp" at their HTTPS
// port, with their id in the TXT record "bridgeid". These are merged by bridge id with what the
// cloud discovery service lists, so a bridge is found when that service limits requests or cannot
// be reached. The browse is off when HAVRELO_HUE_LAN_DISCOVERY is "off" (the tests' default, so
// that no test depends on the bridges of the network it runs on).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/mdns/ServiceDiscovery.h"

namespace havrelo {

struct FoundBridge {
  std::string address;  // "host[:port]" of its plain API, as the cloud service gives it
  std::string id;       // lower case; empty when the cloud service gave none
  int httpsPort = 0;    // 0: the default
};

class HueLanDiscovery {
 public:
  static constexpr const char* kServiceType = "_hue._tcp";
  static constexpr const char* kSwitchEnvironment = "HAVRELO_HUE_LAN_DISCOVERY";
  static constexpr std::chrono::milliseconds kBrowseTime{1500};
  static constexpr size_t kMaxBridges = 16;

  static bool Enabled();
  // Starts a browse (one that ends at once when disabled).
  static engine::ServiceBrowse Start();
  // The bridge an announced instance describes; none without a usable bridge id. A bridge
  // announced at 443 is listed by its address alone, as the cloud service lists it; one at another
  // port as "address:port", which keeps bridges sharing an address apart.
  static std::optional<FoundBridge> FromInstance(const engine::ServiceInstance& instance);
  // For a browse under way: whether every bridge of `listed` has been seen on the LAN, so the
  // browse need not wait out its time (never, when one has no id or the list is empty).
  static engine::ServiceBrowse::Enough AllAnnounced(const std::vector<FoundBridge>& listed);
  // The cloud service's list in its order, then the LAN's bridges whose id it did not list.
  static std::vector<FoundBridge> Merge(std::vector<FoundBridge> cloud,
                                        const std::vector<FoundBridge>& lan);
};

}  // namespace havrelo

// Finding bridges: the cloud service's list merged with the LAN's announcements, and which of
// them is the paired one after a start.

#include "devices/HueBridgeTransport.h"
#include "devices/HueHub.h"
#include "devices/HueHubDiscovery.h"
#include "devices/HueLanDiscovery.h"
#include "diagnostics/Logger.h"
#include "engine/core/HostLog.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"

namespace havrelo {

engine::Task HueHub::Discover(ServiceStatus* result) {
  const std::string endpoint = HueHubDiscovery::HueDiscoveryEndpoint();
  // The LAN is browsed while the cloud service is asked. The browse ends after its time, or once
  // every bridge the service listed has been seen on the LAN.
  engine::ServiceBrowse lan = HueLanDiscovery::Start();
  ServiceReply reply;
  co_await Exchange("GET", endpoint, {}, RequestPacer::Lane::Background, &reply);
  ServiceResult<std::vector<FoundBridge>> listed;
  listed.outcome = reply.outcome;
  if (reply.ok()) listed = HueReplies::BridgeList(endpoint, reply.value);
  const bool unreadable = reply.ok() && !listed.answered;
  std::vector<engine::ServiceInstance> instances;
  // Named, not a temporary in the co_await expression: g++ 12 destroys such a temporary twice.
  engine::ServiceBrowse::Enough enough;
  if (listed.answered) enough = HueLanDiscovery::AllAnnounced(listed.value);
  co_await lan.Wait(&instances, enough);
  std::vector<FoundBridge> announced;
  for (const engine::ServiceInstance& instance : instances)
    if (auto bridge = HueLanDiscovery::FromInstance(instance)) announced.push_back(*bridge);
  *result = {};
  if (!listed.answered && announced.empty()) {
    // Nothing new: the list found before is kept.
    result->outcome = listed.outcome;
    result->answered = unreadable;
  } else {
    if (!listed.answered)
      engine::HostLog::Info("The Hue discovery service gave no list (" +
                            (unreadable ? std::string("unreadable reply") : reply.outcome.reason) +
                            "); using the " + std::to_string(announced.size()) +
                            " bridge(s) announced on the local network");
    addresses_.clear();
    for (const FoundBridge& bridge : HueLanDiscovery::Merge(std::move(listed.value), announced)) {
      addresses_.push_back(bridge.address);
      HueBridgeTransport::NoteBridge(bridge.address, bridge.id, bridge.httpsPort);
    }
    const bool found = !addresses_.empty();
    Logger::Log(Logger::LogLevel::DEBUG, found ? "Hue bridge found" : "Hue bridge not found");
    result->answered = true;
    if (!found)
      result->outcome = ServiceOutcome::Failure(ServiceFailure::NoBridgeFound,
                                                "no Hue bridge was found on this network");
  }
}

engine::Task HueHub::FindPairedBridge() {
  if (inUse_ || !IsPaired()) {
    // Known already, or nothing to look for.
  } else if (finding_) {
    // Another walk is under way (start-up and a listing overlap): its answer is this one's too.
    const engine::WaitUntil done{[this] { return !finding_; }};
    co_await done;
  } else {
    finding_ = true;
    struct Done {
      bool* finding;
      ~Done() { *finding = false; }
    } done{&finding_};
    co_await WalkBridges();
  }
}

engine::Task HueHub::WalkBridges() {
  ServiceStatus discovered;
  co_await Discover(&discovered);
  const std::vector<std::string> addresses = addresses_;
  size_t refused = 0;
  for (const std::string& address : addresses) {
    if (inUse_) break;
    ServiceReply reply;
    co_await Exchange(
        "GET",
        HueHubDiscovery::GetHueHubLightsURL(
            address, engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName),
            "1"),
        {}, RequestPacer::Lane::Background, &reply);
    if (!reply.ok()) continue;
    if (HueReplies::HasError(HueReplies::Errors(reply.value), HueError::kUnauthorizedUser)) {
      ++refused;
    } else {
      inUse_ = address;
      // A bridge paired before its certificate was pinned is pinned on first sight.
      if (engine::Preferences::Get().GetString(HueBridgeTransport::kPairedIdKey).empty())
        HueBridgeTransport::PinBridgeAt(address);
    }
  }
  // Only when every listed bridge answered and none knows the user is it surely forgotten; a
  // bridge that is off may still be the one paired.
  if (!inUse_ && !addresses.empty() && refused == addresses.size()) ForgetUser();
}

}  // namespace havrelo

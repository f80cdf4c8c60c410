// How the Hue client speaks to its two peers: the discovery service and the bridges.

#include <cmath>

#include "devices/HueBridgeTransport.h"
#include "devices/HueHub.h"
#include "devices/HueHubDiscovery.h"
#include "diagnostics/Logger.h"
#include "engine/platform/CredentialStore.h"

namespace havrelo {
namespace {

bool IsDiscoveryUrl(const std::string& url) {
  return RequestPacer::PeerOf(url) == RequestPacer::PeerOf(HueHubDiscovery::HueDiscoveryEndpoint());
}

// The peer of `url`. A GET to the discovery service goes to it directly, everything else the
// way bridges are spoken to.
ServicePeer PeerFor(const std::string& url, RequestPacer::Lane lane, bool viaBridge) {
  ServicePeer peer;
  peer.policy.lane = lane;
  const bool discovery = IsDiscoveryUrl(url);
  if (discovery) {
    peer.name = "the Hue discovery service";
    peer.policy.timeoutMs = HueHubDiscovery::kDiscoveryTimeoutMs;
    peer.policy.defaultRetryAfterSeconds = 2.0;
  } else {
    peer.name = "the Hue bridge at " + RequestPacer::PeerOf(url).substr(7);
    peer.policy.pacing = {HueHubDiscovery::kBridgeRequestsPerSecond,
                          HueHubDiscovery::kBridgeInFlight};
    peer.policy.timeoutMs = HueHubDiscovery::kBridgeTimeoutMs;
    // A busy bridge answers 503; it is asked again like a service that says 429.
    peer.policy.retryUnavailable = true;
  }
  if (viaBridge || !discovery) peer.send = HueBridgeTransport::Send;
  peer.selfIssued = true;
  // The name is captured by value because the function is kept in the returned peer and runs after
  // this one has ended.
  peer.statusOutcome = [name = peer.name](const engine::HttpResponse& r) {
    if (r.statusCode == 429 || r.statusCode == 503) {
      // Rounded up so that the message never names too short a wait: 1.2 s is given as 2. A wait
      // of 0 leaves the hint out.
      const int wait = static_cast<int>(std::ceil(ServiceRequest::RetryAfterSeconds(r, 0)));
      return ServiceOutcome::RateLimited(
          name + " is limiting requests (" + r.error + ")" +
              (wait > 0 ? "; try again in " + std::to_string(wait) + " s" : ""),
          wait);
    }
    return ServiceOutcome::Failure(ServiceFailure::ServiceError, name + " answered " + r.error);
  };
  return peer;
}

std::string StoredUserName() {
  return engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName);
}

}  // namespace

engine::Task HueHub::Exchange(std::string method, std::string url, std::string body,
                              RequestPacer::Lane lane, ServiceReply* reply) {
  engine::HttpRequest request;
  request.method = std::move(method);
  // Copied, not moved, since PeerFor still needs url below.
  request.url = url;
  const bool get = request.method == "GET";
  if (!get) {
    request.headers.emplace_back("Content-Type", ServiceClient::kJsonContentType);
    request.body = std::move(body);
  }
  co_await ServiceClient::Exchange(PeerFor(url, lane, !get), std::move(request),
                                   get ? FailureLine::Plain : FailureLine::WithStatus, reply);
}

// Makes at most two attempts. Only a transport failure leads to the second, after a new search;
// other failures go straight back. A 200 reply that carries bridge errors counts as ok here, so
// callers such as ReadLights read those themselves.
engine::Task HueHub::BridgeGet(std::string path, RequestPacer::Lane lane, ServiceReply* reply) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string address = inUse_.value_or("");
    if (address.empty()) {
      // No bridge is known: asking "http:///api/..." would only fail with a confusing reason.
      *reply = {};
      reply->outcome = ServiceOutcome::Failure(ServiceFailure::NoBridgeFound,
                                               "no Hue bridge was found on this network");
      break;
    }
    co_await Exchange("GET", HueHubDiscovery::GetHueHubApiURL(address, StoredUserName(), path), {},
                      lane, reply);
    if (reply->ok() || !ServiceClient::IsTransportFailure(reply->outcome) || attempt > 0) break;
    bool found = false;
    // When the search finds nothing, reply keeps the transport failure of the first attempt as the
    // reason.
    co_await FindAgain(&found);
    if (!found) break;
  }
}

engine::Task HueHub::FindAgain(bool* found) {
  // Cleared first so that has_value() below tells the result of this search and not the address
  // that just failed. Meanwhile ReadLight sees no address and waits for one until its deadline.
  inUse_.reset();
  co_await FindPairedBridge();
  *found = inUse_.has_value();
}

bool HueHub::IsPaired() const { return !StoredUserName().empty(); }

void HueHub::ForgetPairing() {
  engine::CredentialStore::Get().DeleteKey(HueHubDiscovery::HueHubUserName);
  HueBridgeTransport::ForgetPin();
  inUse_.reset();
}

// Keeps the cached lights, unlike ForgetBridge, so ReadLights goes on returning them if there are
// any.
void HueHub::ForgetUser() {
  ForgetPairing();
  Logger::LogError("The Hue bridge no longer accepts this app; pair with it again");
}

void HueHub::ForgetBridge() {
  ForgetPairing();
  // ReadLights asks a bridge only while this cache is empty; lights left here would still be
  // listed after the pairing is gone.
  lights_.Clear();
}

}  // namespace havrelo

#include "devices/HueBridgeTransport.h"

#include <algorithm>
#include <cctype>

#include "devices/DeviceServices.h"
#include "devices/DeviceText.h"
#include "diagnostics/Logger.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/platform/http/JsonMapper.h"

namespace havrelo {
namespace {

using Known = HueBridgeTransport::Known;

HueBridgeTransport::Table& Bridges() { return DeviceServices::Current().hueBridges(); }

// "host" of "host", "host:port", "[v6]" or "[v6]:port".
std::string HostOf(const std::string& address) {
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    return close == std::string::npos ? address : address.substr(0, close + 1);
  }
  if (std::count(address.begin(), address.end(), ':') == 1)
    return address.substr(0, address.find(':'));
  return address;
}

std::string PairedId() {
  return engine::Preferences::Get().GetString(HueBridgeTransport::kPairedIdKey, "");
}
std::string PairedCertificate() {
  return engine::Preferences::Get().GetString(HueBridgeTransport::kPairedCertificateKey, "");
}

// Asks the bridge for its id over its unauthenticated config.
engine::Task LearnId(std::string address, RequestPolicy policy) {
  engine::HttpRequest request;
  request.url = "http://" + address + "/api/config";
  engine::HttpResponse response;
  co_await ServiceRequest::Send(std::move(request), policy, &response);
  if (response.result != engine::HttpResult::Success) co_return;
  try {
    const engine::Json j = engine::ParseJson(response.body);
    if (j.is_object() && j.contains("bridgeid") && j["bridgeid"].is_string()) {
      const std::string id = DeviceText::LowerAscii(j["bridgeid"].get<std::string>());
      if (HueBridgeTransport::IsBridgeId(id)) Bridges()[address].id = id;
    }
  } catch (const std::exception&) {
  }
}

}  // namespace

// A name a certificate can carry: letters and digits.
bool HueBridgeTransport::IsBridgeId(const std::string& id) {
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

void HueBridgeTransport::NoteBridge(const std::string& address, const std::string& id,
                                    int httpsPort) {
  Known& k = Bridges()[address];
  const std::string lower = DeviceText::LowerAscii(id);
  if (HueBridgeTransport::IsBridgeId(lower)) k.id = lower;
  if (httpsPort > 0 && httpsPort < 65536) k.httpsPort = httpsPort;
}

std::string HueBridgeTransport::IdAt(const std::string& address) {
  auto it = Bridges().find(address);
  return it == Bridges().end() ? std::string() : it->second.id;
}

void HueBridgeTransport::PinBridgeAt(const std::string& address) {
  auto it = Bridges().find(address);
  if (it == Bridges().end() || it->second.id.empty() || it->second.lastCertificate.empty()) return;
  auto& prefs = engine::Preferences::Get();
  prefs.SetString(kPairedIdKey, it->second.id);
  prefs.SetString(kPairedCertificateKey, it->second.lastCertificate);
}

void HueBridgeTransport::ForgetPin() {
  auto& prefs = engine::Preferences::Get();
  prefs.DeleteKey(kPairedIdKey);
  prefs.DeleteKey(kPairedCertificateKey);
}

namespace {

struct Target {
  std::string address, rest;
};

Target Split(const std::string& url) {
  constexpr std::string_view kPlain = "http://";
  const size_t end = url.find_first_of("/?#", kPlain.size());
  return {url.substr(kPlain.size(), end - kPlain.size()),
          end == std::string::npos ? "" : url.substr(end)};
}

// The request over HTTPS to the bridge's id at its address, with its pin when it is the paired one.
engine::HttpRequest Secure(engine::HttpRequest request, const Target& t, const Known& known,
                           const std::string& pinned) {
  const int port = known.httpsPort > 0 ? known.httpsPort : HueBridgeTransport::kDefaultHttpsPort;
  request.url = "https://" + known.id + ":" + std::to_string(port) + t.rest;
  request.selfIssuedPeer = true;
  request.connectTo = HostOf(t.address) + ":" + std::to_string(port);
  request.pinnedCertificate = pinned;
  return request;
}

std::string PinFor(const Known& known) {
  return known.id == PairedId() ? PairedCertificate() : std::string();
}

// Keeps the certificate the bridge showed and says what a refused one means; true when the bridge
// turned out to have no HTTPS, so the request goes over plain HTTP.
bool AfterSecureExchange(const std::string& address, const Known& known, const std::string& pinned,
                         const engine::HttpResponse& response) {
  if (!response.peerCertificate.empty())
    Bridges()[address].lastCertificate = response.peerCertificate;
  if (response.tlsRefused) {
    Logger::LogError("The Hue bridge at " + address + " did not show " +
                     (pinned.empty() ? "a certificate of bridge " + known.id
                                     : "the certificate it was paired with") +
                     "; nothing was sent to it (" + response.error + ")");
    return false;
  }
  // Only a bridge that was never seen over HTTPS may turn out to have none.
  if (!response.couldNotConnect || !pinned.empty()) return false;
  Bridges()[address].plainOnly = true;
  Logger::Log(Logger::LogLevel::DEBUG, "The Hue bridge at " + address +
                                           " has no HTTPS; its local API is used over plain HTTP");
  return true;
}

}  // namespace

engine::HttpRequest HueBridgeTransport::Prepare(engine::HttpRequest request) {
  if (request.url.rfind("http://", 0) != 0) return request;
  const Target t = Split(request.url);
  const Known known = Bridges()[t.address];
  if (!known.id.empty() && !known.plainOnly)
    return Secure(std::move(request), t, known, PinFor(known));
  if (known.id.empty() && !PairedId().empty()) request.url.clear();
  return request;
}

engine::Task HueBridgeTransport::Send(engine::HttpRequest request, RequestPolicy policy,
                                      engine::HttpResponse* response) {
  const bool bridge = request.url.rfind("http://", 0) == 0;
  const Target t = bridge ? Split(request.url) : Target{};
  const std::string& address = t.address;
  if (bridge && Bridges()[address].id.empty() && !Bridges()[address].plainOnly)
    co_await LearnId(address, policy);
  // Looked up again after every wait: the table may have changed meanwhile.
  const Known known = bridge ? Bridges()[address] : Known{};
  const std::string pinned = bridge ? PinFor(known) : std::string();
  bool asItIs = !bridge;
  if (!bridge) {
    // Not a bridge's local API: sent as it is.
  } else if (!known.id.empty() && !known.plainOnly) {
    engine::HttpRequest secure = Secure(request, t, known, pinned);
    co_await ServiceRequest::Send(std::move(secure), policy, response);
    asItIs = AfterSecureExchange(address, known, pinned, *response);
  } else if (known.id.empty() && !PairedId().empty()) {
    // The paired bridge is pinned: an address that cannot tell which bridge it is gets nothing.
    response->result = engine::HttpResult::ConnectionError;
    response->error = "the bridge at " + address + " did not tell its id";
    response->tlsRefused = true;
  } else {
    asItIs = true;
  }
  if (asItIs) co_await ServiceRequest::Send(std::move(request), policy, response);
}

}  // namespace havrelo

#pragma once
// How requests reach a Hue bridge: its local API over HTTPS, to the bridge's id (bridges carry
// self-issued certificates named after their id), the connection going to the bridge's address.
// The certificate of the paired bridge is pinned (stored with its id) and must not change; before
// pairing, any certificate issued to the bridge's id is taken. A bridge that has no HTTPS at all
// (nothing listens on its HTTPS port) and is not pinned is spoken to over plain HTTP, said in the
// log once per address. The bridge's id comes from discovery, else from its unauthenticated
// "/api/config". Frame thread only.

#include <map>
#include <string>

#include "devices/ServiceRequest.h"
#include "engine/core/Task.h"
#include "engine/platform/http/HttpClient.h"

namespace havrelo {

class HueBridgeTransport {
 public:
  // Preference keys of the paired bridge's id and certificate (PEM). Neither is a secret.
  static constexpr const char* kPairedIdKey = "HueBridgeId";
  static constexpr const char* kPairedCertificateKey = "HueBridgeCertificate";
  static constexpr int kDefaultHttpsPort = 443;

  // What is known of the bridge at one address.
  struct Known {
    std::string id;  // lower case
    int httpsPort = 0;
    bool plainOnly = false;
    std::string lastCertificate;  // shown in the last unpinned exchange
  };
  // By address; the app's (DeviceServices).
  using Table = std::map<std::string, Known>;

  // Whether `id` can be a bridge's id (it becomes the name its certificate is checked against).
  static bool IsBridgeId(const std::string& id);
  // What discovery said of the bridge at `address` ("host[:port]" of its plain API): its id and
  // the port of its HTTPS API (0: the default).
  static void NoteBridge(const std::string& address, const std::string& id, int httpsPort);
  // Sends `request`, whose URL is "http://<address>/...", the way the bridge at that address is
  // spoken to. A refused certificate ends the exchange as a connection error with
  // `certificateRefused` set, and is logged.
  static engine::Task Send(engine::HttpRequest request, RequestPolicy policy,
                           engine::HttpResponse* response);
  // `request` (to "http://<address>/...") as it goes to a bridge already known, for exchanges
  // that bypass Send (a stream): over HTTPS with the pin when the bridge has it, as it is when the
  // bridge has no HTTPS; a request with an empty URL when the bridge cannot tell which it is.
  static engine::HttpRequest Prepare(engine::HttpRequest request);
  // Pins the certificate the bridge at `address` showed in its last exchange as the paired
  // bridge's (no-op over plain HTTP or when the bridge's pin is already stored).
  static void PinBridgeAt(const std::string& address);
  // Forgets the paired bridge's id and certificate.
  static void ForgetPin();
  // The id known for the bridge at `address` ("" when none).
  static std::string IdAt(const std::string& address);
};

}  // namespace havrelo

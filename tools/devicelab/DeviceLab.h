#pragma once
// A local stand-in for the services the app talks to: the Hue cloud discovery endpoint, Hue
// bridges (each on its own port) and the SmartThings REST API. It binds 127.0.0.1 only, keeps all
// state in memory and serves each request on the server's own threads; every public call is
// thread-safe. Used by the havrelo-devicelab program and started in-process by tests.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace havrelo {

struct DeviceLabOptions {
  // The bearer token SmartThings requests must carry.
  std::string smartThingsToken;
  // 0 picks a free port.
  int servicePort = 0;
  // One entry per bridge in the lab file, in order; missing entries pick free ports.
  std::vector<int> bridgePorts;
  // Press every bridge's link button at start.
  bool pressLinkButton = false;
  std::chrono::seconds linkButtonDuration{30};
  // The link button is pressed by itself this long after start (negative: never), as a user
  // who walks to the bridge.
  std::chrono::milliseconds linkButtonAfter{-1};
  // The link button counts as pressed from the pairing attempt after this many (0: off), as a
  // user who presses it while the app keeps asking.
  int linkButtonAfterAttempts = 0;
  // Light ids removed from every bridge at start, leaving gaps in the numbering.
  std::vector<int> removeLights;

  // SmartThings device list: devices per page (0: all on one page), linked by `_links.next`.
  int pageSize = 0;
  // Base of the `_links.next` addresses (empty: the lab's own API base).
  std::string nextLinkBase;
  // Requests per second each service takes before it refuses (0: no limit): SmartThings and the
  // discovery endpoint answer 429 with Retry-After, a bridge answers 503 as a busy bridge does.
  int smartThingsRateLimit = 0;
  int bridgeRateLimit = 0;
  // The discovery endpoint answers 429 to its first this many requests.
  int discoveryTooManyRequests = 0;
  int retryAfterSeconds = 1;
  // Discovery lists first a bridge address at which nothing answers.
  bool deadFirstBridge = false;
  // Every reply waits this long; requests whose "METHOD path" matches `stallPattern` (a regex)
  // get no reply until `stallDuration` has passed or the lab stops.
  std::chrono::milliseconds replyDelay{0};
  std::string stallPattern;
  std::chrono::milliseconds stallDuration{60000};

  // Each bridge also serves its API over HTTPS on a port of its own, which discovery lists, with
  // a certificate issued to its id (made with the openssl tool); `certificateName` issues it to
  // another name instead, as an impostor would.
  bool https = true;
  // Bridges offer the v2 event stream ("/eventstream/clip/v2"), which pushes each light change
  // with the light's v2 id and its v1 id.
  bool eventStream = true;
  std::string certificateName;
  // Bridges announce themselves by mDNS on the local link ("_hue._tcp"), as real ones do. Off by
  // default: an announcement reaches every host on the network.
  bool mdns = false;

  // Receives one line per request, secrets masked. Called on server threads.
  std::function<void(const std::string&)> log;
};

struct LabLight {
  std::string name;
  std::string type;
  bool on = false;
  int bri = 254;
  int hue = 0;
  int sat = 0;
};

struct LabSmartThing {
  std::string deviceId;
  std::string label;
  std::string name;
  // Component id and its capability ids, in order.
  std::vector<std::pair<std::string, std::vector<std::string>>> components;
  std::string switchValue = "off";
  int level = 0;
  std::string windowShade = "closed";
  // When set, the status request answers this text verbatim.
  std::optional<std::string> rawStatus;
  // When set, commands to the device are refused with this status (403, 409, ...).
  int refuseCommands = 0;
};

struct LabRequest {
  int port = 0;
  std::string method;
  std::string path;  // user names masked
  std::string body;
  int status = 0;
  std::chrono::steady_clock::time_point at;  // arrival
  bool tls = false;                          // came over HTTPS
};

class DeviceLab {
 public:
  // The lab definition: {"bridges": [{"id", "users": [...], "lights": {"1": {...}}}],
  // "smartthings": {"devices": [...]}}. Throws std::runtime_error when it is malformed.
  DeviceLab(const std::string& definitionJson, DeviceLabOptions options);
  ~DeviceLab();
  DeviceLab(const DeviceLab&) = delete;
  DeviceLab& operator=(const DeviceLab&) = delete;

  static std::string ReadFile(const std::string& path);

  // Binds and starts serving; false (with a reason) when a port cannot be bound.
  bool Start(std::string* error = nullptr);
  void Stop();

  int ServicePort() const;
  std::vector<int> BridgePorts() const;
  std::string SmartThingsApiBase() const;  // "http://127.0.0.1:PORT"
  std::string DiscoveryUrl() const;        // "http://127.0.0.1:PORT/"
  size_t BridgeCount() const;

  void PressLinkButton(size_t bridge);
  void PressLinkButton(size_t bridge, std::chrono::steady_clock::duration duration);
  // Adds a user the bridge accepts, or removes one (as the bridge's own app does).
  void AddBridgeUser(size_t bridge, const std::string& user);
  void RemoveBridgeUser(size_t bridge, const std::string& user);
  // Moves the bridge to a new port, as a bridge that got a new address; discovery follows.
  bool MoveBridge(size_t bridge);
  // Gives the bridge's HTTPS server a new certificate (a new key, the same name and port).
  bool ReplaceCertificate(size_t bridge);
  // The HTTPS port of each bridge (0 without HTTPS). Requests over HTTPS are recorded under the
  // bridge's plain port, as one bridge.
  std::vector<int> TlsPorts() const;
  std::string BridgeId(size_t bridge) const;
  // Ends the bridge's open event streams, as a bridge that restarts; the number open; whether
  // bridges offer the stream from now on.
  void DropEventStreams(size_t bridge);
  size_t OpenEventStreams(size_t bridge) const;
  void SetEventStream(bool offered);
  std::vector<std::string> BridgeUsers(size_t bridge) const;
  std::optional<LabLight> Light(size_t bridge, int id) const;
  void SetLight(size_t bridge, int id, const LabLight& light);
  void RemoveLight(size_t bridge, int id);
  std::optional<LabSmartThing> SmartThing(const std::string& deviceId) const;

  // Requests served so far, in order of completion.
  std::vector<LabRequest> Requests() const;
  void ClearRequests();
  // Over the requests recorded since the last ClearRequests, for one port: the most that arrived
  // within any one second, and the most that were being answered at once.
  int PeakRequestsPerSecond(int port) const;
  int PeakInFlight(int port) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace havrelo

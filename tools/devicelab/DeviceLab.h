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
};

struct LabRequest {
  int port = 0;
  std::string method;
  std::string path;  // user names masked
  std::string body;
  int status = 0;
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
  // Adds a user the bridge accepts.
  void AddBridgeUser(size_t bridge, const std::string& user);
  std::vector<std::string> BridgeUsers(size_t bridge) const;
  std::optional<LabLight> Light(size_t bridge, int id) const;
  void SetLight(size_t bridge, int id, const LabLight& light);
  void RemoveLight(size_t bridge, int id);
  std::optional<LabSmartThing> SmartThing(const std::string& deviceId) const;

  // Requests served so far, in order of completion.
  std::vector<LabRequest> Requests() const;
  void ClearRequests();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace havrelo

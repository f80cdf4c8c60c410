#include "DeviceLab.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace havrelo {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kHost = "127.0.0.1";

struct Bridge {
  std::string id;
  std::vector<std::string> users;
  std::map<int, LabLight> lights;
  Clock::time_point linkButtonUntil{};
  int port = 0;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
};

Json HueError(int type, const std::string& address, const std::string& description) {
  return Json::array(
      {{{"error", {{"type", type}, {"address", address}, {"description", description}}}}});
}

Json LightJson(const LabLight& l) {
  return {{"state",
           {{"on", l.on}, {"bri", l.bri}, {"hue", l.hue}, {"sat", l.sat}, {"reachable", true}}},
          {"type", l.type},
          {"name", l.name},
          {"modelid", "LAB001"},
          {"swversion", "1.0.0"}};
}

bool HasCapability(const LabSmartThing& d, const std::string& capability) {
  for (const auto& [component, caps] : d.components)
    if (std::find(caps.begin(), caps.end(), capability) != caps.end()) return true;
  return false;
}

std::string RandomHex(size_t n) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += kHex[rng() & 15];
  return s;
}

// Hue user names sit in the path; they must not reach the lab's own log.
std::string MaskPath(const std::string& path) {
  static const std::regex user("^/api/[^/]+(/.*)?$");
  std::smatch m;
  if (std::regex_match(path, m, user)) return "/api/***" + m[1].str();
  return path;
}

LabSmartThing ParseSmartThing(const Json& j) {
  LabSmartThing d;
  d.deviceId = j.at("deviceId").get<std::string>();
  d.label = j.value("label", "");
  d.name = j.value("name", d.label);
  if (j.contains("components")) {
    for (const Json& c : j.at("components")) {
      std::vector<std::string> caps;
      if (c.contains("capabilities"))
        for (const Json& cap : c.at("capabilities"))
          caps.push_back(cap.is_string() ? cap.get<std::string>()
                                         : cap.at("id").get<std::string>());
      d.components.emplace_back(c.value("id", "main"), std::move(caps));
    }
  }
  d.switchValue = j.value("switch", d.switchValue);
  d.level = j.value("level", d.level);
  d.windowShade = j.value("windowShade", d.windowShade);
  if (j.contains("rawStatus")) {
    const Json& raw = j.at("rawStatus");
    d.rawStatus = raw.is_string() ? raw.get<std::string>() : raw.dump();
  }
  return d;
}

}  // namespace

struct DeviceLab::Impl {
  DeviceLabOptions options;
  mutable std::mutex mutex;
  std::vector<std::unique_ptr<Bridge>> bridges;
  std::vector<LabSmartThing> things;
  std::vector<LabRequest> requests;
  std::unique_ptr<httplib::Server> service;
  std::thread serviceThread;
  int servicePort = 0;
  bool running = false;

  void Record(int port, const httplib::Request& req, const httplib::Response& res) {
    LabRequest r{port, req.method, MaskPath(req.path), req.body, res.status};
    {
      std::lock_guard lock(mutex);
      requests.push_back(r);
    }
    if (options.log)
      options.log(std::to_string(port) + " " + r.method + " " + r.path + " -> " +
                  std::to_string(r.status));
  }

  // Records the request once the handler has answered, before the reply goes out, so a client
  // that has its reply always finds its request recorded.
  template <class F>
  httplib::Server::Handler Wrap(const int* port, F f) {
    return [this, port, f](const httplib::Request& req, httplib::Response& res) {
      f(req, res);
      Record(*port, req, res);
    };
  }

  static void Reply(httplib::Response& res, const Json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  }

  void SetUpBridge(Bridge& b) {
    auto& s = *b.server;
    s.set_tcp_nodelay(true);
    s.Post("/api", Wrap(&b.port, [this, &b](const httplib::Request& req, httplib::Response& res) {
             Json body = Json::parse(req.body, nullptr, false);
             if (body.is_discarded() || !body.is_object() || !body.contains("devicetype")) {
               Reply(res, HueError(2, "/", "body contains invalid json"));
               return;
             }
             std::lock_guard lock(mutex);
             if (Clock::now() >= b.linkButtonUntil) {
               Reply(res, HueError(101, "", "link button not pressed"));
               return;
             }
             const std::string user = RandomHex(40);
             b.users.push_back(user);
             Reply(res, Json::array({{{"success", {{"username", user}}}}}));
           }));
    s.Get(R"(/api/([^/]+)/lights/?)",
          Wrap(&b.port, [this, &b](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (std::find(b.users.begin(), b.users.end(), req.matches[1].str()) == b.users.end()) {
              Reply(res, HueError(1, "/lights", "unauthorized user"));
              return;
            }
            Json all = Json::object();
            for (const auto& [id, light] : b.lights) all[std::to_string(id)] = LightJson(light);
            Reply(res, all);
          }));
    s.Get(R"(/api/([^/]+)/lights/([^/]+))",
          Wrap(&b.port, [this, &b](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            const std::string id = req.matches[2].str();
            if (std::find(b.users.begin(), b.users.end(), req.matches[1].str()) == b.users.end()) {
              Reply(res, HueError(1, "/lights/" + id, "unauthorized user"));
              return;
            }
            int n = -1;
            try {
              n = std::stoi(id);
            } catch (...) {
            }
            auto it = b.lights.find(n);
            if (it == b.lights.end() || std::to_string(n) != id) {
              Reply(res,
                    HueError(3, "/lights/" + id, "resource, /lights/" + id + ", not available"));
              return;
            }
            Reply(res, LightJson(it->second));
          }));
    s.Put(R"(/api/([^/]+)/lights/([^/]+)/state)",
          Wrap(&b.port, [this, &b](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            const std::string id = req.matches[2].str();
            if (std::find(b.users.begin(), b.users.end(), req.matches[1].str()) == b.users.end()) {
              Reply(res, HueError(1, "/lights/" + id + "/state", "unauthorized user"));
              return;
            }
            int n = -1;
            try {
              n = std::stoi(id);
            } catch (...) {
            }
            auto it = b.lights.find(n);
            if (it == b.lights.end() || std::to_string(n) != id) {
              Reply(res, HueError(3, "/lights/" + id + "/state",
                                  "resource, /lights/" + id + "/state, not available"));
              return;
            }
            Json body = Json::parse(req.body, nullptr, false);
            if (body.is_discarded() || !body.is_object()) {
              Reply(res, HueError(2, "/lights/" + id + "/state", "body contains invalid json"));
              return;
            }
            Json result = Json::array();
            const std::string prefix = "/lights/" + id + "/state/";
            for (auto& [key, value] : body.items()) {
              if (key == "on" && value.is_boolean()) {
                it->second.on = value.get<bool>();
                result.push_back({{"success", {{prefix + "on", it->second.on}}}});
              } else if (key == "bri" && value.is_number_integer()) {
                // The bridge's brightness range is 1..254; it clamps rather than refuses.
                it->second.bri = std::clamp(value.get<int>(), 1, 254);
                result.push_back({{"success", {{prefix + "bri", it->second.bri}}}});
              } else {
                result.push_back({{"error",
                                   {{"type", 6},
                                    {"address", prefix + key},
                                    {"description", "parameter, " + key + ", not available"}}}});
              }
            }
            Reply(res, result);
          }));
    s.Post("/admin/linkbutton",
           Wrap(&b.port, [this, &b](const httplib::Request&, httplib::Response& res) {
             {
               std::lock_guard lock(mutex);
               b.linkButtonUntil = Clock::now() + options.linkButtonDuration;
             }
             Reply(res, Json{{"pressed", true}});
           }));
  }

  bool Authorized(const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == "Bearer " + options.smartThingsToken &&
        !options.smartThingsToken.empty())
      return true;
    Reply(res,
          {{"requestId", RandomHex(8)},
           {"error",
            {{"code", "UnauthorizedError"},
             {"message", "Unauthorized"},
             {"details", Json::array()}}}},
          401);
    return false;
  }

  LabSmartThing* FindThing(const std::string& id) {
    for (auto& t : things)
      if (t.deviceId == id) return &t;
    return nullptr;
  }

  static void NotFound(httplib::Response& res) {
    Reply(res,
          {{"requestId", RandomHex(8)},
           {"error", {{"code", "NotFoundError"}, {"message", "Not found"}}}},
          404);
  }

  std::string StatusJson(const LabSmartThing& d) {
    if (d.rawStatus) return *d.rawStatus;
    Json main = Json::object();
    if (HasCapability(d, "switch")) main["switch"] = {{"switch", {{"value", d.switchValue}}}};
    if (HasCapability(d, "switchLevel"))
      main["switchLevel"] = {{"level", {{"value", d.level}, {"unit", "%"}}}};
    if (HasCapability(d, "windowShade"))
      main["windowShade"] = {
          {"windowShade", {{"value", d.windowShade}}},
          {"supportedWindowShadeCommands", {{"value", {"open", "close", "pause"}}}}};
    return Json{{"components", {{"main", main}}}}.dump();
  }

  // The app sends its command lists with single-quoted strings; the lab reads those as well as
  // plain JSON, as an array of commands or an object with "commands".
  static Json ParseCommands(const std::string& text) {
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) {
      std::string normalised = text;
      std::replace(normalised.begin(), normalised.end(), '\'', '"');
      j = Json::parse(normalised, nullptr, false);
    }
    if (j.is_object() && j.contains("commands")) j = j["commands"];
    return j;
  }

  void SetUpService() {
    auto& s = *service;
    s.set_tcp_nodelay(true);
    s.Get("/", Wrap(&servicePort, [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            Json list = Json::array();
            for (const auto& b : bridges)
              list.push_back(
                  {{"id", b->id},
                   {"internalipaddress", std::string(kHost) + ":" + std::to_string(b->port)},
                   {"port", b->port}});
            Reply(res, list);
          }));
    s.Get(
        "/v1/devices",
        Wrap(&servicePort, [this](const httplib::Request& req, httplib::Response& res) {
          if (!Authorized(req, res)) return;
          std::lock_guard lock(mutex);
          Json items = Json::array();
          for (const auto& d : things) {
            Json components = Json::array();
            for (const auto& [id, caps] : d.components) {
              Json c = Json::array();
              for (const auto& cap : caps) c.push_back({{"id", cap}, {"version", 1}});
              components.push_back(
                  {{"id", id}, {"label", id}, {"capabilities", c}, {"categories", Json::array()}});
            }
            items.push_back({{"deviceId", d.deviceId},
                             {"name", d.name},
                             {"label", d.label},
                             {"locationId", "lab-location"},
                             {"roomId", "lab-room"},
                             {"components", components}});
          }
          Reply(res, {{"items", items}, {"_links", Json::object()}});
        }));
    s.Get(R"(/v1/devices/([^/]+)/status)",
          Wrap(&servicePort, [this](const httplib::Request& req, httplib::Response& res) {
            if (!Authorized(req, res)) return;
            std::lock_guard lock(mutex);
            LabSmartThing* d = FindThing(req.matches[1].str());
            if (d == nullptr) return NotFound(res);
            res.status = 200;
            res.set_content(StatusJson(*d), "application/json");
          }));
    s.Post(R"(/v1/devices/([^/]+)/commands)",
           Wrap(&servicePort, [this](const httplib::Request& req, httplib::Response& res) {
             if (!Authorized(req, res)) return;
             std::lock_guard lock(mutex);
             LabSmartThing* d = FindThing(req.matches[1].str());
             if (d == nullptr) return NotFound(res);
             const Json commands = ParseCommands(req.body);
             auto invalid = [&res](const std::string& why) {
               Reply(res,
                     {{"requestId", RandomHex(8)},
                      {"error", {{"code", "ConstraintViolationError"}, {"message", why}}}},
                     422);
             };
             if (!commands.is_array() || commands.empty())
               return invalid("commands must be a non-empty list");
             LabSmartThing next = *d;
             for (const Json& c : commands) {
               if (!c.is_object()) return invalid("command must be an object");
               const std::string capability = c.value("capability", "");
               const std::string command = c.value("command", "");
               const Json args = c.value("arguments", Json::array());
               if (!HasCapability(*d, capability))
                 return invalid("capability " + capability + " not supported");
               if (capability == "switch" && (command == "on" || command == "off")) {
                 next.switchValue = command;
               } else if (capability == "switchLevel" && command == "setLevel" && args.is_array() &&
                          !args.empty() && args[0].is_number()) {
                 next.level = std::clamp(args[0].get<int>(), 0, 100);
               } else if (capability == "windowShade" &&
                          (command == "open" || command == "close" || command == "pause")) {
                 if (command == "open") next.windowShade = "open";
                 if (command == "close") next.windowShade = "closed";
                 if (command == "pause") next.windowShade = "partially open";
               } else {
                 return invalid("command " + capability + "." + command + " not supported");
               }
             }
             *d = next;
             Json results = Json::array();
             for (size_t i = 0; i < commands.size(); ++i)
               results.push_back({{"id", RandomHex(8)}, {"status", "ACCEPTED"}});
             Reply(res, {{"results", results}});
           }));
  }
};

DeviceLab::DeviceLab(const std::string& definitionJson, DeviceLabOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  Json def = Json::parse(definitionJson, nullptr, false);
  if (def.is_discarded() || !def.is_object())
    throw std::runtime_error("lab definition is not a JSON object");
  try {
    if (def.contains("bridges")) {
      int index = 0;
      for (const Json& b : def.at("bridges")) {
        auto bridge = std::make_unique<Bridge>();
        bridge->id = b.value("id", "001788fffe" + std::to_string(100000 + index));
        if (b.contains("users"))
          for (const Json& u : b.at("users")) bridge->users.push_back(u.get<std::string>());
        if (b.contains("lights")) {
          for (auto& [id, l] : b.at("lights").items()) {
            LabLight light;
            light.name = l.value("name", "Light " + id);
            light.type = l.value("type", "Dimmable light");
            if (l.contains("state")) {
              const Json& st = l.at("state");
              light.on = st.value("on", false);
              light.bri = st.value("bri", 254);
              light.hue = st.value("hue", 0);
              light.sat = st.value("sat", 0);
            }
            bridge->lights[std::stoi(id)] = light;
          }
        }
        impl_->bridges.push_back(std::move(bridge));
        ++index;
      }
    }
    if (def.contains("smartthings") && def.at("smartthings").contains("devices"))
      for (const Json& d : def.at("smartthings").at("devices"))
        impl_->things.push_back(ParseSmartThing(d));
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("lab definition: ") + e.what());
  }
}

DeviceLab::~DeviceLab() { Stop(); }

std::string DeviceLab::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool DeviceLab::Start(std::string* error) {
  Impl& m = *impl_;
  if (m.running) return true;
  auto bindServer = [&](httplib::Server& server, int wanted) -> int {
    if (wanted == 0) return server.bind_to_any_port(kHost);
    return server.bind_to_port(kHost, wanted) ? wanted : -1;
  };
  m.service = std::make_unique<httplib::Server>();
  m.SetUpService();
  m.servicePort = bindServer(*m.service, m.options.servicePort);
  if (m.servicePort <= 0) {
    if (error) *error = "cannot bind 127.0.0.1:" + std::to_string(m.options.servicePort);
    m.service.reset();
    return false;
  }
  for (size_t i = 0; i < m.bridges.size(); ++i) {
    Bridge& b = *m.bridges[i];
    b.server = std::make_unique<httplib::Server>();
    m.SetUpBridge(b);
    const int wanted = i < m.options.bridgePorts.size() ? m.options.bridgePorts[i] : 0;
    b.port = bindServer(*b.server, wanted);
    if (b.port <= 0) {
      if (error) *error = "cannot bind 127.0.0.1:" + std::to_string(wanted);
      m.running = true;
      Stop();
      return false;
    }
    if (m.options.pressLinkButton) b.linkButtonUntil = Clock::now() + m.options.linkButtonDuration;
  }
  m.serviceThread = std::thread([s = m.service.get()] { s->listen_after_bind(); });
  for (auto& b : m.bridges)
    b->thread = std::thread([s = b->server.get()] { s->listen_after_bind(); });
  m.running = true;
  // A stop before a server loop has started would be lost and leave that loop running forever.
  auto allRunning = [&m] {
    if (!m.service->is_running()) return false;
    for (const auto& b : m.bridges)
      if (!b->server->is_running()) return false;
    return true;
  };
  while (!allRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void DeviceLab::Stop() {
  Impl& m = *impl_;
  if (!m.running) return;
  if (m.service) m.service->stop();
  for (auto& b : m.bridges)
    if (b->server) b->server->stop();
  if (m.serviceThread.joinable()) m.serviceThread.join();
  for (auto& b : m.bridges)
    if (b->thread.joinable()) b->thread.join();
  m.running = false;
}

int DeviceLab::ServicePort() const { return impl_->servicePort; }

std::vector<int> DeviceLab::BridgePorts() const {
  std::vector<int> ports;
  for (const auto& b : impl_->bridges) ports.push_back(b->port);
  return ports;
}

std::string DeviceLab::SmartThingsApiBase() const {
  return std::string("http://") + kHost + ":" + std::to_string(impl_->servicePort);
}
std::string DeviceLab::DiscoveryUrl() const { return SmartThingsApiBase() + "/"; }
size_t DeviceLab::BridgeCount() const { return impl_->bridges.size(); }

void DeviceLab::PressLinkButton(size_t bridge) {
  PressLinkButton(bridge, impl_->options.linkButtonDuration);
}

void DeviceLab::PressLinkButton(size_t bridge, Clock::duration duration) {
  std::lock_guard lock(impl_->mutex);
  impl_->bridges.at(bridge)->linkButtonUntil = Clock::now() + duration;
}

void DeviceLab::AddBridgeUser(size_t bridge, const std::string& user) {
  std::lock_guard lock(impl_->mutex);
  impl_->bridges.at(bridge)->users.push_back(user);
}

std::vector<std::string> DeviceLab::BridgeUsers(size_t bridge) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->bridges.at(bridge)->users;
}

std::optional<LabLight> DeviceLab::Light(size_t bridge, int id) const {
  std::lock_guard lock(impl_->mutex);
  const auto& lights = impl_->bridges.at(bridge)->lights;
  auto it = lights.find(id);
  if (it == lights.end()) return std::nullopt;
  return it->second;
}

void DeviceLab::SetLight(size_t bridge, int id, const LabLight& light) {
  std::lock_guard lock(impl_->mutex);
  impl_->bridges.at(bridge)->lights[id] = light;
}

void DeviceLab::RemoveLight(size_t bridge, int id) {
  std::lock_guard lock(impl_->mutex);
  impl_->bridges.at(bridge)->lights.erase(id);
}

std::optional<LabSmartThing> DeviceLab::SmartThing(const std::string& deviceId) const {
  std::lock_guard lock(impl_->mutex);
  for (const auto& t : impl_->things)
    if (t.deviceId == deviceId) return t;
  return std::nullopt;
}

std::vector<LabRequest> DeviceLab::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void DeviceLab::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

}  // namespace havrelo

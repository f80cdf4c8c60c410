#include "DeviceLab.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "engine/platform/mdns/ServiceDiscovery.h"

namespace havrelo {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kHost = "127.0.0.1";

// One simulated bridge: its pairing state, its lights and up to two servers over that same state.
// Route handlers keep references to it, so it lives behind a unique_ptr and its address stays the
// same for as long as the lab exists.
struct Bridge {
  std::string id;
  std::vector<std::string> users;
  std::map<int, LabLight> lights;
  // The link button counts as pressed from linkButtonFrom up to, but not including,
  // linkButtonUntil. With both at their default the window is empty, so the button starts out
  // unpressed.
  Clock::time_point linkButtonFrom{};
  Clock::time_point linkButtonUntil{};
  int pairingAttempts = 0;
  // Handlers hold a pointer to this field and read it for each request, because the routes are
  // registered before the port is known. It is also the key for recorded requests, rate limits and
  // in-flight counts, for HTTPS requests too.
  int port = 0;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  // The local API over HTTPS, with a certificate issued to the bridge's id (or to another name,
  // when a test asks for a wrong one).
  int tlsPort = 0;
  std::string certificateName;
  // Part of the certificate's file name, so raising it makes CertificateFor issue a new
  // certificate for the same name instead of reusing the existing one.
  int certificateGeneration = 0;
  std::unique_ptr<httplib::SSLServer> tls;
  std::thread tlsThread;
  // Open event streams: each has the events not yet written to it. Guarded by the lab's mutex.
  struct Stream {
    std::deque<std::string> events;
    // Set from outside to end the stream; the content provider tests it before looking at the
    // queue, so events still waiting at that moment are not sent.
    bool dropped = false;
  };
  std::vector<std::shared_ptr<Stream>> streams;
};

// The v2 id of a v1 light: a fixed UUID per bridge and light number.
std::string V2LightId(const std::string& bridgeId, int light) {
  // Twelve hexadecimal digits and the terminating zero. Light 1 of bridge 001788fffe100000 becomes
  // 001788ff-0000-4000-8000-000000000001; the zeros appended to the bridge id only matter when it
  // has fewer than eight characters.
  char tail[13];
  std::snprintf(tail, sizeof(tail), "%012x", light);
  std::string head = (bridgeId + "00000000").substr(0, 8);
  return head + "-0000-4000-8000-" + tail;
}

// A self-issued certificate and key for `name` (letters and digits only), made with the openssl
// tool once per name and generation in a folder of this process; false when it cannot be made.
bool CertificateFor(const std::string& name, int generation, std::string* cert, std::string* key) {
  // The name goes unquoted into a shell command below, so anything other than letters and digits
  // is refused here, and so is an empty name.
  if (name.empty() ||
      !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
    return false;
  // Shared by all labs in the process, since they use the same folder: two of them asking for the
  // same name must not run openssl on the same files at once.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("havrelo-lab-certs-" + std::to_string(::getpid()));
  // An error here is not reported by itself; without the folder openssl cannot write its files and
  // the function returns false at the end.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string base = (dir / (name + "-" + std::to_string(generation))).string();
  *cert = base + ".crt";
  *key = base + ".key";
  // Both files must be there for a pair to be reused, so a restart of the lab with the same name
  // and generation keeps the certificate it had.
  if (std::filesystem::exists(*cert) && std::filesystem::exists(*key)) return true;
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 "
      "-subj /CN=" +
      name + " -addext subjectAltName=DNS:" + name + " -keyout '" + *key + "' -out '" + *cert +
      "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && std::filesystem::exists(*cert);
}

// Removes this process's certificate folder at exit.
struct CertificateFolder {
  // Takes the error code overload because a destructor must not throw; when no certificate was
  // made there is no folder, and the removal does nothing.
  ~CertificateFolder() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                    ("havrelo-lab-certs-" + std::to_string(::getpid())),
                                ec);
  }
};
CertificateFolder certificateFolder;

// The v1 API reports errors as a list with one object per error, for example
// [{"error":{"type":1,"address":"/lights","description":"unauthorized user"}}]. Callers send it
// with status 200 unless they pass another.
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

// Looks through all components, so a capability counts for the device wherever it is declared.
bool HasCapability(const LabSmartThing& d, const std::string& capability) {
  for (const auto& [component, caps] : d.components)
    if (std::find(caps.begin(), caps.end(), capability) != caps.end()) return true;
  return false;
}

std::string RandomHex(size_t n) {
  // One generator per thread, so server threads can call this with or without the lab's mutex
  // held. Each character uses the low four bits of one draw; n is the number of characters, not
  // bytes.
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
  if (path != "/api/config" && std::regex_match(path, m, user)) return "/api/***" + m[1].str();
  return path;
}

// Only deviceId is required; at() throws without it, and the DeviceLab constructor turns that into
// its own error. Other absent keys keep the defaults of LabSmartThing, and an absent name falls
// back to the label.
LabSmartThing ParseSmartThing(const Json& j) {
  LabSmartThing d;
  d.deviceId = j.at("deviceId").get<std::string>();
  d.label = j.value("label", "");
  d.name = j.value("name", d.label);
  if (j.contains("components")) {
    for (const Json& c : j.at("components")) {
      std::vector<std::string> caps;
      // A capability may be written as a plain string or as an object with an "id", the form the
      // service itself lists; both end up as the bare id.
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
  d.refuseCommands = j.value("refuseCommands", 0);
  if (j.contains("rawStatus")) {
    const Json& raw = j.at("rawStatus");
    // A string is taken as the exact reply text, which lets a definition hold a status that is not
    // valid JSON. Any other value is serialized back to JSON text.
    d.rawStatus = raw.is_string() ? raw.get<std::string>() : raw.dump();
  }
  return d;
}

// A loopback port that nothing listens on (bound once, then released).
int UnusedPort() {
  // Binding to port 0 makes the system pick a free port, getsockname tells which one, and closing
  // the socket releases it so that connections there find no listener. When any of the calls
  // fails, the result is 9.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 9;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  int port = 9;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// The most arrivals within any one second.
int PeakPerSecond(std::vector<Clock::time_point> times) {
  // Sorting is needed because requests are recorded when they are answered, not in order of
  // arrival. A window then slides over the times: for arrivals at 0, 0.4, 0.9 and 1.2 s the last
  // one pushes out the first, leaving three, so the peak is 3. No arrivals give 0.
  std::sort(times.begin(), times.end());
  int peak = 0;
  size_t first = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    while (times[i] - times[first] >= std::chrono::seconds(1)) ++first;
    peak = std::max(peak, static_cast<int>(i - first + 1));
  }
  return peak;
}

}  // namespace

// The lab's state and the handlers that work on it. Handlers run on the servers' threads and
// capture this object and their bridge by reference, so both must outlive the servers; Stop joins
// those threads before anything is destroyed.
struct DeviceLab::Impl {
  DeviceLabOptions options;
  // Not recursive: Record, OverLimit and the public accessors lock it themselves and must be
  // called without it, while FindLight, FindThing and QueueLightEvent expect the caller to hold
  // it.
  mutable std::mutex mutex;
  std::vector<std::unique_ptr<Bridge>> bridges;
  std::vector<LabSmartThing> things;
  std::vector<LabRequest> requests;
  std::unique_ptr<httplib::Server> service;
  std::thread serviceThread;
  std::unique_ptr<engine::ServiceAnnouncer> announcer;
  int servicePort = 0;
  int deadPort = 0;
  bool running = false;
  // Atomic because SleepFor polls it without the mutex. Stop still sets it under the mutex, so
  // that an event stream cannot miss the change between testing its condition and starting to
  // wait.
  std::atomic<bool> stopping{false};
  std::condition_variable streamed;  // an event was queued, a stream dropped, or the lab stops
  // Compiled once in the constructor from the stall pattern; empty when no pattern was given, in
  // which case no request is stalled.
  std::optional<std::regex> stall;
  // Guarded by `mutex`: requests being answered per port and their peak; recent arrivals per
  // limited service (a bridge's port, or kSmartThingsKey) for the rate limits.
  std::map<int, int> inFlight, peakInFlight;
  std::map<int, std::deque<Clock::time_point>> recent;
  int discoveryRequests = 0;
  uint64_t eventCounter = 0;
  // Negative, so it cannot coincide with a bridge's port, which is the other kind of key in
  // `recent`.
  static constexpr int kSmartThingsKey = -1;

  // Takes the arrival time from the caller, so a delayed reply is still recorded at the moment its
  // request came in. The log callback is called after the mutex is released, which lets it query
  // the lab without deadlock.
  void Record(int port, const httplib::Request& req, const httplib::Response& res,
              Clock::time_point at) {
    LabRequest r{port,       req.method, MaskPath(req.path), req.body,
                 res.status, at,         req.ssl != nullptr};
    {
      std::lock_guard lock(mutex);
      requests.push_back(r);
    }
    if (options.log)
      options.log(std::to_string(port) + (r.tls ? " https " : " ") + r.method + " " + r.path +
                  " -> " + std::to_string(r.status));
  }

  // Records the request once the handler has answered, before the reply goes out, so a client
  // that has its reply always finds its request recorded.
  template <class F>
  httplib::Server::Handler Wrap(const int* port, F f) {
    // The port is passed as a pointer because routes are registered before the socket is bound;
    // its value is read when a request arrives. Requests refused by a rate limit skip the handler
    // but are counted and recorded like the others.
    return [this, port, f](const httplib::Request& req, httplib::Response& res) {
      const Clock::time_point at = Clock::now();
      const int p = *port;
      {
        std::lock_guard lock(mutex);
        // Counted before the delay, so slowed or stalled requests overlap here as they do for the
        // client. With three held at once on a port, its peak becomes at least 3.
        const int n = ++inFlight[p];
        peakInFlight[p] = std::max(peakInFlight[p], n);
      }
      Delay(req);
      if (!Refused(p, req, res)) f(req, res);
      {
        std::lock_guard lock(mutex);
        --inFlight[p];
      }
      Record(p, req, res, at);
    };
  }

  // Sleeps in short steps so that a stopping lab is never held up.
  void SleepFor(std::chrono::milliseconds total) {
    // The steps are 5 ms, so a thread held here notices a stop after about that time instead of
    // sleeping out the full delay.
    const Clock::time_point until = Clock::now() + total;
    while (!stopping && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // The two delays add up. The stall pattern is searched for anywhere in text such as "GET
  // /api/abc/lights", with the real path and not the masked one. No lock is held while sleeping,
  // so other requests proceed.
  void Delay(const httplib::Request& req) {
    if (options.replyDelay.count() > 0) SleepFor(options.replyDelay);
    if (stall && std::regex_search(req.method + " " + req.path, *stall))
      SleepFor(options.stallDuration);
  }

  // Counts the arrival against the limit of `key`; true when it is over the limit.
  bool OverLimit(int key, int perSecond) {
    // A limit of zero or less means unlimited.
    if (perSecond <= 0) return false;
    std::lock_guard lock(mutex);
    auto& q = recent[key];
    const Clock::time_point now = Clock::now();
    while (!q.empty() && now - q.front() >= std::chrono::seconds(1)) q.pop_front();
    // A refused arrival is not added to the queue, so it does not prolong the refusal. With a
    // limit of 2 and arrivals at 0, 0.3, 0.5 and 1.0 s, the third is refused, and the fourth
    // passes because the first has just left the one-second window.
    if (static_cast<int>(q.size()) >= perSecond) return true;
    q.push_back(now);
    return false;
  }

  // Answers as each service does when asked too often; true when it did.
  bool Refused(int port, const httplib::Request& req, httplib::Response& res) {
    const std::string retry = std::to_string(options.retryAfterSeconds);
    // The service port carries two things with separate limits: "/" is the discovery list, the
    // other paths are the SmartThings API. Any other port belongs to a bridge.
    if (port == servicePort) {
      if (req.path == "/") {
        bool limited = false;
        {
          std::lock_guard lock(mutex);
          // Refuses the first requests and then lets the rest through: with the option at 2, the
          // first two discovery requests get 429 and the third gets the list. The counter is not
          // reset by a restart of the lab.
          limited = discoveryRequests++ < options.discoveryTooManyRequests;
        }
        if (!limited) return false;
        res.set_header("Retry-After", retry);
        Reply(res, {{"error", "Too Many Requests"}}, 429);
        return true;
      }
      if (!OverLimit(kSmartThingsKey, options.smartThingsRateLimit)) return false;
      res.set_header("Retry-After", retry);
      Reply(res,
            {{"requestId", RandomHex(8)},
             {"error", {{"code", "TooManyRequestError"}, {"message", "Too many requests"}}}},
            429);
      return true;
    }
    if (!OverLimit(port, options.bridgeRateLimit)) return false;
    // A bridge that is asked too often answers with its own error document and status 503, and
    // without the Retry-After header that the service sends.
    Reply(res, HueError(901, req.path, "Internal error, 503"), 503);
    return true;
  }

  static void Reply(httplib::Response& res, const Json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  }

  // The light a request's user and id name (matches 1 and 2), or null after replying the bridge's
  // error for an unknown user (type 1) or light (type 3) at `address`. Under the lab's lock.
  static LabLight* FindLight(Bridge& b, const httplib::Request& req, httplib::Response& res,
                             const std::string& address) {
    // The user is checked before the light, so an unknown user learns nothing about which lights
    // exist. The returned pointer leads into the bridge's map and holds only while the caller
    // keeps the mutex.
    const std::string id = req.matches[2].str();
    if (std::find(b.users.begin(), b.users.end(), req.matches[1].str()) == b.users.end()) {
      Reply(res, HueError(1, address, "unauthorized user"));
      return nullptr;
    }
    int n = -1;
    try {
      n = std::stoi(id);
    } catch (...) {
    }
    auto it = b.lights.find(n);
    // Comparing the number's text with the id refuses what stoi would accept: "12abc" parses as 12
    // and "007" as 7, but neither equals its text, so both get the error for an unknown light. An
    // id that does not parse leaves n at -1 and fails the same way.
    if (it == b.lights.end() || std::to_string(n) != id) {
      Reply(res, HueError(3, address, "resource, " + address + ", not available"));
      return nullptr;
    }
    return &it->second;
  }

  // The light's state as the v2 API and its events show it.
  static Json V2Light(const Bridge& b, int id, const LabLight& l) {
    // The v1 brightness of up to 254 becomes a percentage with two decimals: 254 gives 100, 127
    // gives 50 and 1 gives 0.39. The multiplication by 10000 before rounding and the division by
    // 100 after it keep those two decimals.
    return {{"id", V2LightId(b.id, id)},
            {"id_v1", "/lights/" + std::to_string(id)},
            {"type", "light"},
            {"on", {{"on", l.on}}},
            {"dimming", {{"brightness", std::round(l.bri * 10000.0 / 254.0) / 100.0}}},
            {"metadata", {{"name", l.name}}}};
  }

  // Tells every open stream of `b` that light `id` changed. Under the lab's lock.
  void QueueLightEvent(Bridge& b, int id) {
    auto it = b.lights.find(id);
    // With no open stream the event is discarded rather than kept, so a client that connects later
    // has to read the current state itself.
    if (it == b.lights.end() || b.streams.empty()) return;
    const Json event = Json::array({{{"creationtime", "2026-01-01T00:00:00Z"},
                                     {"id", RandomHex(8) + "-0000-4000-8000-" + RandomHex(6)},
                                     {"type", "update"},
                                     {"data", Json::array({V2Light(b, id, it->second)})}}});
    // Server-sent event framing: an id line, a data line with the JSON, and the empty line that
    // ends the event. The counter is shared by all bridges, so ids seen on one stream rise but may
    // have gaps.
    const std::string text =
        "id: " + std::to_string(++eventCounter) + ":0\ndata: " + event.dump() + "\n\n";
    for (auto& stream : b.streams) stream->events.push_back(text);
    // All streams wait on the same condition variable, so all are woken, and those of other
    // bridges find their queues empty and wait on.
    streamed.notify_all();
  }

  // The v2 event stream and light resources, authenticated by the application key header.
  void SetUpEvents(Bridge& b, httplib::Server& s) {
    // Locks the mutex itself, so handlers must call it before taking the lock. An absent header
    // yields an empty key, which is refused explicitly.
    auto known = [this, &b](const httplib::Request& req) {
      const std::string key = req.get_header_value("hue-application-key");
      std::lock_guard lock(mutex);
      return !key.empty() && std::find(b.users.begin(), b.users.end(), key) != b.users.end();
    };
    auto forbidden = [](httplib::Response& res) {
      Reply(res,
            {{"errors", Json::array({{{"description", "Forbidden"}}})}, {"data", Json::array()}},
            403);
    };
    s.Get("/clip/v2/resource/light",
          Wrap(&b.port,
               [this, &b, known, forbidden](const httplib::Request& req, httplib::Response& res) {
                 if (!known(req)) return forbidden(res);
                 std::lock_guard lock(mutex);
                 Json data = Json::array();
                 for (const auto& [id, light] : b.lights) data.push_back(V2Light(b, id, light));
                 Reply(res, {{"errors", Json::array()}, {"data", data}});
               }));
    // Not wrapped: a stream stays open and is not a request being answered.
    s.Get("/eventstream/clip/v2",
          [this, &b, known, forbidden](const httplib::Request& req, httplib::Response& res) {
            const Clock::time_point at = Clock::now();
            bool offered = false;
            {
              // Read under the lock because SetEventStream can change the option while the servers
              // run.
              std::lock_guard lock(mutex);
              offered = options.eventStream;
            }
            if (!offered) {
              res.status = 404;
            } else if (!known(req)) {
              forbidden(res);
            } else {
              auto stream = std::make_shared<Bridge::Stream>();
              // A line that starts with a colon is a comment in an event stream; queued first, it
              // gives the client some data at once, before any light has changed.
              stream->events.push_back(": hi\n\n");
              {
                std::lock_guard lock(mutex);
                b.streams.push_back(stream);
              }
              res.set_header("Cache-Control", "no-cache");
              // The server calls the provider repeatedly until it returns false, and then the
              // releaser takes the stream off the bridge's list. Both share ownership of the
              // stream, so it stays valid if one of them outlives the other.
              res.set_chunked_content_provider(
                  "text/event-stream",
                  [this, stream](size_t, httplib::DataSink& sink) {
                    std::unique_lock lock(mutex);
                    // The wait is limited so that control returns to the server loop a few times a
                    // second even when nothing happens. Returning true without having written
                    // anything just leads to another call.
                    streamed.wait_for(lock, std::chrono::milliseconds(200), [&] {
                      return stopping || stream->dropped || !stream->events.empty();
                    });
                    if (stopping || stream->dropped) return false;
                    while (!stream->events.empty()) {
                      // The event is moved out of the queue before the lock is released, as other
                      // threads may append to the queue during the write. Writing under the lock
                      // would let one slow client block the whole lab.
                      const std::string text = std::move(stream->events.front());
                      stream->events.pop_front();
                      lock.unlock();
                      if (!sink.write(text.data(), text.size())) return false;
                      lock.lock();
                    }
                    return true;
                  },
                  [this, &b, stream](bool) {
                    std::lock_guard lock(mutex);
                    std::erase(b.streams, stream);
                  });
            }
            // Recorded when the stream is opened or refused, not when it ends, so a test can see
            // the request while the stream is still running.
            Record(b.port, req, res, at);
          });
  }

  // Serves the bridge's API over HTTPS too, at `wanted` (0: a free port).
  // Announces each bridge that serves HTTPS on the local link as bridges do: "_hue._tcp" at its
  // HTTPS port, its id in the TXT record "bridgeid". A bridge without HTTPS is not announced.
  bool Announce(std::string* error) {
    std::vector<engine::AnnouncedService> services;
    for (const auto& b : bridges) {
      if (b->tlsPort <= 0) continue;
      std::string upper = b->id;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      engine::AnnouncedService s;
      // The last six characters of the id in capitals, so 001788fffe10abcd is announced as "Hue
      // Bridge - 10ABCD". A shorter id is used whole.
      s.name = "Hue Bridge - " + upper.substr(upper.size() > 6 ? upper.size() - 6 : 0);
      s.type = "_hue._tcp";
      s.hostName = "hue-bridge-" + b->id + ".local";
      s.address = kHost;
      s.port = b->tlsPort;
      s.text = {{"bridgeid", b->id}, {"modelid", "BSB002"}};
      services.push_back(std::move(s));
    }
    announcer = std::make_unique<engine::ServiceAnnouncer>();
    const absl::Status announced = announcer->Start(std::move(services));
    if (announced.ok()) return true;
    // The announcer is kept only when it runs, so the pointer is null after a failure and Stop has
    // nothing to withdraw.
    announcer.reset();
    if (error) *error = "cannot announce the bridges by mDNS: " + std::string(announced.message());
    return false;
  }

  // Used for a first start, after a move, and at the old port when a certificate is replaced. Each
  // failure after the server is made resets b.tls, so a non-null b.tls means that the bridge
  // serves HTTPS.
  bool StartTls(Bridge& b, int wanted, std::string* error) {
    std::string cert, key;
    const std::string name = b.certificateName.empty() ? b.id : b.certificateName;
    if (!CertificateFor(name, b.certificateGeneration, &cert, &key)) {
      if (error) *error = "cannot make a certificate for " + name + " (is openssl installed?)";
      return false;
    }
    b.tls = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    if (!b.tls->is_valid()) {
      if (error) *error = "the HTTPS server does not start";
      b.tls.reset();
      return false;
    }
    // The same routes over the same Bridge as the plain server, so a light changed through one is
    // seen changed through the other.
    SetUpBridge(b, *b.tls);
    const int port = wanted == 0 ? b.tls->bind_to_any_port(kHost)
                                 : (b.tls->bind_to_port(kHost, wanted) ? wanted : -1);
    if (port <= 0) {
      if (error) *error = "cannot bind 127.0.0.1:" + std::to_string(wanted) + " for HTTPS";
      b.tls.reset();
      return false;
    }
    {
      // The discovery handler and the public accessors read the port from other threads under this
      // mutex.
      std::lock_guard lock(mutex);
      b.tlsPort = port;
    }
    // The thread uses a plain pointer to the server, so the server may be destroyed only after the
    // join in StopTls. The wait that follows makes sure that a later stop reaches a loop that is
    // already running.
    b.tlsThread = std::thread([s = b.tls.get()] { s->listen_after_bind(); });
    while (!b.tls->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

  // The order matters: stop ends the loop, the join waits for the thread that uses the server, and
  // only then is the server destroyed. Does nothing for a bridge without HTTPS. Must be called
  // without the mutex, since handlers that are still finishing need it.
  void StopTls(Bridge& b) {
    if (b.tls) b.tls->stop();
    if (b.tlsThread.joinable()) b.tlsThread.join();
    b.tls.reset();
  }

  // What a bridge tells anyone about itself, and with a known user, the rest of its config.
  static Json ShortConfig(const Bridge& b) {
    std::string upper = b.id;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string mac;
    // Takes two digits at a time and stops at the 17 characters of a full address. For
    // 001788fffe100000 it reads 00, 17 and 88, skips fffe, then reads 10, 00 and 00, giving
    // 00:17:88:10:00:00.
    for (size_t i = 0; i + 1 < b.id.size() && mac.size() < 17; i += 2) {
      if (i == 6) i += 4;  // the id is the MAC with fffe in its middle
      if (!mac.empty()) mac += ":";
      mac += b.id.substr(i, 2);
    }
    return {{"name", "Havrelo lab bridge"},
            {"datastoreversion", "163"},
            {"swversion", "1967054020"},
            {"apiversion", "1.67.0"},
            {"mac", mac},
            {"bridgeid", upper},
            {"factorynew", false},
            {"replacesbridgeid", nullptr},
            {"modelid", "BSB002"},
            {"starterkitid", ""}};
  }
  // Builds on ShortConfig, so both answers agree on the fields they share. The caller holds the
  // mutex, as the user list and the link button window are read here.
  Json FullConfig(const Bridge& b, int port) const {
    Json c = ShortConfig(b);
    Json whitelist = Json::object();
    for (const auto& u : b.users)
      whitelist[u] = {{"last use date", "2026-01-01T00:00:00"},
                      {"create date", "2026-01-01T00:00:00"},
                      {"name", "havrelo"}};
    c.update(
        {{"zigbeechannel", 25},
         {"ipaddress", kHost},
         {"netmask", "255.0.0.0"},
         {"gateway", kHost},
         {"dhcp", false},
         {"proxyaddress", "none"},
         {"proxyport", 0},
         {"UTC", "2026-01-01T00:00:00"},
         {"localtime", "2026-01-01T00:00:00"},
         {"timezone", "Europe/Oslo"},
         {"whitelist", whitelist},
         {"linkbutton", Clock::now() < b.linkButtonUntil && Clock::now() >= b.linkButtonFrom},
         {"portalservices", false},
         {"portalconnection", "disconnected"},
         {"internetservices", {{"internet", "disconnected"}, {"remoteaccess", "disconnected"}}},
         {"swupdate2", {{"state", "noupdates"}, {"autoinstall", {{"on", false}}}}},
         {"port", port}});
    return c;
  }

  // Called once per server: for the plain one, for the HTTPS one, and again for the fresh server
  // after a move. The bridge's state is not touched, only routes are registered, so lights, users
  // and pairing survive those changes.
  void SetUpBridge(Bridge& b, httplib::Server& s) {
    s.set_tcp_nodelay(true);
    SetUpEvents(b, s);
    // Must be registered before the pattern for /api/<user>, since routes are tried in order of
    // registration and "config" would otherwise be taken for a user name.
    s.Get("/api/config", Wrap(&b.port, [this, &b](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            Reply(res, ShortConfig(b));
          }));
    // The whole datastore, as clients read it to learn what a bridge has.
    s.Get(R"(/api/([^/]+)/?)",
          Wrap(&b.port, [this, &b](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (std::find(b.users.begin(), b.users.end(), req.matches[1].str()) == b.users.end())
              return Reply(res, HueError(1, "/", "unauthorized user"));
            Json lights = Json::object();
            for (const auto& [id, light] : b.lights) lights[std::to_string(id)] = LightJson(light);
            Reply(res, {{"lights", lights},
                        {"groups", Json::object()},
                        {"config", FullConfig(b, b.port)},
                        {"schedules", Json::object()},
                        {"scenes", Json::object()},
                        {"rules", Json::object()},
                        {"sensors", Json::object()},
                        {"resourcelinks", Json::object()}});
          }));
    s.Get(R"(/api/([^/]+)/config)",
          Wrap(&b.port, [this, &b](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            const bool known =
                std::find(b.users.begin(), b.users.end(), req.matches[1].str()) != b.users.end();
            // An unknown user is not an error on this path: it gets the same short description as
            // a caller without a user.
            Reply(res, known ? FullConfig(b, b.port) : ShortConfig(b));
          }));
    // Anything else gets what a bridge answers to an unknown resource or method.
    s.set_error_handler([this, &b](const httplib::Request& req, httplib::Response& res) {
      // The v2 API has its own answers; only the v1 API answers with its error list.
      if ((res.status != 404 && res.status != 405) || req.path.rfind("/api", 0) != 0) return;
      std::string path = req.path;
      // The address in the error leaves out the user: /api/abc/foo/1 is reported as /foo/1, and
      // /api/abc alone as "/". The search starts at 5, just after "/api/".
      if (path.rfind("/api/", 0) == 0) {
        const size_t user = path.find('/', 5);
        path = user == std::string::npos ? "/" : path.substr(user);
      }
      Reply(res,
            HueError(4, path, "method, " + req.method + ", not available for resource, " + path));
      // These requests matched no route and so did not pass through Wrap; they are recorded here,
      // without delay, rate limit or in-flight count.
      Record(b.port, req, res, Clock::now());
    });
    s.Post(R"(/api/?)",
           Wrap(&b.port, [this, &b](const httplib::Request& req, httplib::Response& res) {
             // With exceptions turned off, malformed text gives a discarded value that the next
             // line tests, so bad input becomes a bridge error instead of an exception in the
             // handler.
             Json body = Json::parse(req.body, nullptr, false);
             if (body.is_discarded() || !body.is_object() || !body.contains("devicetype")) {
               Reply(res, HueError(2, "/", "body contains invalid json"));
               return;
             }
             std::lock_guard lock(mutex);
             const Clock::time_point now = Clock::now();
             // Counted before the test, and only for requests with a valid body. With
             // linkButtonAfterAttempts at 2, the first two attempts fail and the third succeeds,
             // even if the button has not been pressed.
             ++b.pairingAttempts;
             const bool pressed = (now >= b.linkButtonFrom && now < b.linkButtonUntil) ||
                                  (options.linkButtonAfterAttempts > 0 &&
                                   b.pairingAttempts > options.linkButtonAfterAttempts);
             if (!pressed) {
               Reply(res, HueError(101, "", "link button not pressed"));
               return;
             }
             const std::string user = RandomHex(40);
             // From here on the name is accepted on both servers and as the application key of the
             // v2 API, until RemoveBridgeUser takes it out.
             b.users.push_back(user);
             Json success = {{"username", user}};
             if (body.value("generateclientkey", false)) success["clientkey"] = RandomHex(32);
             Reply(res, Json::array({{{"success", success}}}));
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
            if (LabLight* light = FindLight(b, req, res, "/lights/" + id))
              Reply(res, LightJson(*light));
          }));
    s.Put(
        R"(/api/([^/]+)/lights/([^/]+)/state)",
        Wrap(&b.port, [this, &b](const httplib::Request& req, httplib::Response& res) {
          std::lock_guard lock(mutex);
          const std::string id = req.matches[2].str();
          LabLight* found = FindLight(b, req, res, "/lights/" + id + "/state");
          if (found == nullptr) return;
          LabLight& light = *found;
          Json body = Json::parse(req.body, nullptr, false);
          if (body.is_discarded() || !body.is_object()) {
            Reply(res, HueError(2, "/lights/" + id + "/state", "body contains invalid json"));
            return;
          }
          // One entry per parameter, success or error, in a reply with status 200; a refused
          // parameter does not undo those that were applied.
          Json result = Json::array();
          const std::string prefix = "/lights/" + id + "/state/";
          // The on-state applies first: brightness cannot change on a light left off.
          if (body.contains("on") && body["on"].is_boolean()) {
            light.on = body["on"].get<bool>();
            result.push_back({{"success", {{prefix + "on", light.on}}}});
          }
          for (auto& [key, value] : body.items()) {
            // A JSON object is walked in sorted key order, so "bri" would come before "on"; that
            // is why the on-state was handled ahead of the loop. An "on" that is not a boolean was
            // not handled there and falls through to the last branch. For example,
            // {"on":false,"bri":50} switches the light off and then gets error 201 for bri.
            if (key == "on" && value.is_boolean()) continue;
            if (key == "bri" && value.is_number_integer() && !light.on) {
              result.push_back({{"error",
                                 {{"type", 201},
                                  {"address", prefix + key},
                                  {"description",
                                   "parameter, bri, is not modifiable. Device is set to off."}}}});
            } else if (key == "bri" && value.is_number_integer()) {
              // The bridge's brightness range is 1..254; it clamps rather than refuses.
              light.bri = std::clamp(value.get<int>(), 1, 254);
              result.push_back({{"success", {{prefix + "bri", light.bri}}}});
            } else {
              result.push_back({{"error",
                                 {{"type", 6},
                                  {"address", prefix + key},
                                  {"description", "parameter, " + key + ", not available"}}}});
            }
          }
          // FindLight has already established that the id is the plain text of an existing light's
          // number, so the conversion cannot throw. The event is queued under the same lock as the
          // change and carries the state after it.
          QueueLightEvent(b, std::stoi(id));
          Reply(res, result);
        }));
    s.Post("/admin/linkbutton",
           Wrap(&b.port, [this, &b](const httplib::Request&, httplib::Response& res) {
             {
               std::lock_guard lock(mutex);
               // Starts a new window at each call, replacing whatever remained of the previous
               // one. No user is needed, as pressing the button comes before pairing.
               b.linkButtonFrom = Clock::now();
               b.linkButtonUntil = b.linkButtonFrom + options.linkButtonDuration;
             }
             Reply(res, Json{{"pressed", true}});
           }));
  }

  bool Authorized(const httplib::Request& req, httplib::Response& res) {
    // With no token configured everything is refused; the second test keeps a bare "Bearer "
    // header from matching an empty token. The function has already sent the 401 when it returns
    // false, so callers just return.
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

  // The caller must hold the mutex for as long as it uses the pointer. If two things share an id,
  // the first one is found.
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

  static Json DeviceJson(const LabSmartThing& d) {
    Json components = Json::array();
    for (const auto& [id, caps] : d.components) {
      Json c = Json::array();
      for (const auto& cap : caps) c.push_back({{"id", cap}, {"version", 1}});
      components.push_back(
          {{"id", id}, {"label", id}, {"capabilities", c}, {"categories", Json::array()}});
    }
    return {{"deviceId", d.deviceId},
            {"name", d.name},
            {"label", d.label},
            {"manufacturerName", "Havrelo lab"},
            {"presentationId", "lab-" + d.name},
            {"locationId", "lab-location"},
            {"roomId", "lab-room"},
            {"components", components},
            {"type", "VIPER"},
            {"restrictionTier", 0}};
  }

  std::string StatusJson(const LabSmartThing& d) {
    // A raw status replaces the document entirely and is returned as it stands, whether or not it
    // is JSON. Otherwise the values are reported under "main", whichever component declares the
    // capability.
    if (d.rawStatus) return *d.rawStatus;
    Json main = Json::object();
    if (HasCapability(d, "switch")) main["switch"] = {{"switch", {{"value", d.switchValue}}}};
    if (HasCapability(d, "switchLevel"))
      main["switchLevel"] = {{"level", {{"value", d.level}, {"unit", "%"}}}};
    if (HasCapability(d, "windowShadeLevel"))
      main["windowShadeLevel"] = {{"shadeLevel", {{"value", d.level}, {"unit", "%"}}}};
    if (HasCapability(d, "windowShade"))
      main["windowShade"] = {
          {"windowShade", {{"value", d.windowShade}}},
          {"supportedWindowShadeCommands", {{"value", {"open", "close", "pause"}}}}};
    return Json{{"components", {{"main", main}}}}.dump();
  }

  // The service's command document: an object whose "commands" lists the commands. Anything
  // else (a bare array, single-quoted text) is refused as the service refuses it.
  static Json ParseCommands(const std::string& text) {
    Json j = Json::parse(text, nullptr, false);
    // The null value returned here is not an array, so the commands handler turns it into a 422
    // like any other invalid body.
    if (j.is_discarded() || !j.is_object() || !j.contains("commands")) return Json();
    return j["commands"];
  }

  void SetUpService() {
    auto& s = *service;
    s.set_tcp_nodelay(true);
    // Unknown paths get the service's own not-found document, and are recorded like the rest.
    s.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (res.status != 404) return;
      NotFound(res);
      Record(servicePort, req, res, Clock::now());
    });
    s.Get("/", Wrap(&servicePort, [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            Json list = Json::array();
            // Listed ahead of the working bridges, at a port without a listener, so a client that
            // tries the entries in order meets a failed connection first.
            if (options.deadFirstBridge)
              list.push_back(
                  {{"id", "001788fffe00dead"},
                   {"internalipaddress", std::string(kHost) + ":" + std::to_string(deadPort)},
                   {"port", deadPort}});
            // As the service lists them: the address of the plain API, and the port of the
            // HTTPS one where the bridge has it.
            for (const auto& b : bridges) {
              Json entry = {
                  {"id", b->id},
                  {"internalipaddress", std::string(kHost) + ":" + std::to_string(b->port)}};
              if (b->tlsPort > 0) entry["port"] = b->tlsPort;
              list.push_back(entry);
            }
            Reply(res, list);
          }));
    s.Get("/v1/devices",
          Wrap(&servicePort, [this](const httplib::Request& req, httplib::Response& res) {
            if (!Authorized(req, res)) return;
            std::lock_guard lock(mutex);
            size_t page = 0;
            if (req.has_param("page")) {
              try {
                page = std::stoul(req.get_param_value("page"));
              } catch (...) {
                Reply(res,
                      {{"requestId", RandomHex(8)},
                       {"error", {{"code", "ConstraintViolationError"}, {"message", "bad page"}}}},
                      422);
                return;
              }
            }
            // Without a page size all things fit on one page; the minimum of 1 keeps the size
            // above zero when there are no things.
            const size_t size = options.pageSize > 0 ? static_cast<size_t>(options.pageSize)
                                                     : std::max<size_t>(things.size(), 1);
            // Both ends are held to the number of things, so a page past the end is an empty list
            // and not an error. With five things and a page size of 2, page 1 holds items 2 and 3
            // and links to page 2 as next and page 0 as previous.
            const size_t first = std::min(things.size(), page * size);
            const size_t last = std::min(things.size(), first + size);
            Json items = Json::array();
            for (size_t i = first; i < last; ++i) items.push_back(DeviceJson(things[i]));
            Json links = Json::object();
            // Links are absolute. The option can point them at another base, which lets a test see
            // how a client treats next links that lead elsewhere.
            const std::string base =
                options.nextLinkBase.empty()
                    ? std::string("http://") + kHost + ":" + std::to_string(servicePort)
                    : options.nextLinkBase;
            if (last < things.size())
              links["next"] = {{"href", base + "/v1/devices?page=" + std::to_string(page + 1)}};
            if (page > 0)
              links["previous"] = {{"href", base + "/v1/devices?page=" + std::to_string(page - 1)}};
            Reply(res, {{"items", items}, {"_links", links}});
          }));
    s.Get(R"(/v1/devices/([^/]+))",
          Wrap(&servicePort, [this](const httplib::Request& req, httplib::Response& res) {
            if (!Authorized(req, res)) return;
            std::lock_guard lock(mutex);
            LabSmartThing* d = FindThing(req.matches[1].str());
            if (d == nullptr) return NotFound(res);
            Reply(res, DeviceJson(*d));
          }));
    // One component's status, and one capability's, as the full status has them: the path's
    // matches after the device id walk down the status document.
    auto statusPart = [this](const httplib::Request& req, httplib::Response& res) {
      if (!Authorized(req, res)) return;
      std::lock_guard lock(mutex);
      LabSmartThing* d = FindThing(req.matches[1].str());
      if (d == nullptr) return NotFound(res);
      // Starting from the text of the full status keeps the partial answers consistent with it,
      // raw status included; text that is not a JSON object ends as not found.
      Json part = Json::parse(StatusJson(*d), nullptr, false);
      if (!part.is_object()) return NotFound(res);
      // If the key is absent this yields null, which the first turn of the loop answers with not
      // found.
      part = part["components"];
      for (size_t i = 2; i < req.matches.size(); ++i) {
        if (!part.is_object() || !part.contains(req.matches[i].str())) return NotFound(res);
        part = Json(part[req.matches[i].str()]);
      }
      Reply(res, part);
    };
    s.Get(R"(/v1/devices/([^/]+)/components/([^/]+)/status)", Wrap(&servicePort, statusPart));
    s.Get(R"(/v1/devices/([^/]+)/components/([^/]+)/capabilities/([^/]+)/status)",
          Wrap(&servicePort, statusPart));
    s.Get(R"(/v1/devices/([^/]+)/status)",
          Wrap(&servicePort, [this](const httplib::Request& req, httplib::Response& res) {
            if (!Authorized(req, res)) return;
            std::lock_guard lock(mutex);
            LabSmartThing* d = FindThing(req.matches[1].str());
            if (d == nullptr) return NotFound(res);
            res.status = 200;
            // Sent directly rather than through Reply, because a raw status may be text that is
            // not JSON and has to reach the client unchanged.
            res.set_content(StatusJson(*d), "application/json");
          }));
    s.Post(R"(/v1/devices/([^/]+)/commands)",
           Wrap(&servicePort, [this](const httplib::Request& req, httplib::Response& res) {
             if (!Authorized(req, res)) return;
             std::lock_guard lock(mutex);
             LabSmartThing* d = FindThing(req.matches[1].str());
             if (d == nullptr) return NotFound(res);
             // Only 403 and 409 are acted on; with another value the commands are handled
             // normally. The refusal comes before the body is looked at, so even an invalid body
             // gets it.
             if (d->refuseCommands == 403 || d->refuseCommands == 409) {
               const bool forbidden = d->refuseCommands == 403;
               Reply(res,
                     {{"requestId", RandomHex(8)},
                      {"error",
                       {{"code", forbidden ? "ForbiddenError" : "ConflictError"},
                        {"message", forbidden ? "Access to this device is not permitted"
                                              : "The device is busy with another command"}}}},
                     d->refuseCommands);
               return;
             }
             const Json commands = ParseCommands(req.body);
             auto invalid = [&res](const std::string& why) {
               Reply(res,
                     {{"requestId", RandomHex(8)},
                      {"error", {{"code", "ConstraintViolationError"}, {"message", why}}}},
                     422);
             };
             if (!commands.is_array() || commands.empty())
               return invalid("body must be an object whose commands are a non-empty list");
             // Commands work on a copy that is stored only once all of them have been accepted, so
             // a list whose second command is invalid leaves the device as it was. Later commands
             // build on the results of earlier ones.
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
                 // Out-of-range levels are clamped rather than refused: 150 becomes 100 and -5
                 // becomes 0.
                 next.level = std::clamp(args[0].get<int>(), 0, 100);
               } else if (capability == "windowShadeLevel" && command == "setShadeLevel" &&
                          args.is_array() && !args.empty() && args[0].is_number()) {
                 // A shade's position and its open state are one thing.
                 next.level = std::clamp(args[0].get<int>(), 0, 100);
                 // Setting 0 closes the shade, 100 opens it, and a value between them, such as 40,
                 // leaves it partially open.
                 next.windowShade = next.level == 0     ? "closed"
                                    : next.level == 100 ? "open"
                                                        : "partially open";
               } else if (capability == "windowShade" &&
                          (command == "open" || command == "close" || command == "pause")) {
                 // A shade that has closed is 0 % open, one that has opened 100 %; the level of
                 // a device that is a light as well stays its light's.
                 const bool positioned = HasCapability(*d, "windowShadeLevel") ||
                                         !HasCapability(*d, "switch");
                 if (command == "open") next.windowShade = "open";
                 if (command == "close") next.windowShade = "closed";
                 if (command == "pause") next.windowShade = "partially open";
                 // Pausing leaves the level as it was, because the lab does not simulate how far a
                 // moving shade had come.
                 if (positioned && command != "pause") next.level = command == "open" ? 100 : 0;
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

// Only loads the definition; no port is bound and no thread started before Start. Throws
// std::runtime_error when the text is not a JSON object or when a part of it cannot be used.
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
        // A bridge without an id gets one from its position: the first is 001788fffe100000, the
        // second 001788fffe100001. They have the 16 digits with fffe in the middle that
        // ShortConfig needs to derive the address.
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
            // Lights are keyed by number in the definition, as in the v1 API; a key that does not
            // start with a number makes stoi throw, which the catch below reports.
            bridge->lights[std::stoi(id)] = light;
          }
        }
        impl_->bridges.push_back(std::move(bridge));
        ++index;
      }
    }
    for (auto& b : impl_->bridges)
      for (int id : impl_->options.removeLights) b->lights.erase(id);
    // An invalid pattern throws here and is reported under the "lab definition" prefix too,
    // although it comes from the options.
    if (!impl_->options.stallPattern.empty()) impl_->stall.emplace(impl_->options.stallPattern);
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

// Binds the ports before the plain servers' loops start, then waits until those loops run. Returns
// true at once if the lab is already running. On failure it returns false, with the reason in
// `error` if that is not null.
bool DeviceLab::Start(std::string* error) {
  Impl& m = *impl_;
  if (m.running) return true;
  m.stopping = false;
  m.deadPort = UnusedPort();
  auto bindServer = [&](httplib::Server& server, int wanted) -> int {
    if (wanted == 0) return server.bind_to_any_port(kHost);
    return server.bind_to_port(kHost, wanted) ? wanted : -1;
  };
  m.service = std::make_unique<httplib::Server>();
  m.SetUpService();
  m.servicePort = bindServer(*m.service, m.options.servicePort);
  if (m.servicePort <= 0) {
    if (error) *error = "cannot bind 127.0.0.1:" + std::to_string(m.options.servicePort);
    // Nothing has been started yet at this point, so dropping the service is enough and Stop is
    // not needed.
    m.service.reset();
    return false;
  }
  for (size_t i = 0; i < m.bridges.size(); ++i) {
    Bridge& b = *m.bridges[i];
    b.server = std::make_unique<httplib::Server>();
    m.SetUpBridge(b, *b.server);
    const int wanted = i < m.options.bridgePorts.size() ? m.options.bridgePorts[i] : 0;
    b.port = bindServer(*b.server, wanted);
    if (b.port <= 0) {
      if (error) *error = "cannot bind 127.0.0.1:" + std::to_string(wanted);
      // Stop returns at once unless running is set, and the HTTPS servers of bridges handled so
      // far already have threads that it must end.
      m.running = true;
      Stop();
      return false;
    }
    b.certificateName = m.options.certificateName;
    if (m.options.https && !m.StartTls(b, 0, error)) {
      m.running = true;
      Stop();
      return false;
    }
    if (m.options.pressLinkButton) b.linkButtonUntil = Clock::now() + m.options.linkButtonDuration;
    if (m.options.linkButtonAfter.count() >= 0) {
      // A delay of zero or more replaces the window set by pressLinkButton. With a delay of 2 s
      // and a duration of 30 s, the button is pressed from 2 s to 32 s after this point; a
      // negative delay leaves the window alone.
      b.linkButtonFrom = Clock::now() + m.options.linkButtonAfter;
      b.linkButtonUntil = b.linkButtonFrom + m.options.linkButtonDuration;
    }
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
  // Announced last, since the announcement carries the HTTPS ports and a client may connect as
  // soon as it sees one.
  if (m.options.mdns && !m.Announce(error)) {
    Stop();
    return false;
  }
  return true;
}

// Does nothing when the lab is not running, so the destructor may follow an explicit call. Lights,
// users and recorded requests are kept and can still be read afterwards. Must not be called with
// the mutex held, as the threads joined here need it to finish.
void DeviceLab::Stop() {
  Impl& m = *impl_;
  if (!m.running) return;
  {
    std::lock_guard lock(m.mutex);
    // Comes before the joins because it ends the sleeps and open event streams that would
    // otherwise hold server threads.
    m.stopping = true;
    m.streamed.notify_all();
  }
  m.announcer.reset();
  // The plain servers are all told to stop before any is joined, so they wind down at the same
  // time rather than one after another.
  if (m.service) m.service->stop();
  for (auto& b : m.bridges)
    if (b->server) b->server->stop();
  if (m.serviceThread.joinable()) m.serviceThread.join();
  for (auto& b : m.bridges) {
    if (b->thread.joinable()) b->thread.join();
    m.StopTls(*b);
  }
  m.running = false;
}

int DeviceLab::ServicePort() const { return impl_->servicePort; }

std::vector<int> DeviceLab::BridgePorts() const {
  std::lock_guard lock(impl_->mutex);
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

// An index beyond the bridges throws std::out_of_range, as in the other methods that take one. The
// new window replaces the old, so a short duration can also end a longer press early.
void DeviceLab::PressLinkButton(size_t bridge, Clock::duration duration) {
  std::lock_guard lock(impl_->mutex);
  Bridge& b = *impl_->bridges.at(bridge);
  b.linkButtonFrom = Clock::now();
  b.linkButtonUntil = b.linkButtonFrom + duration;
}

void DeviceLab::RemoveBridgeUser(size_t bridge, const std::string& user) {
  std::lock_guard lock(impl_->mutex);
  // Later requests with this name get the unauthorized answer. An event stream that is already
  // open goes on, since the key is checked only when the stream is opened.
  std::erase(impl_->bridges.at(bridge)->users, user);
}

// Gives the running bridge new free ports for its plain and, where it has one, its HTTPS server,
// keeping its id, users and lights, as when a bridge changes address. Returns false when the lab
// is not running or a server cannot be started.
bool DeviceLab::MoveBridge(size_t bridge) {
  Impl& m = *impl_;
  Bridge& b = *m.bridges.at(bridge);
  if (!m.running) return false;
  b.server->stop();
  // The old loop must have ended before its server is replaced, because the thread uses it through
  // a plain pointer.
  if (b.thread.joinable()) b.thread.join();
  auto server = std::make_unique<httplib::Server>();
  {
    std::lock_guard lock(m.mutex);
    b.server = std::move(server);
  }
  m.SetUpBridge(b, *b.server);
  const int port = b.server->bind_to_any_port(kHost);
  if (port <= 0) return false;
  {
    std::lock_guard lock(m.mutex);
    // Requests, peaks and rate-limit history are keyed by port, so a new port starts with none,
    // and callers must ask for the ports again.
    b.port = port;
  }
  b.thread = std::thread([s = b.server.get()] { s->listen_after_bind(); });
  while (!b.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (b.tls) {
    m.StopTls(b);
    return m.StartTls(b, 0, nullptr);
  }
  return true;
}

bool DeviceLab::ReplaceCertificate(size_t bridge) {
  Impl& m = *impl_;
  Bridge& b = *m.bridges.at(bridge);
  if (!m.running || !b.tls) return false;
  // Kept so that the new server takes the same port: to the client only the certificate has
  // changed, not the address. The name stays the same and the raised generation brings the new
  // key.
  const int port = b.tlsPort;
  m.StopTls(b);
  ++b.certificateGeneration;
  return m.StartTls(b, port, nullptr);
}

std::vector<int> DeviceLab::TlsPorts() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<int> ports;
  // A bridge that has not served HTTPS gives 0, so the positions still correspond to the bridge
  // indexes.
  for (const auto& b : impl_->bridges) ports.push_back(b->tlsPort);
  return ports;
}

std::string DeviceLab::BridgeId(size_t bridge) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->bridges.at(bridge)->id;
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
  // Creates the light if the bridge has none with this number. The change and its event happen
  // under one lock, so a reader cannot see the event without the new state.
  impl_->bridges.at(bridge)->lights[id] = light;
  impl_->QueueLightEvent(*impl_->bridges.at(bridge), id);
}

void DeviceLab::DropEventStreams(size_t bridge) {
  std::lock_guard lock(impl_->mutex);
  // Only marks the streams; each provider wakes, sees the mark and ends its response, and the
  // stream leaves the list when the server releases it. OpenEventStreams may therefore still count
  // it for a moment.
  for (auto& stream : impl_->bridges.at(bridge)->streams) stream->dropped = true;
  impl_->streamed.notify_all();
}

size_t DeviceLab::OpenEventStreams(size_t bridge) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->bridges.at(bridge)->streams.size();
}

void DeviceLab::SetEventStream(bool offered) {
  std::lock_guard lock(impl_->mutex);
  // Affects streams requested from now on, which get 404 when it is off; those already open
  // continue until they are dropped or closed.
  impl_->options.eventStream = offered;
}

void DeviceLab::RemoveLight(size_t bridge, int id) {
  std::lock_guard lock(impl_->mutex);
  // Sends no event, so clients notice the missing light when they next ask for it. An unknown
  // number is ignored.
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
  // The counts of requests in progress are kept, as Wrap will still decrement them, and so is the
  // rate-limit history: clearing the records does not give a client a fresh allowance.
  impl_->peakInFlight.clear();
}

int DeviceLab::PeakRequestsPerSecond(int port) const {
  // The times are copied under the lock and evaluated after it is released, so sorting a long
  // record does not hold up the servers. Requests refused by a rate limit count as well.
  std::vector<Clock::time_point> times;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& r : impl_->requests)
      if (r.port == port) times.push_back(r.at);
  }
  return PeakPerSecond(std::move(times));
}

int DeviceLab::PeakInFlight(int port) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->peakInFlight.find(port);
  // A port that has had no wrapped request since the last clear has no entry and gives 0.
  return it == impl_->peakInFlight.end() ? 0 : it->second;
}

}  // namespace havrelo

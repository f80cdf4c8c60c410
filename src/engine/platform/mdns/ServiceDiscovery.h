#pragma once
// DNS service discovery on the local link (multicast DNS): browsing a service type for its
// instances, and announcing services. An embedded responder runs in the process, so no system
// daemon is needed. Where multicast cannot be had (no network, no socket), browsing finds nothing
// and says so in the log once.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "engine/core/Task.h"

namespace engine {

struct ServiceInstance {
  std::string name;      // the instance name, e.g. "Living room printer"
  std::string hostName;  // e.g. "printer.local"
  std::string address;   // IPv4 literal
  int port = 0;
  std::map<std::string, std::string> text;  // TXT "key=value" pairs
};

struct BrowseLimits {
  std::chrono::milliseconds duration{1500};  // wall time the browse listens
  size_t maxInstances = 16;                  // it ends early once this many are resolved
};

// A browse of one service type in the "local" domain, run on a thread of its own so that it
// goes on while the caller does other work and never blocks a frame. It listens for
// `limits.duration` of wall time, or until `limits.maxInstances` instances are resolved to an
// IPv4 address. Destroying the handle ends the browse.
class ServiceBrowse {
 public:
  static ServiceBrowse Start(std::string type, BrowseLimits limits);
  ServiceBrowse() = default;
  ServiceBrowse(ServiceBrowse&&) noexcept;
  ServiceBrowse& operator=(ServiceBrowse&&) noexcept;
  ~ServiceBrowse();

  bool Done() const;
  // Tells from what has been resolved so far whether the browse may end early.
  using Enough = std::function<bool(const std::vector<ServiceInstance>&)>;
  // Frame thread: waits (checking once per frame) until the browse ends, or until `enough` says
  // so (asked each time more is resolved), then fills `found`.
  Task Wait(std::vector<ServiceInstance>* found, Enough enough = nullptr);

  // Start and Wait in one.
  static Task Browse(std::string type, BrowseLimits limits, std::vector<ServiceInstance>* found);

 private:
  void End();
  struct State;
  std::shared_ptr<State> state_;
};

struct AnnouncedService {
  std::string name;
  std::string type;      // e.g. "_http._tcp"
  std::string hostName;  // published with `address`, e.g. "printer-1.local"
  std::string address;   // IPv4 literal
  int port = 0;
  std::vector<std::pair<std::string, std::string>> text;
};

// Announces services from a thread of its own until destroyed.
class ServiceAnnouncer {
 public:
  ServiceAnnouncer();
  ~ServiceAnnouncer();
  ServiceAnnouncer(const ServiceAnnouncer&) = delete;
  ServiceAnnouncer& operator=(const ServiceAnnouncer&) = delete;

  // An error saying why when the responder cannot start or a record is refused
  // (kDeadlineExceeded when the announcement is not established in time).
  absl::Status Start(std::vector<AnnouncedService> services);
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace engine

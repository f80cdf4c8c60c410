/*
 * Finds and announces services on the local network through an embedded Avahi responder, each
 * browse or announcement on a thread of its own. A browse thread feeds responder callbacks into a
 * session, copies the growing result list into a state shared with the owner, and sets a done flag
 * last; the awaiting task polls that state instead of blocking. The announcer does block its
 * caller until the network accepts or refuses the names, then keeps its thread running because the
 * records live only as long as the responder. Avahi objects are used on the thread that made them,
 * except for waking a browse's poll loop. Both owners stop and join their thread before its state
 * is released.
 */
#include "engine/platform/mdns/ServiceDiscovery.h"

#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>
#include <avahi-core/core.h>
#include <avahi-core/log.h>
#include <avahi-core/lookup.h>
#include <avahi-core/publish.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "engine/core/HostLog.h"
#include "engine/core/Mutex.h"

namespace engine {

namespace {

// The embedded responder logs to stderr on its own; its lines go to the host log instead, and
// only warnings and errors, so a command's output stays its own.
void RouteResponderLog() {
  // A function-local static is initialised once even when several threads arrive together, so
  // browses and announcers can all call this freely.
  static const bool once = [] {
    avahi_set_log_function([](AvahiLogLevel level, const char* text) {
      if (level <= AVAHI_LOG_WARN) HostLog::Info(std::string("mDNS: ") + text);
    });
    return true;
  }();
  (void)once;
}

// IPv4 only: the services browsed here are reached by IPv4 address, and one family halves the
// traffic. `name` becomes the responder's host name (freed by avahi_server_config_free).
void Configure(AvahiServerConfig* config, const std::string& name, bool publishing) {
  // Starts from Avahi's defaults, then replaces the host name. The new name must come from Avahi's
  // own allocator because Avahi releases it.
  avahi_server_config_init(config);
  avahi_free(config->host_name);
  config->host_name = avahi_strdup(name.c_str());
  config->use_ipv4 = 1;
  config->use_ipv6 = 0;
  // With these off the responder adds no records about the machine itself; an announcer publishes
  // just the addresses and services it adds explicitly.
  config->publish_hinfo = 0;
  config->publish_addresses = 0;
  config->publish_workstation = 0;
  config->publish_domain = 0;
  config->disallow_other_stacks = 0;  // a system responder may already hold the port
  config->disable_publishing = publishing ? 0 : 1;
}

// The responder starts without any usable interface and then hears nothing; saying why is
// kinder than an empty answer.
bool HasMulticastInterface() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return true;  // cannot tell: let the browse find out
  bool found = false;
  for (const ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    // An interface may have no address at all, hence the null check before the family is read. One
    // match is enough and ends the loop.
    found = i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET &&
            (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_MULTICAST) != 0;
  }
  ::freeifaddrs(list);
  return found;
}

// Gives "" when the address cannot be formatted.
std::string ToString(const AvahiAddress* address) {
  char text[AVAHI_ADDRESS_STR_MAX] = {};
  return avahi_address_snprint(text, sizeof text, address) != nullptr ? text : "";
}

// Turns a TXT list into a map of at most 64 distinct keys. The first of duplicate keys wins, and a
// key without a value maps to "": the items "a=1", "a=2", "b" give a → "1" and b → "".
std::map<std::string, std::string> TextPairs(AvahiStringList* list) {
  std::map<std::string, std::string> pairs;
  for (AvahiStringList* item = list; item != nullptr && pairs.size() < 64;
       item = avahi_string_list_get_next(item)) {
    // Both start as null so that the frees below are harmless when the item could not be split.
    // Avahi allocates the two strings anew for each item.
    char* key = nullptr;
    char* value = nullptr;
    if (avahi_string_list_get_pair(item, &key, &value, nullptr) == 0 && key != nullptr)
      pairs.emplace(key, value != nullptr ? value : "");
    avahi_free(key);
    avahi_free(value);
  }
  return pairs;
}

// One browse: responder, browser and resolvers, all on the browse's thread.
class BrowseSession {
 public:
  BrowseSession(std::string type, size_t maxInstances)
      : type_(std::move(type)), max_(maxInstances) {}
  // Tears down in reverse order of creation: resolvers and browser belong to the server, and the
  // server runs on the poll loop. The null checks matter because Start can fail after creating
  // only some of them.
  ~BrowseSession() {
    for (AvahiSServiceResolver* r : resolvers_) avahi_s_service_resolver_free(r);
    if (browser_ != nullptr) avahi_s_service_browser_free(browser_);
    if (server_ != nullptr) avahi_server_free(server_);
    if (poll_ != nullptr) avahi_simple_poll_free(poll_);
  }
  BrowseSession(const BrowseSession&) = delete;
  BrowseSession& operator=(const BrowseSession&) = delete;

  // Creates the poll loop, the responder and the browser in that order, each needing the one
  // before. On failure, whatever exists already is left for the destructor. Nothing is received
  // until Pump runs the loop.
  absl::Status Start() {
    RouteResponderLog();
    if (!HasMulticastInterface())
      return absl::UnavailableError("no network interface is up with multicast");
    poll_ = avahi_simple_poll_new();
    if (poll_ == nullptr) return absl::ResourceExhaustedError("no poll loop");
    AvahiServerConfig config;
    // The process id keeps the host names of several processes on one machine apart.
    Configure(&config, "havrelo-browse-" + std::to_string(::getpid()), false);
    int code = 0;
    server_ = avahi_server_new(avahi_simple_poll_get(poll_), &config, nullptr, nullptr, &code);
    avahi_server_config_free(&config);
    if (server_ == nullptr) return absl::UnavailableError(avahi_strerror(code));
    browser_ = avahi_s_service_browser_new(server_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                           type_.c_str(), "local", AvahiLookupFlags(0),
                                           &BrowseSession::OnBrowse, this);
    if (browser_ == nullptr)
      return absl::UnavailableError(avahi_strerror(avahi_server_errno(server_)));
    return absl::OkStatus();
  }

  // Handles what arrives for up to `ms` milliseconds.
  void Pump(int ms) { avahi_simple_poll_iterate(poll_, ms); }

  bool Full() const { return found_.size() >= max_; }
  size_t Count() const { return found_.size(); }
  // Refers to the live list, which callbacks inside Pump extend; other threads must get a copy
  // made on the browse thread.
  const std::vector<ServiceInstance>& Found() const { return found_; }
  AvahiSimplePoll* Poll() const { return poll_; }
  bool Failed() const { return failed_; }
  const std::string& Failure() const { return failure_; }
  std::vector<ServiceInstance> Take() { return std::move(found_); }

 private:
  // Called from within Pump for each browser event. A failure is only recorded here, and the loop
  // in State::Run notices it after the iteration.
  static void OnBrowse(AvahiSServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* name, const char* type,
                       const char* domain, AvahiLookupResultFlags, void* userdata) {
    auto* self = static_cast<BrowseSession*>(userdata);
    if (event == AVAHI_BROWSER_FAILURE) {
      self->failed_ = true;
      self->failure_ = avahi_strerror(avahi_server_errno(self->server_));
      return;
    }
    // Only new instances matter. A removal is ignored, so a service that disappears during the
    // browse stays in the results.
    if (event != AVAHI_BROWSER_NEW || name == nullptr) return;
    // An instance is seen once per interface; one resolution of it is enough. The count of
    // resolutions is bounded with the results, so a flood of names costs nothing more.
    if (!self->asked_.insert(name).second || self->resolvers_.size() >= self->max_ * 2) return;
    // With a limit of 8, up to 16 resolutions may be started, so eight can go unanswered and the
    // list can still fill. Each resolver is kept until the session ends.
    AvahiSServiceResolver* resolver = avahi_s_service_resolver_new(
        self->server_, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
        AvahiLookupFlags(0), &BrowseSession::OnResolve, self);
    if (resolver != nullptr) self->resolvers_.push_back(resolver);
  }

  // Called from within Pump with the outcome of a resolution. Unsuccessful ones are dropped
  // silently, and so are those arriving once the list is full, which can happen as more
  // resolutions than results are allowed.
  static void OnResolve(AvahiSServiceResolver*, AvahiIfIndex, AvahiProtocol,
                        AvahiResolverEvent event, const char* name, const char*, const char*,
                        const char* hostName, const AvahiAddress* address, uint16_t port,
                        AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
    auto* self = static_cast<BrowseSession*>(userdata);
    if (event != AVAHI_RESOLVER_FOUND || address == nullptr || name == nullptr || self->Full())
      return;
    // A resolver can report the same instance again; the first answer is kept.
    if (!self->resolved_.insert(name).second) return;
    ServiceInstance instance;
    instance.name = name;
    instance.hostName = hostName != nullptr ? hostName : "";
    instance.address = ToString(address);
    instance.port = port;
    instance.text = TextPairs(txt);
    self->found_.push_back(std::move(instance));
  }

  std::string type_;
  size_t max_;
  AvahiSimplePoll* poll_ = nullptr;
  AvahiServer* server_ = nullptr;
  AvahiSServiceBrowser* browser_ = nullptr;
  std::vector<AvahiSServiceResolver*> resolvers_;
  // Names for which a resolution was considered, filled by OnBrowse; resolved_ holds those that
  // made it into found_.
  std::set<std::string> asked_;
  std::set<std::string> resolved_;
  std::vector<ServiceInstance> found_;
  bool failed_ = false;
  std::string failure_;
};

// Said once per process: a machine without multicast stays without it.
void ReportUnavailable(const std::string& why) {
  // exchange returns the earlier value, so exactly one caller logs even if several browses fail
  // together.
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    HostLog::Warning("mDNS browsing is not available here (" + why +
                     "); services are found by other means only");
}

}  // namespace

// Shared by the browse thread and the owner. The flags and the count are atomic so that a waiting
// task can check them without locking; the list and the poll pointer need the mutex.
struct ServiceBrowse::State {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::atomic<size_t> count{0};
  Mutex mutex;
  std::vector<ServiceInstance> found ABSL_GUARDED_BY(mutex);
  AvahiSimplePoll* poll ABSL_GUARDED_BY(mutex) = nullptr;  // set while the browse runs

  // Ends the poll's current wait at once.
  void Wake() {
    // Holding the lock during the wake-up keeps the poll loop alive: Run clears the pointer under
    // the same lock before its session frees the loop.
    MutexLock lock(mutex);
    if (poll != nullptr) avahi_simple_poll_wakeup(poll);
  }

  std::vector<ServiceInstance> Found() {
    MutexLock lock(mutex);
    return found;
  }

  // The body of the browse thread. Every way out sets done, since Wait depends on it to finish.
  void Run(const std::string& type, BrowseLimits limits) {
    BrowseSession session(type, limits.maxInstances);
    if (const absl::Status started = session.Start(); !started.ok()) {
      ReportUnavailable(std::string(started.message()));
      done = true;
      return;
    }
    {
      MutexLock lock(mutex);
      poll = session.Poll();
    }
    const auto deadline = std::chrono::steady_clock::now() + limits.duration;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (stop.load() || session.Full() || session.Failed() || left.count() <= 0) break;
      // Waits for the time left but at most 50 ms: 1234 ms left gives 50, 20 ms left gives 20. The
      // cap lets a stop be noticed soon even if it came before the poll pointer was published and
      // so woke nothing.
      session.Pump(static_cast<int>(std::min<long long>(left.count(), 50)));
      // Copies the list only when it has grown. The count changes under the lock together with the
      // list, so a reader who sees the new count also gets at least that many instances.
      if (session.Count() != count.load()) {
        MutexLock lock(mutex);
        found = session.Found();
        count = found.size();
      }
    }
    if (session.Failed()) ReportUnavailable(session.Failure());
    {
      // The pointer must be withdrawn before the session is destroyed at the end of this function,
      // or Wake could touch a freed loop.
      MutexLock lock(mutex);
      poll = nullptr;
      found = session.Found();
    }
    // Set after the final list is stored, so whoever sees done reads complete results. The session
    // is still being freed at that point, which is why the owner also joins.
    done = true;
  }
};

ServiceBrowse ServiceBrowse::Start(std::string type, BrowseLimits limits) {
  ServiceBrowse browse;
  browse.state_ = std::make_shared<State>();
  // A limit of zero is finished at once with an empty result and no thread, so the joins elsewhere
  // test joinable first.
  if (limits.maxInstances == 0) {
    browse.state_->done = true;
    return browse;
  }
  // The thread gets a plain pointer and does not keep the state alive; End joins it before letting
  // go of the state.
  State* state = browse.state_.get();
  state->thread = std::thread([state, type = std::move(type), limits] { state->Run(type, limits); });
  return browse;
}

ServiceBrowse::ServiceBrowse(ServiceBrowse&&) noexcept = default;
ServiceBrowse& ServiceBrowse::operator=(ServiceBrowse&& other) noexcept {
  // Without this test a self-move would end the browse and lose its state. Otherwise the browse
  // held so far is stopped and joined before the other is taken over.
  if (this != &other) {
    End();
    state_ = std::move(other.state_);
  }
  return *this;
}

ServiceBrowse::~ServiceBrowse() { End(); }

// The stop flag is set before the wake-up, as a loop woken first could go back to waiting. Blocks
// until the thread has ended; calling it again, or on a moved-from object, does nothing.
void ServiceBrowse::End() {
  if (!state_) return;
  state_->stop = true;
  state_->Wake();
  if (state_->thread.joinable()) state_->thread.join();
  state_.reset();
}

bool ServiceBrowse::Done() const { return !state_ || state_->done.load(); }

// Suspends until the browse is done or `enough` accepts the instances so far, then stores the
// final list in `found`, which must outlive the task. The list may hold more than `enough` saw, as
// the thread can add some before it stops.
Task ServiceBrowse::Wait(std::vector<ServiceInstance>* found, Enough enough) {
  found->clear();
  if (!state_) co_return;
  // An own reference keeps the state valid should the browse object be moved or ended during the
  // wait.
  std::shared_ptr<State> state = state_;
  // Named awaiters: g++ 12 destroys a temporary one with captures twice.
  State* raw = state.get();
  // The predicate captures pointers to locals, which stay valid across co_await because they live
  // in the coroutine's frame.
  const Enough* test = &enough;
  size_t seen = 0;
  size_t* seenPtr = &seen;
  WaitUntil finished{[raw, test, seenPtr] {
    if (raw->done.load()) return true;
    const size_t n = raw->count.load();
    // The test copies the list, so it runs only when the count has changed: counts of 0, 0, 2, 2,
    // 3 on successive checks call it at 2 and at 3. An empty list is never offered to it.
    if (!*test || n == *seenPtr) return false;
    *seenPtr = n;
    return (*test)(raw->Found());
  }};
  co_await finished;
  if (!state->done.load()) {
    // Enough was found: the browse is told to stop, and its thread ends within a poll wake-up.
    state->stop = true;
    // The thread's end is awaited rather than joined here, so the calling thread is not held up;
    // the join below then has little left to wait for.
    state->Wake();
    WaitUntil stopped{[raw] { return raw->done.load(); }};
    co_await stopped;
  }
  if (state->thread.joinable()) state->thread.join();
  *found = state->Found();
}

Task ServiceBrowse::Browse(std::string type, BrowseLimits limits,
                           std::vector<ServiceInstance>* found) {
  // The browse lives in the coroutine's frame, so destroying the suspended task also stops and
  // joins the thread.
  ServiceBrowse browse = Start(std::move(type), limits);
  co_await browse.Wait(found);
}

// The services are set before the thread starts and only read afterwards, and the group belongs to
// the responder's thread, so neither needs the lock. The mutex covers settled and error, through
// which the outcome reaches Start.
struct ServiceAnnouncer::State {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::vector<AnnouncedService> services;
  AvahiSEntryGroup* group = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  bool settled = false;  // established, or failed with `error`
  std::string error;

  // The first outcome wins and an empty text means success. A failure or collision reported after
  // the names were established therefore changes nothing.
  void Settle(std::string why) {
    std::lock_guard lock(mutex);
    if (settled) return;
    settled = true;
    error = std::move(why);
    changed.notify_all();
  }

  static void OnGroup(AvahiServer* server, AvahiSEntryGroup*, AvahiEntryGroupState groupState,
                      void* userdata) {
    auto* self = static_cast<State*>(userdata);
    if (groupState == AVAHI_ENTRY_GROUP_ESTABLISHED) self->Settle("");
    if (groupState == AVAHI_ENTRY_GROUP_COLLISION)
      self->Settle("a name is already taken on the network");
    if (groupState == AVAHI_ENTRY_GROUP_FAILURE)
      self->Settle(avahi_strerror(avahi_server_errno(server)));
  }

  // Registers all services in one group once the responder is running. Any failure settles at once
  // with its reason, so Start does not sit out its time limit.
  static void OnServer(AvahiServer* server, AvahiServerState serverState, void* userdata) {
    auto* self = static_cast<State*>(userdata);
    if (serverState == AVAHI_SERVER_FAILURE) {
      self->Settle(avahi_strerror(avahi_server_errno(server)));
      return;
    }
    // The running state can be reported more than once; an existing group means the services were
    // already registered.
    if (serverState != AVAHI_SERVER_RUNNING || self->group != nullptr) return;
    self->group = avahi_s_entry_group_new(server, &State::OnGroup, self);
    if (self->group == nullptr) {
      self->Settle(avahi_strerror(avahi_server_errno(server)));
      return;
    }
    std::set<std::string> hosts;
    for (const AnnouncedService& s : self->services) {
      // Services sharing a host name need its address record only once. The address of the first
      // such service is the one published.
      if (hosts.insert(s.hostName).second) {
        AvahiAddress address;
        if (avahi_address_parse(s.address.c_str(), AVAHI_PROTO_INET, &address) == nullptr) {
          self->Settle("not an IPv4 address: " + s.address);
          return;
        }
        if (avahi_server_add_address(server, self->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                     AvahiPublishFlags(0), s.hostName.c_str(), &address) < 0) {
          self->Settle(avahi_strerror(avahi_server_errno(server)));
          return;
        }
      }
      AvahiStringList* text = nullptr;
      for (const auto& [key, value] : s.text)
        text = avahi_string_list_add_pair(text, key.c_str(), value.c_str());
      // Adding a pair puts it at the front, so keys a, b end up as b, a; reversing restores the
      // map's order.
      text = avahi_string_list_reverse(text);
      const int rc = avahi_server_add_service_strlst(
          server, self->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
          s.name.c_str(), s.type.c_str(), nullptr, s.hostName.c_str(),
          static_cast<uint16_t>(s.port), text);
      // The responder keeps its own copy of the text, so the list is freed before the result is
      // checked, on success and failure alike.
      avahi_string_list_free(text);
      if (rc < 0) {
        self->Settle(avahi_strerror(avahi_server_errno(server)));
        return;
      }
    }
    // A successful commit only begins the probing. The result arrives later through OnGroup, so
    // nothing is settled here.
    if (avahi_s_entry_group_commit(self->group) < 0)
      self->Settle(avahi_strerror(avahi_server_errno(server)));
  }

  // The body of the announcer's thread. It goes on after the names are established, because the
  // responder must keep answering queries until Stop.
  void Run() {
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    if (poll == nullptr) {
      Settle("no poll loop");
      return;
    }
    AvahiServerConfig config;
    Configure(&config, "havrelo-announce-" + std::to_string(::getpid()), true);
    int code = 0;
    AvahiServer* server =
        avahi_server_new(avahi_simple_poll_get(poll), &config, &State::OnServer, this, &code);
    avahi_server_config_free(&config);
    if (server == nullptr) {
      Settle(avahi_strerror(code));
    } else {
      while (!stop.load()) {
        // Waiting at most 50 ms bounds how late a stop is noticed, as nothing wakes this loop. A
        // nonzero result means the loop has quit or failed.
        if (avahi_simple_poll_iterate(poll, 50) != 0) break;
      }
      // Freeing the responder withdraws what it announced.
      avahi_server_free(server);
    }
    avahi_simple_poll_free(poll);
  }
};

ServiceAnnouncer::ServiceAnnouncer() = default;
ServiceAnnouncer::~ServiceAnnouncer() { Stop(); }

// Replaces any earlier announcement, which is withdrawn first, and blocks the caller for up to ten
// seconds. After a failure no thread or state remains.
absl::Status ServiceAnnouncer::Start(std::vector<AnnouncedService> services) {
  Stop();
  RouteResponderLog();
  state_ = std::make_unique<State>();
  state_->services = std::move(services);
  State* state = state_.get();
  state->thread = std::thread([state] { state->Run(); });
  // The thread may settle before this lock is taken; the wait checks the flag first, so that early
  // notification is not missed.
  std::unique_lock lock(state->mutex);
  // Probing for the names takes under a second where multicast works.
  const bool settled =
      state->changed.wait_for(lock, std::chrono::seconds(10), [state] { return state->settled; });
  if (!settled) state->error = "the announcement was not established within 10 s";
  // Copied because Stop destroys the state that holds the text.
  const std::string why = state->error;
  // Must come before Stop: the thread may need this mutex in Settle, and joining it with the lock
  // held would never return.
  lock.unlock();
  if (why.empty()) return absl::OkStatus();
  Stop();
  return settled ? absl::UnavailableError(why) : absl::DeadlineExceededError(why);
}

// Joins before the state is freed, since the thread uses it through a plain pointer. Does nothing
// when no announcement is active.
void ServiceAnnouncer::Stop() {
  if (!state_) return;
  state_->stop = true;
  if (state_->thread.joinable()) state_->thread.join();
  state_.reset();
}

}  // namespace engine

/*
 * Runs the app headless for a long simulated time against a child device lab and checks that
 * memory, queues, descriptors and the log stay within bounds. RunSoak sets the environment, starts
 * the lab, and has this same program scan two floors and connect both services; then it places
 * devices and writes a script of taps and drags. While the host runs, a callback after the frame
 * switches the lab between service turns and samples a Row when one is due. Growth and
 * RepeatedEntries judge the results. The exit status is 0 for a flat run, 1 for problems and 2
 * when preparation fails.
 */
#include "app/SoakCommand.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <dirent.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include "app/AppDiagnostics.h"
#include "app/AppScene.h"
#include "devices/HueHubDiscovery.h"
#include "devices/HueLightDevice.h"
#include "diagnostics/RepeatedMessageFilter.h"
#include "engine/core/HostLog.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Time.h"
#include "engine/core/WorkerPool.h"
#include "engine/host/AppHost.h"
#include "engine/platform/Application.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/http/HttpClient.h"
#include "engine/render/GlRenderer.h"
#include "engine/scene/Scene.h"
#include "storage/HomeFileManager.h"

// Passed to posix_spawn, so that children inherit the variables RunSoak sets with setenv.
extern char** environ;

namespace havrelo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The lab is started with this token and the login step presents the same one through token.txt,
// so both must come from this constant.
constexpr const char* kToken = "soak-token";
constexpr const char* kBridgeId = "001788fffe4a0001";

// ---- child processes ----

// Starts `argv` with its output to `log`; 0 when it cannot start.
pid_t Spawn(const std::vector<std::string>& argv, const fs::path& log) {
  // posix_spawn wants an array of char pointers ending in null. They point into the caller's
  // strings, which have to stay unchanged until the call returns.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The order matters: descriptor 1 is opened on the log first and then copied to 2, so both
  // streams share one file. Appending keeps what earlier children wrote. With /dev/null as input,
  // a child that reads gets end of file and does not wait for a user.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// Runs a child to its end and returns its exit status. A child that cannot start, cannot be waited
// for or is ended by a signal gives -1, so a caller that compares with 0 catches those cases too.
int RunChild(const std::vector<std::string>& argv, const fs::path& log) {
  const pid_t pid = Spawn(argv, log);
  if (pid == 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The port in the address is left at 0, which makes the kernel choose a free one on loopback;
// getsockname reads it back. The socket is closed before the return so that the lab can bind the
// number itself. 0 means that no port was obtained.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// Tests a port by connecting to it. Nothing is sent, and the connection is closed again at once.
bool Listening(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// The device lab as a child, restarted with other options for each service turn.
class Lab {
 public:
  Lab(std::string program, fs::path dir, int port, int bridgePort)
      : program_(std::move(program)), dir_(std::move(dir)), port_(port), bridgePort_(bridgePort) {}
  ~Lab() { Stop(); }

  // Replaces the running lab. The old process has to be gone first, because the new one takes the
  // same two ports. True means that both ports accept connections, so requests can follow
  // directly. It polls up to 500 times, 10 ms apart, or about five seconds; after giving up, the
  // child stays in pid_ so that the next Stop ends it.
  bool Start(const std::vector<std::string>& extra) {
    Stop();
    std::vector<std::string> argv{program_,
                                  "--devices",
                                  (dir_ / "lab.json").string(),
                                  "--port",
                                  std::to_string(port_),
                                  "--bridge-port",
                                  std::to_string(bridgePort_),
                                  "--token",
                                  kToken};
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid_ = Spawn(argv, dir_ / "lab.log");
    if (pid_ == 0) return false;
    for (int i = 0; i < 500; ++i) {
      if (Listening(port_) && Listening(bridgePort_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Waiting for the child after the signal means that it has really ended, and is no zombie,
  // before a restart reuses its ports. Clearing pid_ makes a second call do nothing, such as the
  // destructor's after an explicit Stop.
  void Stop() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  int port() const { return port_; }

 private:
  std::string program_;
  fs::path dir_;
  int port_, bridgePort_;
  pid_t pid_ = 0;
};

// ---- the home ----

struct LabDevice {
  // For a light the component is the bridge's type text; for a SmartThings device it is "main".
  std::string id, label, component;
  Capability capability;
  SmartDeviceType type;
};

// Half SmartThings devices (dimmers, switches, shades), half lights of one bridge.
std::vector<LabDevice> WriteLabFile(const fs::path& file, int count,
                                    const std::vector<std::string>& users) {
  std::vector<LabDevice> devices;
  Json lights = Json::object(), things = Json::array();
  const char* hueTypes[] = {"Dimmable light", "Extended color light", "On/Off plug-in unit"};
  // Integer half: a count of 7 gives 3 lights and 4 SmartThings devices.
  const int hue = count / 2;
  for (int i = 1; i <= hue; ++i) {
    // The types go round by number: light 1 is the color light, 2 the plug and 3 the dimmable one.
    const std::string type = hueTypes[i % 3];
    const std::string name = "Lab light " + std::to_string(i);
    lights[std::to_string(i)] = {
        {"name", name}, {"type", type}, {"state", {{"on", i % 2 == 0}, {"bri", 127}}}};
    devices.push_back({std::to_string(i), name, type, HueLightDevice::CapabilityForType(type),
                       SmartDeviceType::HueLightDevice});
  }
  for (int i = 1; i <= count - hue; ++i) {
    char id[64];
    // Twelve padded digits fill the last group of the UUID, so thing 7 ends in 000000000007.
    std::snprintf(id, sizeof id, "5a0a0000-0000-4000-8000-%012d", i);
    const std::string label = "Lab thing " + std::to_string(i);
    Json d = {{"deviceId", id}, {"label", label}, {"name", "c2c-soak"}};
    Capability c;
    // Things 3, 6, 9 and so on are closed shades, the others dimmers that are on at 50. The flags
    // in c have to say the same as the JSON's capabilities: c ends up in the home's anchors, the
    // JSON in the lab, and the app meets both.
    if (i % 3 == 0) {
      d["components"] = {{{"id", "main"}, {"capabilities", {"windowShade", "switchLevel"}}}};
      d["windowShade"] = "closed";
      d["level"] = 0;
      c = Capability::WindowShade | Capability::SwitchLevel;
    } else {
      d["components"] = {{{"id", "main"}, {"capabilities", {"switch", "switchLevel"}}}};
      d["switch"] = "on";
      d["level"] = 50;
      c = Capability::Switch | Capability::SwitchLevel;
    }
    things.push_back(d);
    devices.push_back({id, label, "main", c, SmartDeviceType::SmartThingsDevice});
  }
  Json bridge = {{"id", kBridgeId}, {"lights", lights}};
  // Left out of the first write, when no user has paired yet; the second write passes the name the
  // bridge issued.
  if (!users.empty()) bridge["users"] = users;
  const Json lab = {{"bridges", Json::array({bridge})}, {"smartthings", {{"devices", things}}}};
  std::ofstream(file) << lab.dump(2) << "\n";
  return devices;
}

// Places the devices over the floors, in a grid at chest height inside each floor's bounds.
// Returns the labels placed on each floor, in floor order.
std::vector<std::vector<std::string>> PlaceDevices(const std::string& data, int demo,
                                                   const std::vector<LabDevice>& lab) {
  HomeData home = HomeFileManager::Load(data);
  std::vector<std::vector<std::string>> labels(home.Floors.size());
  if (home.Floors.empty()) return labels;
  std::vector<LabDevice> all;
  for (int i = 1; i <= demo; ++i) {
    const bool shade = i % 5 == 0;
    all.push_back({"soak-" + std::to_string(i),
                   std::string(shade ? "DEMO Soak Shade " : "DEMO Soak Light ") + std::to_string(i),
                   "main",
                   shade ? Capability::WindowShade | Capability::SwitchLevel
                         : Capability::Switch | Capability::SwitchLevel,
                   SmartDeviceType::DemoDevice});
  }
  all.insert(all.end(), lab.begin(), lab.end());
  const size_t floors = home.Floors.size();
  for (size_t i = 0; i < all.size(); ++i) {
    // Devices are dealt to the floors in turn: with two floors, even indexes go to the first and
    // odd ones to the second. The demo devices come before the lab's in this order.
    const size_t f = i % floors;
    FloorData& floor = home.Floors[f];
    const size_t slot = floor.DeviceAnchors.size();
    const float minX = floor.BoundsMin.x, maxX = floor.BoundsMax.x;
    const float minZ = floor.BoundsMin.z, maxZ = floor.BoundsMax.z;
    // Five columns by five rows, with devices at the cell centres: slot 7 is column 2 in row 1, so
    // u is 0.5 and v is 0.3. From slot 25 on the same places come round again. Anchors already on
    // the floor count as used slots.
    const float u = (static_cast<float>(slot % 5) + 0.5f) / 5.0f;
    const float v = (static_cast<float>(slot / 5 % 5) + 0.5f) / 5.0f;
    DeviceAnchor a;
    a.Position = Vector3Serializer(minX + (maxX - minX) * u, floor.BoundsMin.y + 1.2f,
                                   minZ + (maxZ - minZ) * v);
    a.Rotation = QuaternionSerializer(0, 0, 0, 1);
    a.DeviceId = all[i].id;
    a.Label = all[i].label;
    a.ComponentID = all[i].component;
    a.DeviceCapability = all[i].capability;
    a.SmartDeviceType = all[i].type;
    floor.DeviceAnchors.push_back(a);
    labels[f].push_back(all[i].label);
  }
  HomeFileManager::Save(home, data);
  return labels;
}

// Every few seconds: the next floor, a tap on one of its widgets, a drag each way over the view.
std::string Script(double seconds, const std::vector<std::vector<std::string>>& labels,
                   size_t startFloor) {
  std::string s = "wait 5\n";
  double t = 5.0;
  size_t floor = startFloor;
  for (int cycle = 0; t < seconds; ++cycle) {
    s += "tap ChangeFloorButton\nwait 2\n";
    // The floor is advanced before its labels are read, so startFloor means the floor on view
    // before the first tap; starting from the last one, the first tap leads to index 0. The labels
    // must not be empty, or the modulo would divide by zero; RunSoak asks for two floors first.
    floor = (floor + 1) % labels.size();
    const auto& here = labels[floor];
    // With two floors, each comes up in alternate cycles, and halving the cycle number makes its
    // visits step through its widgets: cycles 0, 2 and 4 tap labels 0, 1 and 2 of floor 0. Without
    // the halving, a floor with an even number of labels would have only half of them tapped.
    if (!here.empty()) s += "tap \"" + here[static_cast<size_t>(cycle / 2) % here.size()] + "\"\n";
    s += "wait 1\ndrag 30%,70% 70%,70% 1\nwait 1\ndrag 70%,60% 30%,60% 1\nwait 1\n";
    t += 7.0;  // the waits and the drags
  }
  return s;
}

// ---- the figures ----

long StatusKiB(const char* key) {
  // A matching line holds the key, blanks, a number and its unit; atol skips the blanks and stops
  // at the unit. -1 means that the key was not found.
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
  return -1;
}

// Names that start with a dot are left out, which also drops the entries for the folder itself and
// its parent. A folder that cannot be opened counts as 0.
int Entries(const char* folder) {
  int n = 0;
  if (DIR* d = ::opendir(folder)) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// For a missing folder the iterator's constructor sets the error code, so the loop does not start
// and the sum is 0.
uint64_t FolderBytes(const fs::path& folder) {
  uint64_t bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) bytes += it->file_size(ec);
  return bytes;
}

struct Row {
  double minutes = 0;
  long rssKiB = 0;
  size_t mainQueue = 0, tasks = 0, workerQueue = 0, http = 0, gpuCopies = 0;
  int files = 0, threads = 0;
  uint64_t logBytes = 0;
  int reports = 0;
  uint64_t reportBytes = 0;
};

Row Sample(engine::Scene& scene, const engine::RenderStats& render, const fs::path& data) {
  Row r;
  // Simulated time, the same clock that decides the service turns, so Growth can work out from a
  // row which turn it was taken in.
  r.minutes = engine::Time::time() / 60.0;
  r.rssKiB = StatusKiB("VmRSS:");
  r.mainQueue = engine::MainThreadQueue::Pending();
  r.tasks = scene.tasks().Count();
  r.workerQueue = engine::WorkerPool::Shared().QueuedJobs();
  r.http = engine::HttpClient::Get().ActiveCount();
  r.gpuCopies = render.gpuCopies;
  r.files = Entries("/proc/self/fd") - 1;  // less the listing's own descriptor
  r.threads = Entries("/proc/self/task");
  std::error_code ec;
  r.logBytes = fs::file_size(data / "HavreloLog.txt", ec);
  // On an error file_size returns the largest possible value, which would read as an enormous log
  // and trip the cap check at the end.
  if (ec) r.logBytes = 0;
  r.reports = Entries((data / "Reports").c_str());
  r.reportBytes = FolderBytes(data / "Reports");
  return r;
}

std::string TableHeader() {
  return "| sim min | RSS MiB | main queue | tasks | worker queue | HTTP in flight | GPU copies | "
         "open files | threads | log KiB | reports | reports KiB |\n"
         "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
}

std::string TableRow(const Row& r) {
  char line[256];
  std::snprintf(line, sizeof line,
                "| %g | %.1f | %zu | %zu | %zu | %zu | %zu | %d | %d | %llu | %d | %llu |\n",
                r.minutes, static_cast<double>(r.rssKiB) / 1024.0, r.mainQueue, r.tasks,
                r.workerQueue, r.http, r.gpuCopies, r.files, r.threads,
                static_cast<unsigned long long>(r.logBytes / 1024), r.reports,
                static_cast<unsigned long long>(r.reportBytes / 1024));
  return line;
}

// What grew past its tolerance. Each row after the warm-up is compared with the first such row
// taken at the same point of the services' turns: a slow service holds more exchanges in flight
// than a quick one, every time it is slow.
std::vector<std::string> Growth(const std::vector<Row>& rows, double warmupMinutes,
                                double turnMinutes, size_t turns) {
  std::vector<std::string> problems;
  auto phase = [&](const Row& r) {
    // With four turns of 15 minutes, minute 70 gives 4.67, cut to 4, and modulo 4 that is turn 0
    // again. The small addition keeps a row taken right at a boundary from falling into the turn
    // before through rounding. Without a turn length, the rows share one phase.
    return turnMinutes > 0 ? static_cast<size_t>(r.minutes / turnMinutes + 1e-6) % turns : 0;
  };
  std::map<size_t, const Row*> first;
  auto check = [&](const Row& r, const char* what, double now, double was, double allowed) {
    // Only a rise beyond the allowance counts, so a figure that falls is no problem. A figure that
    // stays high is reported for each such row.
    if (now > was + allowed) {
      char text[160];
      std::snprintf(text, sizeof text, "%s grew from %.1f to %.1f by minute %.0f", what, was, now,
                    r.minutes);
      problems.emplace_back(text);
    }
  };
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    if (it->minutes + 1e-6 < warmupMinutes) continue;
    // A turn not met before gets a null pointer from the map, and the reference lets this row be
    // stored as its base. The pointers lead into rows, so the vector must not change while they
    // are in use.
    const Row*& b = first[phase(*it)];
    if (b == nullptr) {
      b = &*it;
      continue;
    }
    const Row* base = b;
    // The allowance is a fifth of the base but at least 48 MiB: a base of 200 MiB may reach 248,
    // one of 300 may reach 360.
    const double rss = static_cast<double>(base->rssKiB) / 1024.0;
    check(*it, "RSS (MiB)", static_cast<double>(it->rssKiB) / 1024.0, rss,
          std::max(48.0, rss * 0.2));
    check(*it, "main-thread queue", static_cast<double>(it->mainQueue),
          static_cast<double>(base->mainQueue), 64);
    // Any widget may have a read or a command running at a given moment.
    check(*it, "tasks", static_cast<double>(it->tasks), static_cast<double>(base->tasks), 64);
    check(*it, "worker queue", static_cast<double>(it->workerQueue),
          static_cast<double>(base->workerQueue), 64);
    check(*it, "HTTP in flight", static_cast<double>(it->http), static_cast<double>(base->http),
          32);
    check(*it, "GPU copies", static_cast<double>(it->gpuCopies),
          static_cast<double>(base->gpuCopies), 16);
    // Each exchange in flight holds a socket.
    check(*it, "open files", it->files, base->files,
          8 + std::max(0.0, static_cast<double>(it->http) - static_cast<double>(base->http)));
    check(*it, "threads", it->threads, base->threads, 4);
  }
  // A run that ends before its warm-up has compared nothing, and this keeps it from passing.
  if (first.empty()) problems.emplace_back("no row after the warm-up");
  return problems;
}

// Messages of the log file (alike but for their numbers) that stand there more often than `limit`
// times, with their counts, most first.
std::vector<std::pair<std::string, int>> RepeatedEntries(const fs::path& log, int limit) {
  std::ifstream in(log);
  std::map<std::string, int> counts;
  std::string line, kind;
  // An entry: "date time - Kind " then " condition" then " stack trace".
  bool next = false;
  while (std::getline(in, line)) {
    // The line after a header is the message's first line and the only one counted. It is taken
    // before the header test, so a message that looks like a header is still read as a message.
    // Stack trace lines fall through both tests.
    if (next) {
      if (kind == "Error" || kind == "Exception" || kind == "Warning")
        ++counts[kind + ":" + RepeatedMessageFilter::Shape(line)];
      next = false;
      continue;
    }
    const size_t dash = line.find(" - ");
    // A date and time such as YYYY-MM-DD HH:MM:SS take 19 characters, so a dash at another
    // position belongs to a message or a stack trace.
    if (dash == 19 && line.size() > dash + 3) {
      kind = line.substr(dash + 3);
      while (!kind.empty() && kind.back() == ' ') kind.pop_back();
      next = true;
    }
  }
  std::vector<std::pair<std::string, int>> out;
  for (const auto& [text, n] : counts)
    if (n > limit) out.emplace_back(text, n);
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

std::string LabProgram(const SoakOptions& o, const char* argv0) {
  // A program named by the option is taken as it is. Otherwise the lab is looked for beside this
  // executable and then at its place in a build tree; argv0 gives the starting folder when the
  // link cannot be read.
  if (!o.devicelab.empty()) return o.devicelab;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = argv0;
  for (const fs::path& p : {self.parent_path() / "havrelo-devicelab",
                            self.parent_path() / "../../tools/devicelab/havrelo-devicelab"})
    if (fs::exists(p, ec)) return fs::weakly_canonical(p, ec).string();
  return "havrelo-devicelab";
}

}  // namespace

// The options are bound by reference to o, which has to live until parsing is done. The values it
// already holds are the defaults that the help shows.
CLI::App* AddSoakCommand(CLI::App& cli, SoakOptions& o) {
  CLI::App* soak = cli.add_subcommand("soak",
                                      "Run the app for a long simulated while and check "
                                      "that nothing grows");
  soak->group("");  // for developers; not in the help
  soak->add_option("--dir", o.dir, "Work folder (data, cache, the lab, the table)")->required();
  soak->add_option("--minutes", o.minutes, "Simulated minutes")->capture_default_str();
  soak->add_option("--report-minutes", o.reportMinutes, "Simulated minutes between rows")
      ->capture_default_str();
  soak->add_option("--warmup-minutes", o.warmupMinutes, "Rows compared from this minute on")
      ->capture_default_str();
  soak->add_option("--fault-minutes", o.faultMinutes, "Length of each service turn")
      ->capture_default_str();
  soak->add_option("--seconds-per-frame", o.secondsPerFrame, "The driven clock's step")
      ->capture_default_str();
  soak->add_option("--size", o.size, "Screen size WxH")->capture_default_str();
  soak->add_option("--devicelab", o.devicelab, "The device lab program");
  soak->add_option("--demo-devices", o.demoDevices, "Demo devices placed")->capture_default_str();
  soak->add_option("--lab-devices", o.labDevices, "Lab devices placed")->capture_default_str();
  return soak;
}

int RunSoak(const SoakOptions& o, const char* argv0) {
  const fs::path dir = fs::absolute(o.dir);
  const fs::path data = dir / "data", cache = dir / "cache";
  std::error_code ec;
  // Both folders are deleted so that no home, log or credential of an earlier run is counted in
  // this one. This happens before the size is checked, so even a call that is refused clears them.
  fs::remove_all(data, ec);
  fs::remove_all(cache, ec);
  fs::create_directories(data, ec);
  fs::create_directories(cache, ec);
  fs::remove(dir / "lab.log", ec);
  int w = 0, h = 0;
  // Both numbers must be there and be at least 64.
  if (std::sscanf(o.size.c_str(), "%dx%d", &w, &h) != 2 || w < 64 || h < 64) {
    std::fprintf(stderr, "havrelo soak: --size must be WxH\n");
    return 2;
  }

  const int port = FreePort(), bridgePort = FreePort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Set before the first child starts, because children take a copy of the environment at their
  // start. The commands and the app in this process thereby share one data folder and send their
  // requests to the lab. The last argument makes these values replace any that the user has set.
  setenv("HAVRELO_CREDENTIALS", "file", 1);
  setenv("HAVRELO_DATA_DIR", data.c_str(), 1);
  setenv("HAVRELO_CACHE_DIR", cache.c_str(), 1);
  setenv("HAVRELO_SMARTTHINGS_API_BASE", base.c_str(), 1);
  setenv("HAVRELO_HUE_DISCOVERY_URL", (base + "/").c_str(), 1);
  std::vector<LabDevice> labDevices = WriteLabFile(dir / "lab.json", o.labDevices, {});
  Lab lab(LabProgram(o, argv0), dir, port, bridgePort);
  // The option presses the button from the start, so the pairing step below needs nobody at hand.
  if (!lab.Start({"--press-link-button"})) {
    std::fprintf(stderr, "havrelo soak: the device lab did not start (%s)\n",
                 (dir / "lab.log").c_str());
    return 2;
  }

  // Two scanned floors, both services connected, through the commands a user would run.
  std::error_code selfEc;
  // The preparation steps run this very executable, so they match the app under test.
  const std::string self = fs::read_symlink("/proc/self/exe", selfEc).string();
  const fs::path prepLog = dir / "prepare.log";
  fs::remove(prepLog, ec);
  const std::string dataArg = data.string();
  struct Step {
    std::vector<std::string> argv;
  };
  { std::ofstream(dir / "token.txt") << kToken << "\n"; }
  // The scans come first because the devices need floors to stand on. The last two steps talk to
  // the lab, which is already listening. Any exit status but 0 ends the soak.
  const std::vector<Step> steps = {
      {{self, "scan", "--preset", "studio", "--seconds", "3", "--data-dir", dataArg, "--floor-name",
        "Ground", "--floor-number", "0"}},
      {{self, "scan", "--preset", "two-room", "--seconds", "3", "--data-dir", dataArg,
        "--floor-name", "Upstairs", "--floor-number", "1"}},
      {{self, "smartthings", "login", "--token-file", (dir / "token.txt").string(), "--data-dir",
        dataArg}},
      {{self, "hue", "pair", "--timeout", "20", "--data-dir", dataArg}}};
  for (const Step& s : steps) {
    if (RunChild(s.argv, prepLog) != 0) {
      std::fprintf(stderr, "havrelo soak: '%s %s' failed (%s)\n", s.argv[1].c_str(),
                   s.argv[2].c_str(), prepLog.c_str());
      return 2;
    }
  }

  engine::Application::Configure(data.string(), cache.string());
  // The token and the bridge's user name were stored by child processes, so this process has to
  // read the store afresh before it asks for the name.
  engine::CredentialStore::Reload();
  const std::string user =
      engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName);
  // The lab forgets its paired users when it restarts; its file remembers them.
  labDevices = WriteLabFile(dir / "lab.json", o.labDevices, {user});
  const auto labels = PlaceDevices(data.string(), o.demoDevices, labDevices);
  if (labels.size() < 2) {
    std::fprintf(stderr, "havrelo soak: the home has %zu floors, not two\n", labels.size());
    return 2;
  }
  const double seconds = o.minutes * 60.0;
  const fs::path scriptFile = dir / "soak-script.txt";
  std::ofstream(scriptFile) << Script(seconds, labels, labels.size() - 1);

  InstallDiagnostics();
  engine::HostOptions host;
  host.headless = true;
  host.width = w;
  host.height = h;
  host.script = scriptFile;
  host.screenshotDir = dir;
  host.secondsPerFrame = o.secondsPerFrame;
  // The simulated length is turned into a number of frames, cut to a whole number, plus one: 600
  // seconds at 0.5 a step give 1201.
  host.frames = static_cast<int>(seconds / o.secondsPerFrame) + 1;

  // The service turns: as they are, slow, rate-limited, unreachable.
  const std::vector<std::vector<std::string>> turns = {
      {},
      {"--reply-delay-ms", "1500"},
      {"--smartthings-rate-limit", "1", "--bridge-rate-limit", "1", "--discovery-429", "2",
       "--retry-after", "3"},
      {"unreachable"}};
  const char* turnNames[] = {"normal", "slow", "rate-limited", "unreachable"};
  size_t turn = 0;
  std::vector<Row> rows;
  const fs::path tableFile = dir / "soak-table.md";
  std::string table = TableHeader();
  std::printf("%s", table.c_str());
  std::fflush(stdout);
  double nextRow = 0.0;
  const double turnSeconds = o.faultMinutes * 60.0;
  const auto started = std::chrono::steady_clock::now();
  host.afterFrame = [&](engine::Scene& scene, const engine::RenderStats& render) {
    const double t = engine::Time::time();
    // With turns of 15 minutes, second 2000 lies in turn 2, rate-limited, and second 3600 is back
    // at turn 0. A length of 0 keeps the services normal throughout. The first turn needs no
    // switch, because the lab started for the preparation is still running.
    const size_t want = turnSeconds > 0 ? static_cast<size_t>(t / turnSeconds) % turns.size() : 0;
    if (want != turn) {
      turn = want;
      engine::HostLog::Info(std::string("Soak: the services are ") + turnNames[turn]);
      if (turns[turn].size() == 1 && turns[turn][0] == "unreachable")
        lab.Stop();
      else if (!lab.Start(turns[turn]))
        engine::HostLog::Warning("Soak: the device lab did not start again");
    }
    // The first row falls due at once, as nextRow starts at 0. The tiny allowance catches a clock
    // whose summed steps end just below the mark.
    if (t + 1e-9 >= nextRow) {
      rows.push_back(Sample(scene, render, data));
      const std::string line = TableRow(rows.back());
      table += line;
      std::printf("%s", line.c_str());
      std::fflush(stdout);
      // The whole table is written again with each row, so a run that is cut short still leaves
      // the rows it reached.
      std::ofstream(tableFile) << table;
      // Counted on from the mark and not from t, so a frame that comes a little late does not
      // shift the rows after it.
      nextRow += o.reportMinutes * 60.0;
    }
  };
  const int rc = engine::AppHost::Run(host, [&](engine::Scene& s) {
    AppSceneOptions scene;
    scene.homePreset = "studio";
    BuildAppScene(s, scene);
  });
  lab.Stop();
  const double realSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Growth gets the same turn length and number of turns as the callback used; otherwise rows of a
  // slow service would be compared with rows of a quick one.
  std::vector<std::string> problems = Growth(rows, o.warmupMinutes, o.faultMinutes, turns.size());
  // Only the last row's size is compared, with 16777216 bytes.
  if (!rows.empty() && rows.back().logBytes > (uint64_t{16} << 20))
    problems.push_back("the log passed its 16 MiB cap");
  // One message more than a few times a simulated minute is a storm.
  const fs::path logFile = data / "HavreloLog.txt";
  // For 60 minutes the limit is 310, so a message has to stand in the log 311 times to count as a
  // problem. The 10 leaves short runs some room for messages at the start.
  const int limit = static_cast<int>(5 * o.minutes) + 10;
  for (const auto& [text, n] : RepeatedEntries(logFile, limit))
    problems.push_back("logged " + std::to_string(n) + " times: " + text.substr(0, 160));
  std::string often = "\nMost written warnings and errors (numbers as #):\n";
  // The second pass is for reading only: it takes messages that occur at least twice, shows the
  // first six and does not change the result.
  const auto top = RepeatedEntries(logFile, 1);
  for (size_t i = 0; i < top.size() && i < 6; ++i)
    often += "- " + std::to_string(top[i].second) + " x " + top[i].first.substr(0, 200) + "\n";
  // Failed script steps are noted here but do not change the exit status, which depends on the
  // problems alone.
  std::string summary = "\n" + std::to_string(rows.size()) + " rows, " +
                        std::to_string(static_cast<int>(realSeconds)) + " s of real time for " +
                        std::to_string(static_cast<int>(o.minutes)) + " simulated minutes" +
                        (rc == 0 ? "" : "; the script had failed steps (see the log)") + "\n";
  summary += often;
  for (const auto& p : problems) summary += "PROBLEM: " + p + "\n";
  if (problems.empty()) summary += "flat after the warm-up, the log under its cap, no storm\n";
  std::printf("%s", summary.c_str());
  // Replaces the table written during the run with the same rows and the summary below them.
  std::ofstream(tableFile) << table << summary;
  return problems.empty() ? 0 : 1;
}

}  // namespace havrelo

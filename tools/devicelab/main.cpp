// havrelo-devicelab: a local Hue bridge, Hue discovery endpoint and SmartThings API for trying the
// app without real devices.

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include <CLI/CLI.hpp>

#include "DeviceLab.h"
#include "app/CliManual.h"
#include "engine/platform/InstallPrefix.h"

namespace {
// Written by the handler and polled by main's wait loop. A signal handler may portably do little
// more than set a volatile sig_atomic_t, so stopping and printing stay in main.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }
}  // namespace

// Runs in a fixed order: register options, parse, settle the default file and the token, fill the
// options, start the lab, print its addresses, then wait for a signal. A failed start and an
// exception both end with status 1, a stop by signal with 0.
int main(int argc, char** argv) {
  CLI::App app{
      "havrelo-devicelab serves, on 127.0.0.1 only, what the app uses of the Hue discovery\n"
      "endpoint, Hue bridges and the SmartThings REST API, with devices from a JSON file and "
      "state\n"
      "kept in memory. Point the app at it with\n"
      "  HAVRELO_SMARTTHINGS_API_BASE=http://127.0.0.1:<port>\n"
      "  HAVRELO_HUE_DISCOVERY_URL=http://127.0.0.1:<port>/\n"
      "Press a bridge's link button (for 30 s) with POST http://127.0.0.1:<bridge "
      "port>/admin/linkbutton\n"
      "or start with --press-link-button. Each request is logged, user names masked.",
      "havrelo-devicelab"};
  std::string devicesFile;
  std::string token;
  int port = 8470;
  std::vector<int> bridgePorts;
  bool pressLinkButton = false;
  app.add_option("-d,--devices", devicesFile,
                 "lab definition (JSON: bridges, smartthings devices; default: the lab installed "
                 "with the program, share/havrelo/devicelab/lab.json)")
      ->check(CLI::ExistingFile);
  app.add_option("-p,--port", port,
                 "port of the discovery endpoint and the SmartThings API (0: any)")
      ->capture_default_str();
  app.add_option("-b,--bridge-port", bridgePorts,
                 "port of each bridge, in file order (default: any)");
  app.add_option("-t,--token", token,
                 "bearer token SmartThings requests must carry (default: $HAVRELO_DEVICELAB_TOKEN, "
                 "else a random one, printed at start)");
  app.add_flag("--press-link-button", pressLinkButton, "press every bridge's link button at start");
  // Options that need no conversion are bound straight to fields of this struct and filled during
  // parsing. The others go into locals and are copied over after it.
  havrelo::DeviceLabOptions options;
  // Negative means not given, which keeps 0 usable as "press at once".
  double linkButtonAfter = -1;
  int replyDelayMs = 0;
  app.add_option("--link-button-after", linkButtonAfter,
                 "press every bridge's link button by itself this many seconds after start");
  app.add_option("--link-button-after-attempts", options.linkButtonAfterAttempts,
                 "the link button counts as pressed after this many pairing attempts");
  app.add_option("--remove-light", options.removeLights,
                 "remove this light id from every bridge (leaves a gap); repeatable");
  app.add_option("--page-size", options.pageSize,
                 "SmartThings devices per page of the device list, linked by _links.next");
  app.add_option("--smartthings-rate-limit", options.smartThingsRateLimit,
                 "SmartThings requests per second before 429 with Retry-After");
  app.add_option("--bridge-rate-limit", options.bridgeRateLimit,
                 "requests per second a bridge takes before it answers 503");
  app.add_option("--discovery-429", options.discoveryTooManyRequests,
                 "the discovery endpoint answers 429 to its first N requests");
  app.add_option("--retry-after", options.retryAfterSeconds, "Retry-After of the 429 replies")
      ->capture_default_str();
  app.add_flag("--dead-first-bridge", options.deadFirstBridge,
               "discovery lists first a bridge address at which nothing answers");
  app.add_option("--reply-delay-ms", replyDelayMs, "every reply waits this long");
  bool noHttps = false;
  app.add_flag("--no-https", noHttps, "bridges serve their API over plain HTTP only");
  app.add_flag("--mdns", options.mdns,
               "announce the bridges by mDNS (_hue._tcp) on every network this host is on");
  app.add_option("--stall", options.stallPattern,
                 "requests whose \"METHOD path\" matches this regex get no reply (for 60 s)");
  havrelo::ManualInfo manual;
  manual.version = "havrelo-devicelab";
  manual.summary = "local stand-ins for the Hue and SmartThings services Havrelo talks to";
  manual.sections = {{"SEE ALSO", "havrelo(1)"}};
  // Comes after all options are registered, because it is handed the app, and before normal
  // parsing. When it returns true, main ends with the status left in rc.
  if (int rc = 0; havrelo::PrintDocumentation(app, manual, argc, argv, rc)) return rc;
  CLI11_PARSE(app, argc, argv);
  // The ExistingFile check applies to a path given with -d. The default path chosen here has not
  // been through it, so it is first opened by ReadFile below.
  if (devicesFile.empty()) {
    // Installed under share/ beside bin/, staged there in a build folder.
    const std::filesystem::path prefix = engine::FindInstallPrefix("havrelo");
    // With no install prefix found, the path is relative and so depends on the current directory.
    devicesFile = (prefix.empty() ? std::filesystem::path("share/havrelo/devicelab/lab.json")
                                  : prefix / "share/havrelo/devicelab/lab.json")
                      .string();
  }
  // Fractions of a second count: 1.5 becomes 1500 ms, and anything below a millisecond is cut off.
  // Without the option, the field keeps its own default.
  if (linkButtonAfter >= 0)
    options.linkButtonAfter = std::chrono::milliseconds(static_cast<long>(linkButtonAfter * 1000));
  options.replyDelay = std::chrono::milliseconds(replyDelayMs);
  options.https = !noHttps;

  // The command line wins over the environment. A variable that is set but empty leaves the token
  // empty, so it counts as absent and a random token is made.
  if (token.empty()) {
    if (const char* env = std::getenv("HAVRELO_DEVICELAB_TOKEN"); env != nullptr) token = env;
  }
  // Has to be noted before the token is filled in, since afterwards the two cases look alike. Only
  // a generated token is printed at start; one supplied by the user is not echoed there.
  const bool generated = token.empty();
  if (generated) {
    std::random_device rd;
    static constexpr char kHex[] = "0123456789abcdef";
    // The 36-character form real SmartThings tokens have: 8-4-4-4-12 hexadecimal digits.
    for (int i = 0; i < 32; ++i) {
      // The hyphen goes in before digits 8, 12, 16 and 20, so 32 digits and 4 hyphens make the 36
      // characters.
      if (i == 8 || i == 12 || i == 16 || i == 20) token += '-';
      // The low four bits give an index from 0 to 15, one for each hexadecimal digit.
      token += kHex[rd() & 15];
    }
  }

  // Declared outside the try block so that it outlives the lab, whose log callback holds a
  // reference to it.
  std::mutex outMutex;
  options.smartThingsToken = token;
  options.servicePort = port;
  options.bridgePorts = bridgePorts;
  options.pressLinkButton = pressLinkButton;
  // The lock keeps lines whole when the callback runs on several threads, and std::endl flushes
  // each line so that a log read through a pipe keeps up.
  options.log = [&outMutex](const std::string& line) {
    std::lock_guard lock(outMutex);
    std::cout << line << std::endl;
  };
  try {
    havrelo::DeviceLab lab(havrelo::DeviceLab::ReadFile(devicesFile), options);
    std::string error;
    if (!lab.Start(&error)) {
      std::cerr << "havrelo-devicelab: " << error << "\n";
      return 1;
    }
    {
      // Held for the whole address list, so a request logged right after the start waits instead
      // of landing in the middle of it. Nothing in this block may call options.log, which would
      // lock the same mutex again.
      std::lock_guard lock(outMutex);
      std::cout << "SmartThings API base: " << lab.SmartThingsApiBase() << "\n"
                << "Hue discovery: " << lab.DiscoveryUrl() << "\n";
      const auto ports = lab.BridgePorts();
      const auto tlsPorts = lab.TlsPorts();
      // One index serves the ports, the TLS ports and the bridge ids, so the lists must stay in
      // the same order.
      for (size_t i = 0; i < ports.size(); ++i) {
        std::cout << "Hue bridge " << i << " (" << lab.BridgeId(i) << "): 127.0.0.1:" << ports[i];
        if (tlsPorts[i] > 0) std::cout << ", HTTPS at 127.0.0.1:" << tlsPorts[i];
        if (options.mdns && tlsPorts[i] > 0) std::cout << ", announced by mDNS";
        std::cout << "\n";
      }
      if (generated) std::cout << "SmartThings token (generated): " << token << "\n";
      std::cout << std::flush;
    }
    // Installed once the lab is up; until then an interrupt has its default effect and simply ends
    // the process. From here on it is noticed at the loop's next check, which comes every 100 ms.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (stopRequested == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Runs on the main thread, outside the handler, where locking and joining threads are allowed.
    lab.Stop();
  } catch (const std::exception& e) {
    std::cerr << "havrelo-devicelab: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

#pragma once
// `havrelo soak` (not listed in the help): the app for a long while, headless on the driven
// clock, against demo devices and a device lab whose services turn slow, rate-limited and
// unreachable in turns, with a floor switch, a widget tap and drags every few seconds. Every
// report interval it writes a row of what must not grow (memory, queues, open files, threads,
// log size) and at the end checks that the rows stay flat after the warm-up, that the log stays
// under its cap and that no identical message fills it.

#include <string>

namespace CLI {
class App;
}

namespace havrelo {

struct SoakOptions {
  std::string dir;              // work folder: data, cache, the lab's files, the table
  double minutes = 120.0;       // simulated
  double reportMinutes = 10.0;  // one row every this many simulated minutes
  double warmupMinutes = 20.0;  // rows from here on are compared with the first of them
  double faultMinutes = 5.0;    // each service turn (normal, slow, rate-limited, unreachable)
  double secondsPerFrame = 0.25;
  std::string size = "360x640";
  std::string devicelab;  // the device lab program; empty: beside this program
  int demoDevices = 30;
  int labDevices = 20;
};

CLI::App* AddSoakCommand(CLI::App& cli, SoakOptions& options);
// 0 when everything stayed flat, 1 when a check failed, 2 when the soak could not start.
int RunSoak(const SoakOptions& options, const char* argv0);

}  // namespace havrelo

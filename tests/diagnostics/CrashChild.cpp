// A run of the app's diagnostics that ends badly on purpose, for the crash-report tests:
//   crash_child DATA_DIR abort|segv|throw|start
// "start" only starts (the next run after a crash) and exits normally.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "diagnostics/FileLogHandler.h"
#include "engine/core/HostLog.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"

// Kept out of line and exported, so the report's stack trace can be checked for it.
extern "C" __attribute__((noinline)) void CrashChildDeepFunction(const char* mode) {
  if (std::strcmp(mode, "abort") == 0) std::abort();
  if (std::strcmp(mode, "segv") == 0) std::raise(SIGSEGV);
  if (std::strcmp(mode, "throw") == 0) throw std::runtime_error("nobody catches this");
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  engine::HostLog::SetConsoleEnabled(false);
  engine::Application::Configure(argv[1], std::string(argv[1]) + "/cache");
  engine::CrashReporterOptions options;
  options.reportsFolder = std::string(argv[1]) + "/Reports";
  options.appVersion = "test";
  options.appIdentifier = "crash.child";
  options.deviceId = "device";
  engine::CrashReporter::Start(options);
  static havrelo::FileLogHandler handler;
  if (!handler.Start(argv[1]).ok()) return 2;
  handler.Enable();
  engine::HostLog::Info(std::string("before the crash: ") + argv[2]);
  if (std::strcmp(argv[2], "start") == 0) return 0;
  CrashChildDeepFunction(argv[2]);
  return 0;
}

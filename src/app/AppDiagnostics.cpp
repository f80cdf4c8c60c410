#include "app/AppDiagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "diagnostics/FileLogHandler.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"
#include "engine/platform/PreferencesStore.h"
#include "storage/HomeTransfer.h"

namespace havrelo {

std::filesystem::path ReportsFolderOf(const std::filesystem::path& dataPath) {
  return dataPath / "Reports";
}

namespace {

void StartCrashReporter(const std::filesystem::path& data) {
  engine::CrashReporterOptions options;
  options.reportsFolder = ReportsFolderOf(data);
  options.appVersion = engine::Application::Version();
  options.appIdentifier = engine::Application::Identifier();
  options.deviceId = engine::Application::DeviceUniqueIdentifier();
  if (const char* url = std::getenv("HAVRELO_CRASH_REPORT_URL"); url != nullptr && *url != '\0')
    options.uploadEndpoint = url;
  else
    options.uploadEndpoint = engine::Preferences::Get().GetString("CrashReportEndpoint");
  engine::CrashReporter::Start(options);
}

// Never destroyed: messages may be logged until the very end of the process.
FileLogHandler& Handler() {
  static FileLogHandler* handler = new FileLogHandler();
  return *handler;
}

// The log file as `start` opens it, taking the log from then on; a run without one still runs.
template <class Start>
void EnableLogFile(Start start) {
  std::string why;
  try {
    const absl::Status started = start(Handler());
    if (started.ok()) {
      Handler().Enable();
      return;
    }
    why = std::string(started.message());
  } catch (const std::exception& e) {
    why = e.what();
  }
  std::fprintf(stderr, "havrelo: no log file this run: %s\n", why.c_str());
}

}  // namespace

void InstallCommandDiagnostics(const std::string& command) {
  const std::filesystem::path data = engine::Application::PersistentDataPath();
  StartCrashReporter(data);
  EnableLogFile([&](FileLogHandler& h) { return h.StartForCommand(data, command); });
}

void InstallDiagnostics() {
  const std::filesystem::path data = engine::Application::PersistentDataPath();
  StartCrashReporter(data);
  EnableLogFile([&](FileLogHandler& h) { return h.Start(data); });
  // A run that stopped in the middle of an import left the previous home aside.
  HomeTransfer::RecoverInterruptedImport(data.string());
}

}  // namespace havrelo

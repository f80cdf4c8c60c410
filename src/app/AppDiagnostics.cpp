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

}  // namespace

void InstallCommandDiagnostics(const std::string& command) {
  const std::filesystem::path data = engine::Application::PersistentDataPath();
  StartCrashReporter(data);
  try {
    const absl::Status started = Handler().StartForCommand(data, command);
    if (started.ok())
      Handler().Enable();
    else
      std::fprintf(stderr, "havrelo: no log file this run: %s\n",
                   std::string(started.message()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "havrelo: no log file this run: %s\n", e.what());
  }
}

void InstallDiagnostics() {
  const std::filesystem::path data = engine::Application::PersistentDataPath();
  StartCrashReporter(data);
  FileLogHandler* handler = &Handler();
  try {
    const absl::Status started = handler->Start(data);
    if (started.ok())
      handler->Enable();
    else
      std::fprintf(stderr, "havrelo: no log file this run: %s\n",
                   std::string(started.message()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "havrelo: no log file this run: %s\n", e.what());
  }
  // A run that stopped in the middle of an import left the previous home aside.
  HomeTransfer::RecoverInterruptedImport(data.string());
}

}  // namespace havrelo

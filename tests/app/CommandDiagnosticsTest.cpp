// The commands run with the app's diagnostics: their entries go into the data folder's log after
// what a running app wrote there, and a command that dies on a signal leaves a crash file.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/RunCommand.h"
#include "common/TempFolder.h"
#include "engine/platform/CrashReporter.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CommandDiagnosticsTest, CommandsAppendToTheAppsLogAndLeaveACrashFileWhenTheyDie) {
  test::TempFolder dir;
  const fs::path data = dir.Path() / "data";
  fs::create_directories(data);
  const std::string appLog =
      "\xEF\xBB\xBF"
      "2026-01-01 10:00:00 - App version: 0.1.0 - App id: x =============== App "
      "Started ================\n2026-01-01 10:00:01 - Log \n the running app's entry\n \n";
  std::ofstream(data / "HavreloLog.txt", std::ios::binary) << appLog;
  const std::string exe = HAVRELO_EXE;
  for (const std::string command : {"floor list", "reports list", "devices list"}) {
    int status = 0;
    test::RunCommand(exe + " " + command + " --data-dir " + test::Quote(data), status);
    const std::string log = Text(data / "HavreloLog.txt");
    EXPECT_EQ(log.substr(0, appLog.size()), appLog) << command;
    EXPECT_NE(log.find("=============== Command Started: havrelo " + command), std::string::npos)
        << command;
  }
  EXPECT_FALSE(fs::exists(data / "PreviousRun_HavreloLog.txt"));

  // A scan killed by SIGABRT during its walk: its crash file waits for the app's next start.
  const std::string script = "TMPDIR=" + test::Quote(dir.Path()) + " " + exe +
                             " scan --preset two-room --data-dir " + test::Quote(data) +
                             " & p=$!; while [ ! -s " + test::Quote(data / "preferences.json") +
                             " ]; do sleep 0.05; done; kill -ABRT $p; wait $p; echo \"exit $?\"";
  int status = 0;
  const std::string out = test::RunCommand(script, status);
  EXPECT_NE(out.find("exit 134"), std::string::npos) << out;
  EXPECT_EQ(engine::CrashReporter::PendingCrashCount(data / "Reports"), 1) << out;
}

}  // namespace
}  // namespace havrelo

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "common/ZipTestTools.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/platform/Application.h"
#include "engine/platform/FilePicker.h"

namespace engine {
namespace {

using namespace ziptest;

// Runs the main-thread queue until `done` holds or two seconds pass.
template <class Pred>
bool DrainUntil(Pred done) {
  for (int i = 0; i < 400 && !done(); ++i) {
    MainThreadQueue::Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  MainThreadQueue::Drain();
  return done();
}

class FilePickerTest : public ::testing::Test {
 protected:
  void SetUp() override { Application::Configure(t.path() / "data", t.path() / "cache"); }
  void TearDown() override { FilePicker::Set(nullptr); }
  TempDir t;
};

TEST_F(FilePickerTest, ScriptedAnswersMeetRequestsWhicheverComesFirst) {
  FilePicker::UseScripted();
  EXPECT_EQ(FilePicker::ConvertExtensionToFileType("zip"), "application/zip");
  WriteFile(t.path() / "chosen.zip", "archive bytes");

  // The request first, then the answer.
  std::optional<std::optional<std::string>> picked;
  EXPECT_EQ(FilePicker::Get().PickFile([&](auto path) { picked = path; }, {"application/zip"}),
            FilePermission::Granted);
  EXPECT_EQ(FilePicker::ScriptWaiting(), 1);
  FilePicker::ScriptPick(t.path() / "chosen.zip");
  ASSERT_TRUE(DrainUntil([&] { return picked.has_value(); }));
  ASSERT_TRUE(*picked);
  // A copy in the cache folder, not the file the user pointed at.
  EXPECT_NE(**picked, (t.path() / "chosen.zip").string());
  EXPECT_EQ(fs::path(**picked).parent_path(), t.path() / "cache" / "Picked");
  EXPECT_EQ(ReadFile(**picked), "archive bytes");

  // The answer first: a cancel, and a path that cannot be read, both give no path.
  for (const auto& answer :
       {std::optional<fs::path>(), std::optional<fs::path>(t.path() / "gone")}) {
    FilePicker::ScriptPick(answer);
    picked.reset();
    FilePicker::Get().PickFile([&](auto path) { picked = path; }, {});
    ASSERT_TRUE(DrainUntil([&] { return picked.has_value(); }));
    EXPECT_FALSE(*picked);
  }

  std::optional<bool> exported;
  FilePicker::ScriptExportTo(t.path() / "saved" / "Home.zip");
  FilePicker::Get().ExportFile((t.path() / "chosen.zip").string(), [&](bool ok) { exported = ok; });
  ASSERT_TRUE(DrainUntil([&] { return exported.has_value(); }));
  EXPECT_TRUE(*exported);
  EXPECT_EQ(ReadFile(t.path() / "saved" / "Home.zip"), "archive bytes");
  EXPECT_EQ(FilePicker::ScriptWaiting(), 0);
}

// Without a portal on the session bus the desktop picker falls back to zenity; a stand-in for the
// dialog answers as zenity does (the chosen path on stdout, exit 0; exit 1 when cancelled).
TEST_F(FilePickerTest, TheDesktopPickerFallsBackToZenityAndIsDeniedWithoutAnyChooser) {
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* oldBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string savedBus = oldBus ? oldBus : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (t.path() / "no-bus").string()).c_str(), 1);
  FilePicker::Set(MakeDesktopFilePicker());

  WriteFile(t.path() / "chosen.zip", "from the dialog");
  const fs::path bin = t.path() / "bin";
  WriteFile(bin / "zenity", "#!/bin/sh\ncase \"$*\" in *--save*) echo '" +
                                (t.path() / "saved.zip").string() + "' ;; *) echo '" +
                                (t.path() / "chosen.zip").string() + "' ;; esac\n");
  ::chmod((bin / "zenity").c_str(), 0755);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

  std::optional<std::optional<std::string>> picked;
  EXPECT_EQ(FilePicker::Get().PickFile([&](auto path) { picked = path; }, {"application/zip"}),
            FilePermission::Granted);
  ASSERT_TRUE(DrainUntil([&] { return picked.has_value(); }));
  ASSERT_TRUE(*picked);
  EXPECT_EQ(ReadFile(**picked), "from the dialog");

  std::optional<bool> exported;
  FilePicker::Get().ExportFile((t.path() / "chosen.zip").string(), [&](bool ok) { exported = ok; });
  ASSERT_TRUE(DrainUntil([&] { return exported.has_value(); }));
  EXPECT_TRUE(*exported);
  EXPECT_EQ(ReadFile(t.path() / "saved.zip"), "from the dialog");

  // No chooser at all: said as such, nothing shown, no callback.
  ::setenv("PATH", (t.path() / "empty").c_str(), 1);
  bool called = false;
  EXPECT_EQ(FilePicker::Get().PickFile([&](auto) { called = true; }, {}),
            FilePermission::NoChooser);
  EXPECT_EQ(FilePicker::Get().ExportFile("x", [&](bool) { called = true; }),
            FilePermission::NoChooser);
  DrainUntil([] { return false; });
  EXPECT_FALSE(called);

  ::setenv("PATH", oldPath.c_str(), 1);
  if (oldBus)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace engine

// What the app shows when it starts with something it cannot use: a mesh file it cannot read
// (a page naming the file and why, then a non-zero exit) and a data folder it cannot write (a
// notice with the folder's path over the first page). The real app, headless.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include "common/RunCommand.h"
#include "common/TempFolder.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

std::string RunApp(const fs::path& dir, const std::string& args, const std::string& script,
                   int& status) {
  std::ofstream(dir / "script.txt") << script;
  return test::RunCommand(
      "MESA_SHADER_CACHE_DISABLE=true XDG_CACHE_HOME=" + test::Quote(dir / "xdg") + " " +
          HAVRELO_EXE + " app --headless --cache-dir " + test::Quote(dir / "cache") +
          " --screenshot-dir " + test::Quote(dir / "shots") + " --script " +
          test::Quote(dir / "script.txt") + " " + args,
      status);
}

TEST(StartProblemsTest, AMeshFileItCannotReadOpensOnAPageThatSaysSo) {
  test::TempFolder t;
  std::ofstream(t.Path() / "room.obj") << "this is not a mesh\n";
  int status = 0;
  const std::string out = RunApp(
      t.Path(),
      "--data-dir " + test::Quote(t.Path() / "data") + " --mesh-file " +
          test::Quote(t.Path() / "room.obj"),
      "wait 3f\nexpect-active CannotOpenHomePage true\nexpect-active QuitButton true\n", status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << out;
  EXPECT_NE(out.find("room.obj: not a mesh file this program can read: "), std::string::npos)
      << out;
  EXPECT_EQ(out.find("check failed"), std::string::npos) << out;
}

TEST(StartProblemsTest, ADataFolderItCannotWriteIsSaidOnTheFirstPage) {
  test::TempFolder t;
  const fs::path data = t.Path() / "data";
  fs::create_directories(data);
  if (::mount("tmpfs", data.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a read-only folder here (" << std::strerror(errno)
                 << "); needs root";
  int status = 0;
  const std::string out = RunApp(
      t.Path(), "--data-dir " + test::Quote(data),
      "wait 3f\nexpect-active WelcomePage true\nexpect-active DataFolderNotice true\n", status);
  ::umount(data.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("the data folder " + data.string() + " cannot be written"), std::string::npos)
      << out;
}

}  // namespace
}  // namespace havrelo

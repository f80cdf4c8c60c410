// Where a program finds its read-only files: installed, and run from its build folder.

#include <filesystem>

#include <gtest/gtest.h>

#include "common/TempFolder.h"
#include "engine/platform/InstallPrefix.h"

namespace engine {
namespace {

TEST(InstallPrefixTest, IsTheNearestFolderAboveTheProgramWithItsShareFolder) {
  havrelo::test::TempFolder dir;
  std::filesystem::create_directories(dir.Path() / "usr/bin");
  std::filesystem::create_directories(dir.Path() / "usr/share/tool");
  std::filesystem::create_directories(dir.Path() / "build/src/app");
  std::filesystem::create_directories(dir.Path() / "build/share/tool");
  EXPECT_EQ(FindInstallPrefix(dir.Path() / "usr/bin/tool", "tool"), dir.Path() / "usr");
  EXPECT_EQ(FindInstallPrefix(dir.Path() / "build/src/app/tool", "tool"), dir.Path() / "build");
  EXPECT_EQ(FindInstallPrefix(dir.Path() / "usr/bin/tool", "other"), "");
}

}  // namespace
}  // namespace engine

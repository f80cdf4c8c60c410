#pragma once
// A private data folder for one test: the application's folders, preferences and file credential
// store point into it while the test runs, and it is removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/platform/Application.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"

namespace havrelo::testing {

class UiTestFolder {
 public:
  UiTestFolder() {
    dir_ = std::filesystem::temp_directory_path() /
           ("havrelo_ui_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::setenv("HAVRELO_CREDENTIALS", "file", 1);
    engine::Application::Configure(dir_ / "data", dir_ / "cache");
    engine::Preferences::Reload();
    engine::CredentialStore::Reload();
  }
  ~UiTestFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  UiTestFolder(const UiTestFolder&) = delete;
  UiTestFolder& operator=(const UiTestFolder&) = delete;

  std::filesystem::path data() const { return dir_ / "data"; }
  std::string dataPath() const { return data().string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace havrelo::testing

#pragma once
// A frame loop with the driven clock, the HTTP client pumped once per frame, a private data
// folder for the preferences and the file credential store, the device services of a fresh app,
// and a device lab on free ports.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "DeviceLab.h"
#include "devices/DeviceServices.h"
#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/platform/http/HttpClient.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"

namespace havrelo::testing {

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("havrelo_devices_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::setenv("HAVRELO_CREDENTIALS", "file", 1);
    engine::Application::Configure(dir / "data", dir / "cache");
    engine::Preferences::Reload();
    engine::CredentialStore::Reload();
    engine::Time::UseDrivenClock(true);
    engine::Time::Reset();
    engine::Time::SetDrivenFrameStep(0.0);
    loop.AddInputHook([] { engine::HttpClient::Get().Pump(); });
    owner = scene.CreateNode("tasks")->AddComponent<engine::Component>();
  }

  void TearDown() override {
    scene.Clear();
    engine::HttpClient::Get().CloseIdleConnections();
    if (lab) lab->Stop();
    ::unsetenv("HAVRELO_SMARTTHINGS_API_BASE");
    ::unsetenv("HAVRELO_HUE_DISCOVERY_URL");
    std::filesystem::remove_all(dir);
  }

  // Starts a lab from a definition and points both clients at it.
  DeviceLab& StartLab(const std::string& definition, const std::string& token = "lab-token") {
    DeviceLabOptions options;
    options.smartThingsToken = token;
    return StartLab(definition, std::move(options));
  }
  DeviceLab& StartLab(const std::string& definition, DeviceLabOptions options) {
    if (options.smartThingsToken.empty()) options.smartThingsToken = "lab-token";
    if (lab) {
      engine::HttpClient::Get().CloseIdleConnections();
      lab->Stop();
    }
    lab = std::make_unique<DeviceLab>(definition, options);
    std::string error;
    EXPECT_TRUE(lab->Start(&error)) << error;
    ::setenv("HAVRELO_SMARTTHINGS_API_BASE", lab->SmartThingsApiBase().c_str(), 1);
    ::setenv("HAVRELO_HUE_DISCOVERY_URL", lab->DiscoveryUrl().c_str(), 1);
    return *lab;
  }

  // Runs the task to its end, ticking frames while the network works (the driven clock advances
  // by `secondsPerFrame` each frame). Returns the number of frames it took.
  int Run(engine::Task task, double secondsPerFrame = 0.0) {
    return Finish(owner->StartTask(std::move(task)), secondsPerFrame);
  }
  int Finish(engine::TaskId id, double secondsPerFrame = 0.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int frames = 0;
    while (scene.tasks().IsRunning(id)) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "task still running after 60 s";
        owner->StopTask(id);
        break;
      }
      engine::HttpClient::Get().Wait(2);
      loop.Run(1, secondsPerFrame);
      ++frames;
    }
    return frames;
  }

  // The app starting again: what it knew of bridges and accounts is gone (the stored user, token
  // and pin are kept). No task may be using the services.
  void RestartServices() {
    services.reset();
    services.emplace();
  }

  // Before the scene: its tasks may use the services until they are destroyed.
  std::optional<DeviceServices> services{std::in_place};
  std::filesystem::path dir;
  engine::Scene scene;
  engine::FrameLoop loop{scene};
  engine::Component* owner = nullptr;
  std::unique_ptr<DeviceLab> lab;
};

}  // namespace havrelo::testing

#pragma once
// A scene with the driven clock, the touch feed applied each frame, a private data folder with a
// home file holding one current floor, an empty points manager and a camera at the origin looking
// along +z on a 540 x 960 screen.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/platform/Analytics.h"
#include "engine/platform/Application.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/platform/http/HttpClient.h"
#include "engine/render/Camera.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "scanning/PointsManager.h"
#include "storage/HomeFileManager.h"

namespace havrelo::testing {

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("havrelo_placement_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::setenv("HAVRELO_CREDENTIALS", "file", 1);
    engine::Application::Configure(dir / "data", dir / "cache");
    engine::Application::SetScreenSize(540, 960);
    engine::Preferences::Reload();
    engine::CredentialStore::Reload();
    engine::Time::UseDrivenClock(true);
    engine::Time::Reset();
    engine::Time::SetDrivenFrameStep(0.0);
    engine::Input::Reset();
    engine::Analytics::ClearRecentEvents();
    PointsManager::Instance().RemoveAllPoints();
    loop.AddInputHook([] {
      engine::Input::BeginFrame();
      engine::HttpClient::Get().Pump();
    });
    FloorData floor;
    floorId = *floor.UniqueGuid;
    HomeFileManager::SaveFloorData(DataPath(), floor);
    engine::Preferences::Get().SetString("LastUsedFloor", floorId);
    cameraNode = scene.CreateNode("Main Camera");
    camera = cameraNode->AddComponent<engine::Camera>();
  }

  void TearDown() override {
    scene.Clear();
    engine::Input::Reset();
    PointsManager::Instance().RemoveAllPoints();
    std::filesystem::remove_all(dir);
  }

  std::string DataPath() const { return engine::Application::PersistentDataPath().string(); }

  // Frames at `secondsPerFrame` each on the driven clock.
  void Frames(int n, double secondsPerFrame = 1.0 / 30.0) { loop.Run(n, secondsPerFrame); }

  // Screen point of a world point for the test camera.
  engine::Vector2 Screen(const engine::Vector3& world) const {
    const engine::Vector3 s = camera->WorldToScreenPoint(world);
    return {s.x, s.y};
  }

  // A one-frame tap: down in one frame, up in the next.
  void Tap(engine::Vector2 p) {
    engine::Input::FingerDown(0, p);
    Frames(1);
    engine::Input::FingerUp(0, p);
    Frames(1);
  }

  std::filesystem::path dir;
  std::string floorId;
  engine::Scene scene;
  engine::FrameLoop loop{scene};
  engine::SceneNode* cameraNode = nullptr;
  engine::Camera* camera = nullptr;
};

}  // namespace havrelo::testing

/*
 * Runs the simulated walk scene in a headless host from a key script while a probe component
 * collects the phone's position. The positions outlive the host run, so the test can compare the
 * first with the last afterwards and look for the screenshot file. A second, bare scene then asks
 * for an unknown preset, which must be refused with one logged error.
 */
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "app/AppIdentity.h"
#include "app/SimWalkScene.h"
#include "common/TempFolder.h"
#include "engine/core/HostLog.h"
#include "engine/host/AppHost.h"
#include "engine/scene/Scene.h"
#include "sim/SimArDevice.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

// Records where the simulated phone is at each frame.
struct PoseProbe : engine::Component {
  explicit PoseProbe(std::vector<engine::Vector3>* out) : positions(out) {}
  void Update() override {
    // A frame on which the scene has no simulated device adds no position.
    if (auto* d = scene().FindObjectOfType<sim::SimArDevice>()) positions->push_back(d->position());
  }
  std::vector<engine::Vector3>* positions;
};

TEST(SimWalkSceneTest, KeysWalkThePhoneAndItsCameraImageFillsTheView) {
  InstallAppIdentity();
  const test::TempFolder folder;
  const fs::path dir = folder.Path();
  std::ofstream(dir / "walk.txt")
      << "wait 3f\nkey w\nwait 2f\nkey w\nwait 2f\nscreenshot walk.png\n";
  engine::HostOptions o;
  o.headless = true;
  o.width = 180;
  o.height = 320;
  o.script = dir / "walk.txt";
  o.screenshotDir = dir;
  std::vector<engine::Vector3> positions;
  bool built = false;
  const int code = engine::AppHost::Run(o, [&](engine::Scene& s) {
    // The lambda returns nothing to the host, so the result leaves through `built`.
    built = BuildSimWalkScene(s, {"studio", 3, true});
    s.CreateNode("probe")->AddComponent<PoseProbe>(&positions);
  });
  ASSERT_TRUE(built);
  EXPECT_EQ(code, 0);
  // Also guards front() and back() below, which are undefined on an empty vector.
  ASSERT_GE(positions.size(), 6u);
  // Two key presses are two 0.25 m steps on the floor plane.
  EXPECT_NEAR(engine::Distance(positions.front(), positions.back()), 0.5f, 0.05f);
  EXPECT_FLOAT_EQ(positions.front().y, positions.back().y);
  EXPECT_TRUE(fs::exists(dir / "walk.png"));

  engine::LogCapture log;
  engine::Scene scene;
  EXPECT_FALSE(BuildSimWalkScene(scene, {"castle", 1, false}));
  EXPECT_EQ(log.Count(engine::LogType::Error, "Unknown home preset 'castle'"), 1);
}

}  // namespace
}  // namespace havrelo

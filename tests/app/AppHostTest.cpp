/*
 * Runs the application host headless on a small test scene, driven by a text script, and judges it
 * by exit code, log and screenshot. RunScript writes the script into the fixture's temporary
 * folder and builds the scene anew for each run. One test reads the picture back and checks the
 * colours of a few regions, the other the exit codes of scripts that fail or cannot be understood.
 */
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "app/AppIdentity.h"
#include "app/TestScene.h"
#include "common/TempFolder.h"
#include "engine/core/HostLog.h"
#include "engine/host/AppHost.h"
#include "engine/render/PngWriter.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

struct Pixel {
  int r, g, b;
};

class AppHostTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallAppIdentity(); }

  int RunScript(const std::string& text, int points = 60000) {
    const fs::path script = dir / "script.txt";
    std::ofstream(script) << text;
    engine::HostOptions o;
    o.headless = true;
    o.width = 270;
    o.height = 480;
    o.script = script;
    o.screenshotDir = dir / "shots";
    return engine::AppHost::Run(o, [points](engine::Scene& s) { BuildTestScene(s, {points}); });
  }
  // Pixels are four bytes each, row by row from the top: x 40, y 445 at width 270 starts at byte
  // (445 * 270 + 40) * 4 = 480760. The fourth byte is ignored.
  Pixel At(const std::vector<uint8_t>& px, int w, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
    return {px[i], px[i + 1], px[i + 2]};
  }
  test::TempFolder folder;
  // Initialised from folder, so it must stay declared after it.
  const fs::path dir = folder.Path();
};

TEST_F(AppHostTest, ScriptedRunTapsTheButtonAndWritesTheScreen) {
  engine::LogCapture log;
  const int code = RunScript(
      "wait 2f\n"
      "expect-text StatusLabel \"Not tapped yet\"\n"
      "tap TapButton\n"
      "wait 3f\n"
      "expect-text StatusLabel \"Tapped 1 time\"\n"
      "tap TapButton\n"
      "wait 3f\n"
      "expect-text StatusLabel \"Tapped 2 times\"\n"
      "screenshot after.png\n");
  EXPECT_EQ(code, 0) << "script checks failed";
  EXPECT_TRUE(log.Contains("'StatusLabel' shows \"Tapped 2 times\""));

  int w = 0, h = 0;
  std::vector<uint8_t> px;
  const absl::Status read = engine::ReadPng(dir / "shots" / "after.png", w, h, px);
  ASSERT_TRUE(read.ok()) << read;
  ASSERT_EQ(w, 270);
  ASSERT_EQ(h, 480);
  // The floor of the cloud fills the middle: warm brown points, red over blue.
  int warm = 0;
  // Every second pixel of every second row gives 40 * 115 = 4600 samples, of which more than 800
  // must be warm.
  for (int y = 250; y < 330; y += 2)
    for (int x = 20; x < 250; x += 2) {
      const Pixel p = At(px, w, x, y);
      if (p.r > 120 && p.r > p.b + 40 && p.g > 60) ++warm;
    }
  EXPECT_GT(warm, 800);
  // The button: the accent colour across the bottom.
  const Pixel button = At(px, w, 40, 480 - 35);
  EXPECT_LT(button.r, 80);
  EXPECT_GT(button.g, 150);
  EXPECT_GT(button.b, 130);
  // The top bar is the dark surface with light title text in it.
  const Pixel bar = At(px, w, 250, 10);
  EXPECT_NEAR(bar.r, 32, 6);
  int light = 0;
  for (int y = 5; y < 45; ++y)
    for (int x = 5; x < 120; ++x)
      if (At(px, w, x, y).r > 150) ++light;
  EXPECT_GT(light, 20);
}

TEST_F(AppHostTest, FailedChecksAndBadScriptsAreReported) {
  EXPECT_EQ(RunScript("expect-text StatusLabel \"nope\"\ntap NoSuchControl\n", 1000), 1);
  // An unknown script command gives 2, apart from the 1 of a failed check.
  EXPECT_EQ(RunScript("fly away\n", 1000), 2);
}

}  // namespace
}  // namespace havrelo

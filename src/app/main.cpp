// The havrelo executable: `havrelo app` opens the window, `havrelo app --headless` runs the same
// loop off-screen (scripted runs, CI, the demo).

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "app/SimWalkScene.h"
#include "app/TestScene.h"
#include "app/host/AppHost.h"
#include "engine/core/HostLog.h"
#include "engine/platform/Application.h"

int main(int argc, char** argv) {
  CLI::App cli{"Havrelo: map a home in 3D and operate its lights and shades from the map"};
  cli.require_subcommand(1);
  CLI::App* app = cli.add_subcommand("app", "Run the application (window, or headless)");
  engine::HostOptions o;
  std::string size = "540x960";
  std::string dataDir, cacheDir, script, shots = "out";
  int points = 300000;
  app->add_flag("--headless", o.headless, "Render off-screen through EGL, no window system");
  app->add_option("--size", size, "Screen size WxH in pixels")->capture_default_str();
  app->add_option("--data-dir", dataDir, "Private data folder");
  app->add_option("--cache-dir", cacheDir, "Temporary cache folder");
  app->add_option("--script", script, "Script of taps, drags, waits and screenshots");
  app->add_option("--screenshot-dir", shots, "Folder for script screenshots")
      ->capture_default_str();
  app->add_option("--frames", o.frames, "Stop after this many frames (0: no limit)");
  app->add_option("--test-points", points, "Points in the test scene's cloud")
      ->capture_default_str();
  havrelo::SimWalkSceneOptions walk;
  std::string walkPreset;
  app->add_option(
      "--walk", walkPreset,
      "Show the simulated phone walking a generated home: studio, two-room, larger-floor");
  app->add_option("--walk-seed", walk.seed, "Seed of the generated home")->capture_default_str();
  app->add_flag("--manual", walk.manual, "Walk with W/A/S/D or the arrow keys, drag to look");
  app->add_option("--scene-budget-ms", o.sceneBudgetMs,
                  "Point drawing per frame before the 3D view is thinned")
      ->capture_default_str();
  CLI11_PARSE(cli, argc, argv);

  int w = 0, h = 0;
  if (std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2 || w < 64 || h < 64 || w > 8192 || h > 8192) {
    std::fprintf(stderr, "--size must be WxH between 64 and 8192, got '%s'\n", size.c_str());
    return 2;
  }
  o.width = w;
  o.height = h;
  o.script = script;
  o.screenshotDir = shots;
  engine::Application::Configure(dataDir, cacheDir);
  const havrelo::TestSceneOptions sceneOptions{points};
  if (!walkPreset.empty()) {
    walk.preset = walkPreset;
    bool built = true;
    const int rc = engine::AppHost::Run(
        o, [&](engine::Scene& s) { built = havrelo::BuildSimWalkScene(s, walk); });
    return built ? rc : 2;
  }
  return engine::AppHost::Run(o,
                              [&](engine::Scene& s) { havrelo::BuildTestScene(s, sceneOptions); });
}

// placement-preview: renders the placement workflow over a simulated scanned floor, or a gallery
// of every widget style, headless, driven by a host script that writes the screenshots.

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "PreviewScene.h"
#include "engine/host/AppHost.h"
#include "engine/platform/Application.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"

// Returns 2 for a bad size or an unknown preset, and otherwise the code of the host's run.
int main(int argc, char** argv) {
  CLI::App cli{"Render the device widgets and the placement workflow headless"};
  engine::HostOptions host;
  host.headless = true;
  havrelo::PreviewOptions o;
  std::string size = "540x960", dataDir, cacheDir, mode = "flow";
  bool off = false;
  cli.add_option("--mode", mode, "flow (placement workflow on a floor) or gallery")
      ->capture_default_str();
  cli.add_option("--preset", o.preset, "Simulated home: studio, two-room, larger-floor")
      ->capture_default_str();
  cli.add_option("--seed", o.seed, "Seed of the simulated home")->capture_default_str();
  cli.add_option("--gallery-style", o.galleryStyle,
                 "One style alone (switch styles first, then dimmer styles); -1: all");
  cli.add_flag("--off", off, "Gallery of one style: show it off");
  cli.add_option("--gallery-name", o.galleryName, "Gallery of one style: the device's name");
  cli.add_option("--distance", o.galleryDistance, "Gallery distance from the camera, metres")
      ->capture_default_str();
  cli.add_option("--script", host.script, "Host script")->required();
  cli.add_option("--screenshot-dir", host.screenshotDir, "Folder for screenshots")
      ->capture_default_str();
  cli.add_option("--size", size, "Screen size WxH")->capture_default_str();
  cli.add_option("--data-dir", dataDir, "Private data folder (the preview writes a home there)")
      ->required();
  cli.add_option("--cache-dir", cacheDir, "Temporary cache folder");
  CLI11_PARSE(cli, argc, argv);
  // Matters for a single style only, as the full gallery shows both states.
  o.galleryOn = !off;
  // Both numbers must be read: "540x960" gives 540 by 960, while "540" yields one value and is
  // refused.
  if (std::sscanf(size.c_str(), "%dx%d", &host.width, &host.height) != 2 || host.width < 64 ||
      host.height < 64 || host.width > 8192 || host.height > 8192) {
    std::fprintf(stderr, "--size must be WxH between 64 and 8192, got '%s'\n", size.c_str());
    return 2;
  }
  // The folders are set before the stores reload, so that the stores work from the folders given
  // on the command line.
  engine::Application::Configure(dataDir, cacheDir);
  engine::Preferences::Reload();
  engine::CredentialStore::Reload();
  // Set from inside the callback, because Run returns only its own code. The gallery cannot fail
  // and leaves it true.
  bool built = true;
  const int rc = engine::AppHost::Run(host, [&](engine::Scene& s) {
    // Any mode other than "gallery" builds the placement scene.
    if (mode == "gallery")
      havrelo::BuildWidgetGallery(s, o);
    else
      built = havrelo::BuildPlacementPreview(s, o);
  });
  // A scene that could not be built overrides whatever code the host returned.
  return built ? rc : 2;
}

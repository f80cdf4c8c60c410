// The app's scene: building it (the part of a cold start before the first frame that is ours)
// and a page change with the layout of the next frame, on the real page tree. No GL: the layout
// is what a page change adds to a frame; drawing is the same with or without it.

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "app/AppIdentity.h"
#include "app/AppScene.h"
#include "engine/gui/GuiSystem.h"
#include "engine/platform/Application.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/scene/Scene.h"
#include "ui/Home3DViewManager.h"
#include "ui/UIManager.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

// A fresh data folder for the process, so the start-up decision takes the welcome path.
struct Folder {
  Folder() {
    dir = fs::temp_directory_path() / ("havrelo_bench_pages_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    engine::Application::Configure(dir / "data", dir / "cache");
    engine::Preferences::Reload();
    engine::Application::SetScreenSize(540, 960);
    InstallAppIdentity();
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

Folder& TheFolder() {
  static Folder f;
  return f;
}

void BM_BuildAppScene(benchmark::State& state) {
  TheFolder();
  for (auto _ : state) {
    engine::Scene scene;
    BuildAppScene(scene, AppSceneOptions{});
    benchmark::DoNotOptimize(UIManager::Instance);
    state.PauseTiming();
    scene.Clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildAppScene)->Unit(benchmark::kMillisecond);

// Welcome -> get started -> the 3D view's settings sheet -> back, each with the next frame's
// layout of every shown page.
void BM_PageChangeWithLayout(benchmark::State& state) {
  TheFolder();
  engine::Scene scene;
  BuildAppScene(scene, AppSceneOptions{});
  engine::GuiSystem gui;
  UIManager& ui = *UIManager::Instance;
  int step = 0;
  for (auto _ : state) {
    switch (step++ % 4) {
      case 0:
        ui.SetUIPage(UIPage::GetStarted);
        break;
      case 1:
        ui.SetUIPage(UIPage::Home3DView, "SettingsPage");
        break;
      case 2:
        Home3DViewManager::Instance->OnHomeSetupButtonClicked();
        break;
      default:
        ui.SetUIPage(UIPage::Welcome);
        break;
    }
    gui.Layout(scene, 540, 960);
  }
  scene.Clear();
}
BENCHMARK(BM_PageChangeWithLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace havrelo

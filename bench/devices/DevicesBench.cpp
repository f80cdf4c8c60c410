// Device exchanges over loopback against the in-process lab: one request through the frame-pumped
// client, and a whole Hue light scan (one GET per light, so per-request latency dominates).

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "DeviceLab.h"
#include "common/TempFolder.h"
#include "devices/HueHubDiscovery.h"
#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/platform/http/HttpClient.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"

namespace {

struct Harness {
  engine::Scene scene;
  engine::FrameLoop loop{scene};
  engine::Component* owner = nullptr;
  Harness() {
    engine::HostLog::SetConsoleEnabled(false);
    engine::Time::UseDrivenClock(true);
    loop.AddInputHook([] { engine::HttpClient::Get().Pump(); });
    owner = scene.CreateNode("bench")->AddComponent<engine::Component>();
  }
  void Run(engine::Task task) {
    const engine::TaskId id = owner->StartTask(std::move(task));
    while (scene.tasks().IsRunning(id)) {
      engine::HttpClient::Get().Wait(1);
      loop.Tick();
    }
  }
};

std::string LabWithLights(int count) {
  std::string lights;
  for (int i = 1; i <= count; ++i) {
    lights += (i > 1 ? "," : "") + ("\"" + std::to_string(i) + "\"") +
              R"(: {"name": "Light", "type": "Dimmable light", "state": {"on": true, "bri": 100}})";
  }
  return R"({"bridges": [{"users": ["bench-user"], "lights": {)" + lights + "}}]}";
}

// A private data folder for the credential file, removed at exit.
struct Folders {
  havrelo::test::TempFolder dir;
  Folders() {
    ::setenv("HAVRELO_CREDENTIALS", "file", 1);
    engine::Application::Configure(dir.Path() / "data", dir.Path() / "cache");
    engine::Preferences::Reload();
    engine::CredentialStore::Reload();
  }
};

void ConfigureFolders() { static Folders folders; }

engine::Task Get(std::string url) {
  engine::HttpRequest request{"GET", std::move(url), {}, ""};
  const engine::HttpResponse r = co_await engine::HttpClient::Get().Send(std::move(request));
  benchmark::DoNotOptimize(r.body.data());
}

void BM_LoopbackGet(benchmark::State& state) {
  havrelo::DeviceLab lab(LabWithLights(1), {});
  lab.Start();
  Harness h;
  const std::string url =
      "http://127.0.0.1:" + std::to_string(lab.BridgePorts()[0]) + "/api/bench-user/lights/1";
  for (auto _ : state) h.Run(Get(url));
  engine::HttpClient::Get().CloseIdleConnections();
}
BENCHMARK(BM_LoopbackGet)->Unit(benchmark::kMicrosecond);

engine::Task Scan() { co_await havrelo::HueHubDiscovery::ReadAllHueDevices(nullptr); }

void BM_HueLightScan(benchmark::State& state) {
  ConfigureFolders();
  havrelo::DeviceLab lab(LabWithLights(static_cast<int>(state.range(0))), {});
  lab.Start();
  ::setenv("HAVRELO_HUE_DISCOVERY_URL", lab.DiscoveryUrl().c_str(), 1);
  engine::CredentialStore::Get().SetString(havrelo::HueHubDiscovery::HueHubUserName, "bench-user");
  Harness h;
  for (auto _ : state) {
    havrelo::HueHubDiscovery::ResetRuntimeState();
    h.Run(Scan());
  }
  state.SetItemsProcessed(state.iterations() * (state.range(0) + 2));
  engine::HttpClient::Get().CloseIdleConnections();
}
BENCHMARK(BM_HueLightScan)->Arg(1)->Arg(10)->Arg(100)->Arg(199)->Unit(benchmark::kMillisecond);

}  // namespace

// Device exchanges over loopback against the in-process lab: one request through the frame-pumped
// client, a Hue light listing from a start (discovery, probe and the light collection), a
// SmartThings listing of 500 devices over three pages, and a state refresh of 50 Hue lights, whose
// time is set by the pace a bridge tolerates (the lab's counters show the peak rate and concurrency
// it saw).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "DeviceLab.h"
#include "common/TempFolder.h"
#include "devices/DeviceServices.h"
#include "devices/HueEventStream.h"
#include "devices/HueHubDiscovery.h"
#include "devices/HueLightDevice.h"
#include "devices/RequestPacer.h"
#include "devices/SmartThingDevice.h"
#include "devices/SmartThingsConnect.h"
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
  // Before the scene: its tasks use the services until they are destroyed.
  std::optional<havrelo::DeviceServices> services{std::in_place};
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
  // The app starting again, with nothing known of bridges or accounts (no task may be running).
  void RestartServices() {
    services.reset();
    services.emplace();
  }
  void RunAll() {
    while (scene.tasks().Count() > 0) {
      engine::HttpClient::Get().Wait(1);
      loop.Tick();
    }
  }
};

// Builds the lab's JSON for one bridge. Light ids run from 1 to count, so count 2 gives keys "1"
// and "2" with a comma before the second. The user name here has to match the one in the request
// path and in the credential store.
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
    // The lab's bridges only: nothing is browsed on the network the benchmark runs on.
    ::setenv("HAVRELO_HUE_LAN_DISCOVERY", "off", 0);
    engine::Application::Configure(dir.Path() / "data", dir.Path() / "cache");
    engine::Preferences::Reload();
    engine::CredentialStore::Reload();
  }
};

// The static makes the first call do the work and later calls do nothing. The folder is therefore
// shared by the benchmarks of the process, and a credential stored by one is still there for the
// next.
void ConfigureFolders() { static Folders folders; }

// Takes the URL by value because the coroutine frame outlives the call expression; a reference to
// a caller's temporary could dangle after the first suspension.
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
  // The client is a process-wide object that outlives the lab, so its kept connections are closed
  // while the lab is still up.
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
    // Discovery, the probe of the bridge and the light collection, without the pace the bridge
    // asks for (BM_HueRefresh50Lights shows that).
    h.RestartServices();
    h.Run(Scan());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  engine::HttpClient::Get().CloseIdleConnections();
}
BENCHMARK(BM_HueLightScan)->Arg(1)->Arg(10)->Arg(100)->Arg(199)->Unit(benchmark::kMillisecond);

// Ids run from 0 here, so count 500 gives device-0 to device-499, each with one "main" component.
std::string LabWithSmartThings(int count) {
  std::string devices;
  for (int i = 0; i < count; ++i) {
    devices += (i > 0 ? "," : "") +
               (R"({"deviceId": "device-)" + std::to_string(i) + R"(", "label": "Device )" +
                std::to_string(i) +
                R"(", "components": [{"id": "main", "capabilities": ["switch", "switchLevel"]}]})");
  }
  return R"({"smartthings": {"devices": [)" + devices + "]}}";
}

// The result goes through a pointer that has to stay valid until the task ends; Run guarantees
// that by returning after completion. A null list is written as 0, which the check for 500 then
// catches.
engine::Task ListSmartThings(size_t* listed) {
  co_await havrelo::SmartThingsConnect::ReadAllSTDevices(
      "bench-token", [listed](bool, std::shared_ptr<havrelo::SmartThingsConnect::DeviceList> list) {
        *listed = list ? list->size() : 0;
      });
}

// 500 devices in pages of 167: three requests, 500 devices parsed, sorted by label.
void BM_SmartThingsList500OverThreePages(benchmark::State& state) {
  ConfigureFolders();
  havrelo::DeviceLabOptions options;
  options.smartThingsToken = "bench-token";
  // 500 devices split into 167, 167 and 166. With 166 a page, three pages would hold 498 and a
  // fourth request would be needed.
  options.pageSize = 167;
  havrelo::DeviceLab lab(LabWithSmartThings(500), options);
  lab.Start();
  ::setenv("HAVRELO_SMARTTHINGS_API_BASE", lab.SmartThingsApiBase().c_str(), 1);
  Harness h;
  size_t listed = 0;
  for (auto _ : state) {
    // Drops the cached listing, so that each iteration goes over the network again.
    havrelo::SmartThingsConnect::DestroyRuntimeCacheForST();
    h.Run(ListSmartThings(&listed));
  }
  if (listed != 500) state.SkipWithError("not every device was listed");
  // The lab's request log is not cleared between iterations, so the total is divided by their
  // number to give requests per listing.
  state.counters["pages"] = static_cast<double>(lab.Requests().size()) / state.iterations();
  state.SetItemsProcessed(state.iterations() * 500);
  engine::HttpClient::Get().CloseIdleConnections();
  ::unsetenv("HAVRELO_SMARTTHINGS_API_BASE");
}
BENCHMARK(BM_SmartThingsList500OverThreePages)->Unit(benchmark::kMillisecond);

engine::Task Read(havrelo::HueLightDevice* light, int* reads) {
  co_await light->GetSwitchLevel([reads](bool, int) { ++*reads; });
}

// A bridge with `lights` lights that limits its rate as bridges do, paired and found by `h`.
std::unique_ptr<havrelo::DeviceLab> StartPacedBridge(int lights, Harness& h) {
  ConfigureFolders();
  havrelo::DeviceLabOptions options;
  options.bridgeRateLimit = havrelo::HueHubDiscovery::kBridgeRequestsPerSecond;
  auto lab = std::make_unique<havrelo::DeviceLab>(LabWithLights(lights), options);
  lab->Start();
  ::setenv("HAVRELO_HUE_DISCOVERY_URL", lab->DiscoveryUrl().c_str(), 1);
  engine::CredentialStore::Get().SetString(havrelo::HueHubDiscovery::HueHubUserName, "bench-user");
  h.RestartServices();
  h.Run(havrelo::HueHubDiscovery::SetCurrentIpAddress());
  return lab;
}

std::vector<std::unique_ptr<havrelo::HueLightDevice>> HueLights(int count) {
  std::vector<std::unique_ptr<havrelo::HueLightDevice>> lights;
  for (int i = 1; i <= count; ++i)
    lights.push_back(std::make_unique<havrelo::HueLightDevice>(
        std::to_string(i), "Light", "Dimmable light", havrelo::Capability::SwitchLevel));
  return lights;
}

// Every placed light's state re-read at once, as the 10-second refresh of many widgets does: the
// client spreads the reads so that the bridge never sees more than it tolerates.
void BM_HueRefresh50Lights(benchmark::State& state) {
  constexpr int kLights = 50;
  Harness h;
  const std::unique_ptr<havrelo::DeviceLab> started = StartPacedBridge(kLights, h);
  havrelo::DeviceLab& lab = *started;
  const auto lights = HueLights(kLights);
  int reads = 0;
  int peakRate = 0, peakInFlight = 0, refused = 0;
  for (auto _ : state) {
    lab.ClearRequests();
    for (auto& light : lights) h.owner->StartTask(Read(light.get(), &reads));
    h.RunAll();
    const int port = lab.BridgePorts()[0];
    peakRate = std::max(peakRate, lab.PeakRequestsPerSecond(port));
    peakInFlight = std::max(peakInFlight, lab.PeakInFlight(port));
    for (const auto& r : lab.Requests()) refused += r.status == 503 ? 1 : 0;
  }
  if (reads != kLights * static_cast<int>(state.iterations())) state.SkipWithError("a read failed");
  state.counters["peak_per_s"] = peakRate;
  state.counters["limit_per_s"] = havrelo::HueHubDiscovery::kBridgeRequestsPerSecond;
  state.counters["peak_in_flight"] = peakInFlight;
  state.counters["refused"] = refused;
  engine::HttpClient::Get().CloseIdleConnections();
}
BENCHMARK(BM_HueRefresh50Lights)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

engine::Task Command(havrelo::SmartDevice* device) { co_await device->SetSwitch(false, nullptr); }
engine::Task ReadOnce(havrelo::SmartDevice* device) { co_await device->GetSwitchLevel(nullptr); }

// The bridge's event stream up: a change made at the lab reaches the client's state (the
// time to `change_ms`, worst of the iterations), and a refresh of 50 lights after the first one
// asks the bridge nothing (`bridge_requests` per refresh, with its peak rate and concurrency).
void BM_HueStream(benchmark::State& state) {
  constexpr int kLights = 50;
  Harness h;
  const std::unique_ptr<havrelo::DeviceLab> started = StartPacedBridge(kLights, h);
  havrelo::DeviceLab& lab = *started;
  const engine::TaskId stream = h.owner->StartTask(havrelo::HueEventStream::Run());
  auto tickUntil = [&h](const std::function<bool()>& done) {
    while (!done()) {
      engine::HttpClient::Get().Wait(1);
      h.loop.Tick();
    }
  };
  tickUntil(havrelo::HueEventStream::IsUp);
  const auto lights = HueLights(kLights);
  auto refresh = [&] {
    std::vector<engine::TaskId> reads;
    for (auto& light : lights) reads.push_back(h.owner->StartTask(ReadOnce(light.get())));
    tickUntil([&] {
      return std::none_of(reads.begin(), reads.end(),
                          [&](engine::TaskId id) { return h.scene.tasks().IsRunning(id); });
    });
  };
  refresh();  // the first refresh after the stream came up reads every light once
  double worst = 0;
  int bri = 1;
  size_t requests = 0;
  int peakRate = 0, peakInFlight = 0;
  const int bridge = lab.BridgePorts()[0];
  for (auto _ : state) {
    bri = bri % 250 + 1;
    const auto start = std::chrono::steady_clock::now();
    lab.SetLight(0, 1, havrelo::LabLight{"Light", "Dimmable light", true, bri});
    tickUntil([bri] {
      const auto s = havrelo::HueEventStream::Light("1");
      return s && s->bri == bri;
    });
    worst = std::max(
        worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count());
    lab.ClearRequests();
    refresh();
    requests += lab.Requests().size();
    peakRate = std::max(peakRate, lab.PeakRequestsPerSecond(bridge));
    peakInFlight = std::max(peakInFlight, lab.PeakInFlight(bridge));
  }
  state.counters["change_ms"] = worst;
  state.counters["bridge_requests"] = static_cast<double>(requests) / state.iterations();
  state.counters["bridge_peak_per_s"] = peakRate;
  state.counters["bridge_peak_in_flight"] = peakInFlight;
  h.owner->StopTask(stream);
  for (int i = 0; i < 20; ++i) {
    engine::HttpClient::Get().Wait(50);
    h.loop.Tick();
  }
  engine::HttpClient::Get().CloseIdleConnections();
}
BENCHMARK(BM_HueStream)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

engine::Task ListAndReadAll(std::vector<std::shared_ptr<havrelo::SmartThingDevice>>* devices,
                            engine::Component* owner) {
  co_await havrelo::SmartThingsConnect::ReadAllSTDevices(
      "bench-token",
      [devices](bool, std::shared_ptr<havrelo::SmartThingsConnect::DeviceList> list) {
        if (list) *devices = *list;
      });
  // The device the tap goes to is left out, so that only the tap asks for it.
  for (auto& d : *devices)
    if (d->DeviceId() != "device-500") owner->StartTask(d->GetSwitchLevel(nullptr));
}

// A tap while the background is busy: 50 Hue lights refreshing at the pace the bridge tolerates,
// and 500 SmartThings devices listed and their states read. The counters are the time from the
// tap to the command's arrival at the lab, per service. Arg 1 sends the same requests as
// periodic reads, which is how every request waited before taps had a lane of their own.
void BM_TapUnderLoad(benchmark::State& state) {
  ConfigureFolders();
  const bool asTap = state.range(0) == 0;
  constexpr int kLights = 50;
  havrelo::DeviceLabOptions options;
  options.smartThingsToken = "bench-token";
  options.pageSize = 167;
  options.bridgeRateLimit = havrelo::HueHubDiscovery::kBridgeRequestsPerSecond;
  std::string def = LabWithLights(kLights + 1);
  def.pop_back();
  def += "," + LabWithSmartThings(501).substr(1);
  havrelo::DeviceLab lab(def, options);
  lab.Start();
  ::setenv("HAVRELO_HUE_DISCOVERY_URL", lab.DiscoveryUrl().c_str(), 1);
  ::setenv("HAVRELO_SMARTTHINGS_API_BASE", lab.SmartThingsApiBase().c_str(), 1);
  engine::CredentialStore::Get().SetString(havrelo::HueHubDiscovery::HueHubUserName, "bench-user");
  engine::CredentialStore::Get().SetString(havrelo::SmartThingsConnect::STAccessToken,
                                           "bench-token");
  Harness h;
  h.Run(havrelo::HueHubDiscovery::SetCurrentIpAddress());
  std::vector<std::unique_ptr<havrelo::HueLightDevice>> lights;
  for (int i = 1; i <= kLights + 1; ++i)
    lights.push_back(std::make_unique<havrelo::HueLightDevice>(
        std::to_string(i), "Light", "Dimmable light", havrelo::Capability::SwitchLevel));
  havrelo::SmartThingDevice thing("device-500", "Device 500", "main",
                                  havrelo::Capability::Switch | havrelo::Capability::SwitchLevel);
  std::vector<std::shared_ptr<havrelo::SmartThingDevice>> things;
  const int bridge = lab.BridgePorts()[0];
  double hueWorst = 0, stWorst = 0;
  int peakRate = 0, peakInFlight = 0;
  for (auto _ : state) {
    lab.ClearRequests();
    havrelo::SmartThingsConnect::DestroyRuntimeCacheForST();
    h.owner->StartTask(ListAndReadAll(&things, h.owner));
    for (int i = 0; i < kLights; ++i) h.owner->StartTask(ReadOnce(lights[i].get()));
    // Let the queues form: the listing's pages are in and the reads are waiting.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < settle) {
      engine::HttpClient::Get().Wait(1);
      h.loop.Tick();
    }
    const auto tap = std::chrono::steady_clock::now();
    havrelo::SmartDevice* hueTarget = lights[kLights].get();
    h.owner->StartTask(asTap ? Command(hueTarget) : ReadOnce(hueTarget));
    h.owner->StartTask(asTap ? Command(&thing) : ReadOnce(&thing));
    h.RunAll();
    for (const auto& r : lab.Requests()) {
      const double ms = std::chrono::duration<double, std::milli>(r.at - tap).count();
      if (r.path.rfind("/api/***/lights/51", 0) == 0) hueWorst = std::max(hueWorst, ms);
      if (r.path.rfind("/v1/devices/device-500/", 0) == 0) stWorst = std::max(stWorst, ms);
    }
    peakRate = std::max(peakRate, lab.PeakRequestsPerSecond(bridge));
    peakInFlight = std::max(peakInFlight, lab.PeakInFlight(bridge));
  }
  state.counters["hue_tap_ms"] = hueWorst;
  state.counters["st_tap_ms"] = stWorst;
  state.counters["bridge_peak_per_s"] = peakRate;
  state.counters["bridge_peak_in_flight"] = peakInFlight;
  state.counters["st_peak_in_flight"] = lab.PeakInFlight(lab.ServicePort());
  engine::HttpClient::Get().CloseIdleConnections();
  ::unsetenv("HAVRELO_SMARTTHINGS_API_BASE");
}
BENCHMARK(BM_TapUnderLoad)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

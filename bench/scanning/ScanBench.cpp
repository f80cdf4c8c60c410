// The scan driver's own costs: the scan worker on one frame (50,000 candidates, 2M points
// stored), the drain of a frame's new points into render buffers, the final phase of a 20 s
// two-room scan split into frame loading, rays, fill and observation, the observation of fill
// points with 2M points stored, and a 2M-point floor's save and load.

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "BenchRoom.h"
#include "app/ScanCommand.h"
#include "common/TempFolder.h"
#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "scanning/DelayedMeshProvider.h"
#include "scanning/PointCloudTemplate.h"
#include "scanning/PointsManager.h"
#include "storage/HomeFileManager.h"

namespace havrelo {
namespace {

using engine::Vector3;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double WallMs() {
  static const Clock::time_point start = Clock::now();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const bench::Room& TheRoom() {
  static const bench::Room room;
  return room;
}

// A provider in a scene of its own, wired as the app wires it, over the shared points manager.
struct Rig {
  test::TempFolder data, cache;
  engine::Scene scene;
  engine::FrameLoop loop{scene};
  DelayedMeshProvider* provider = nullptr;
  Rig() {
    engine::HostLog::SetConsoleEnabled(false);
    engine::Time::UseDrivenClock(true);
    engine::SceneNode* floors = scene.CreateNode("Floors");
    engine::SceneNode* node = scene.CreateNode("Provider");
    node->SetActive(false);
    provider = node->AddComponent<DelayedMeshProvider>();
    provider->SetFloorsParent(floors);
    provider->SetPointCloudTemplate(MakePointCloudTemplate());
    provider->SetFolders(data.Str(), cache.Str());
    provider->SetBudgetClock(WallMs);
    provider->SetScreenSize(1080.0f, 2340.0f);
    node->SetActive(true);
    scene.StartComponents();
    provider->StartScanning("bench-floor");
  }
  ~Rig() {
    provider->WaitForScanWorker();
    provider->WaitForSave();
    scene.Clear();
    PointsManager::Instance().RemoveAllPoints();
  }
};

// The room's candidates as one AR mesh whose vertices are the cell centres.
engine::ArMesh RoomMesh(const bench::Room& room) {
  engine::ArMesh mesh;
  mesh.name = "room";
  mesh.vertices = room.candidates;
  return mesh;
}

CapturedFrame RoomFrame(const bench::Room& room) {
  CapturedFrame f;
  f.world2Screen = room.frame.world2Screen;
  f.cameraPosition = room.frame.cameraPosition;
  f.cameraForward = room.frame.cameraForward;
  f.cpuImage = room.image;
  f.cpuImageSize = room.frame.imageSize;
  f.depthImageInMeters = room.depth;
  f.depthImageSize = room.frame.depthImageSize;
  f.cpuImageAdjustedWidth = room.frame.imageAdjustedWidth;
  return f;
}

// One frame through the scan worker: front tests and snapping of the mesh vertices, the frame's
// observations, the height histogram and the frame file. Timed from the hand-over to the
// worker's end; 20 % of the candidates are new, as in a steady scan.
void BM_ScanWorkerFrame(benchmark::State& state) {
  const bench::Room& room = TheRoom();
  Rig rig;
  const engine::ArMesh mesh = RoomMesh(room);
  engine::ArMeshesChangedEventArgs e;
  e.added.push_back(&mesh);
  for (auto _ : state) {
    state.PauseTiming();
    room.Fill(PointsManager::Instance(), static_cast<int>(state.range(0)), true);
    rig.provider->capture().ArMeshManager_meshesChanged(e);
    CapturedFrame f = RoomFrame(room);
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    rig.provider->capture().ProcessImages(std::move(f));
    rig.provider->WaitForScanWorker();
    state.SetIterationTime(Since(start));
  }
  const ScanWorker::Times t = rig.provider->capture().worker().times();
  const double ms = 1e3 / std::max<double>(1.0, static_cast<double>(t.frames));
  state.counters["saved frames"] = rig.provider->capture().worker().savedFrames();
  state.counters["take ms"] = t.takeSeconds * ms;
  state.counters["set ms"] = t.setSeconds * ms;
  state.counters["observe ms"] = t.observeSeconds * ms;
  state.counters["save ms"] = t.saveSeconds * ms;
}
BENCHMARK(BM_ScanWorkerFrame)
    ->Arg(2000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

// The drain of one frame's new points (10,000, 20 % of the candidates) into the render buffers.
void BM_DrainFrame(benchmark::State& state) {
  Rig rig;
  PointsManager& pm = PointsManager::Instance();
  int64_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < bench::kNew; ++i, ++next)
      pm.LoadNewMeshPoint(
          {static_cast<float>(next % 500) / 50.0f, static_cast<float>(next / 500 % 130) / 50.0f,
           static_cast<float>(next / 65000) / 50.0f},
          {10, 20, 30, 255}, next % 3 == 0);
    state.ResumeTiming();
    rig.provider->renderFeed().DrainRenderQueues();
  }
  state.SetItemsProcessed(state.iterations() * bench::kNew);
}
BENCHMARK(BM_DrainFrame)->Unit(benchmark::kMillisecond)->Iterations(100);

// Observation of one frame's fill positions with 2M points stored: the room's candidates as fill
// points already in the map (they are observed again by frame after frame).
void BM_FinalObservationPerFillPoint(benchmark::State& state) {
  const bench::Room& room = TheRoom();
  PointsManager& pm = PointsManager::Instance();
  room.Fill(pm, static_cast<int>(state.range(0)), true);
  pm.AddOrUpdatePoints(room.candidates, room.frame, true);
  for (auto _ : state) {
    pm.AddOrUpdatePoints(room.candidates, room.frame, true);
    state.PauseTiming();
    pm.UpdatedMeshPointsToRender().Clear();
    state.ResumeTiming();
  }
  state.counters["ns/fill point"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * bench::kCandidates,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  pm.RemoveAllPoints();
}
BENCHMARK(BM_FinalObservationPerFillPoint)->Arg(2000000)->Unit(benchmark::kMillisecond);

// A whole 20 s scan of the two-room preset through `havrelo scan`'s pipeline; timed: the final
// phase. Counters: its split per saved frame and its longest frame tick.
void BM_TwoRoomFinalPhase(benchmark::State& state) {
  ScanSummary s;
  for (auto _ : state) {
    test::TempFolder dir;
    ScanOptions o;
    o.preset = "two-room";
    o.seconds = 20.0;
    o.dataDir = dir.Str();
    o.progress = false;
    std::string error;
    if (!RunScan(o, s, error)) state.SkipWithError(error.c_str());
    state.SetIterationTime(s.finalSeconds);
  }
  const double frames = std::max<double>(1.0, static_cast<double>(s.finalFramesWithPoints));
  state.counters["saved frames"] = static_cast<double>(s.framesSaved);
  state.counters["load ms/frame"] = s.finalLoadSeconds * 1e3 / frames;
  state.counters["rays ms/frame"] = s.finalRaySeconds * 1e3 / frames;
  state.counters["fill ms/frame"] = s.finalFillSeconds * 1e3 / frames;
  state.counters["observe ms/frame"] = s.finalObserveSeconds * 1e3 / frames;
  state.counters["observe ns/position"] =
      s.finalObserveSeconds * 1e9 / std::max<double>(1.0, static_cast<double>(s.finalPositions));
  state.counters["longest tick ms"] = s.finalLongestTickMs;
  state.counters["longest frame ms"] = s.finalLongestFrameMs;
  state.counters["walk capture ms"] = s.walkLongestCaptureMs;
  state.counters["walk drain ms"] = s.walkLongestDrainMs;
  state.counters["points"] = s.regularPoints + s.densityPoints;
}
BENCHMARK(BM_TwoRoomFinalPhase)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// 2,000,000 points (a quarter density points) of a saved floor.
void FillFloor(int n) {
  PointsManager& pm = PointsManager::Instance();
  pm.RemoveAllPoints();
  pm.Reserve(n);
  for (int i = 0; i < n; ++i)
    pm.LoadNewMeshPoint(
        {static_cast<float>(i % 1000) / 50.0f, static_cast<float>(i / 1000 % 130) / 50.0f,
         static_cast<float>(i / 130000) / 50.0f},
        {static_cast<uint8_t>(i), 100, 200, 255}, i % 4 == 0);
  pm.NewMeshPointsToRender().Clear();
}

// A rig whose home holds the floor "bench-floor" and whose map holds n points of it.
struct FloorRig : Rig {
  explicit FloorRig(int n) {
    FloorData floor;
    floor.UniqueGuid = "bench-floor";
    HomeFileManager::SaveFloorData(data.Str(), floor);
    FillFloor(n);
  }
};

// Save on the save worker; counter: what the frame tick spends starting it.
void BM_SaveFloor(benchmark::State& state) {
  FloorRig rig(static_cast<int>(state.range(0)));
  double tickMs = 0.0, tickMin = 1e9;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    rig.provider->SaveMeshToLocalDisk("bench-floor");
    tickMs = std::max(tickMs, Since(start) * 1e3);
    tickMin = std::min(tickMin, Since(start) * 1e3);
    rig.provider->WaitForSave();
    state.SetIterationTime(Since(start));
  }
  state.counters["frame tick ms (longest)"] = tickMs;
  state.counters["frame tick ms (shortest)"] = tickMin;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveFloor)
    ->Arg(2000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Frame ticks while the save worker runs, about 1 ms apart: each reads the map (as the progress
// display and the editors do) and runs the drain. Counter: the longest tick.
void BM_SaveFloorTicks(benchmark::State& state) {
  FloorRig rig(static_cast<int>(state.range(0)));
  PointsManager& pm = PointsManager::Instance();
  double longest = 0.0;
  int64_t ticks = 0, seen = 0, over = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    rig.provider->SaveMeshToLocalDisk("bench-floor");
    while (rig.provider->floorStore().IsSaving()) {
      const Clock::time_point tick = Clock::now();
      seen += pm.Count() + (pm.Find({0.0f, 0.0f, 0.0f}) != nullptr);
      rig.loop.Run(1, 1.0 / 60.0);
      const double ms = Since(tick) * 1e3;
      longest = std::max(longest, ms);
      over += ms > 1.0;
      ++ticks;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rig.provider->WaitForSave();
    state.SetIterationTime(Since(start));
  }
  state.counters["ticks"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
  state.counters["longest tick ms"] = longest;
  state.counters["ticks over 1 ms"] = static_cast<double>(over);
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_SaveFloorTicks)
    ->Arg(2000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Load into the map and the render buffers, the slices back to back; counter: the longest tick.
void BM_LoadFloor(benchmark::State& state) {
  FloorRig rig(static_cast<int>(state.range(0)));
  rig.provider->SaveMeshToLocalDisk("bench-floor");
  rig.provider->WaitForSave();
  double longest = 0.0, reset = 0.0;
  int64_t over = 0, ticks = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    // The load's first step empties the map (2M points) in a frame of its own.
    rig.provider->StartTask(rig.provider->LoadMesh("bench-floor"));
    reset = std::max(reset, Since(start) * 1e3);
    while (rig.provider->IsLoading() ||
           !PointsManager::Instance().NewMeshPointsToRender().IsEmpty()) {
      const Clock::time_point tick = Clock::now();
      rig.loop.Run(1, 1.0 / 30.0);
      const double ms = Since(tick) * 1e3;
      longest = std::max(longest, ms);
      over += ms > 60.0;
      ++ticks;
    }
    state.SetIterationTime(Since(start));
  }
  state.counters["ticks"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
  state.counters["ticks over 60 ms"] = static_cast<double>(over);
  state.counters["reset ms"] = reset;
  state.counters["longest tick ms"] = longest;
  state.counters["longest drain ms"] = rig.provider->renderFeed().longestDrainMs();
  state.counters["points/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadFloor)
    ->Arg(2000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace havrelo

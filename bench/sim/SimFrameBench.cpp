// One simulated camera frame as the scan takes it (480 x 360 RGB and 256 x 192 depth), on 1 and
// 4 threads, of a generated home and of a textured and an untextured mesh-file home, and the
// generation of one mesh event.

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "common/TempFolder.h"
#include "engine/core/Time.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "sim/HomeGenerator.h"
#include "sim/HomeLoader.h"
#include "sim/SampleHome.h"
#include "sim/SceneMeshing.h"
#include "sim/SimArDevice.h"

namespace {

void RunFrames(benchmark::State& state, std::shared_ptr<sim::Home> home, int threadCount) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<size_t>(threadCount));
  engine::Time::UseDrivenClock(true);
  engine::Time::Reset();
  engine::Scene scene;
  engine::FrameLoop loop(scene);
  auto* dev =
      scene.CreateNode("AR")->AddComponent<sim::SimArDevice>(home, sim::SimArDeviceSettings{});
  dev->SetTrackingEnabled(true);
  std::vector<uint8_t> rgb, depth;
  for (auto _ : state) {
    state.PauseTiming();
    loop.Run(7, 1.0 / 30.0);  // a fresh pose each time, about a quarter second along the tour
    state.ResumeTiming();
    engine::ArCpuImage cam, dep;
    if (!dev->TryAcquireLatestCpuImage(cam) || !dev->TryAcquireEnvironmentDepthCpuImage(dep)) {
      state.SkipWithError("no camera frame");
      break;
    }
    engine::ArConversionParams cp{{0, 0, cam.width(), cam.height()},
                                  {480, 360},
                                  engine::ArImageFormat::RGB24,
                                  engine::ArImageTransformation::MirrorY};
    rgb.resize(static_cast<size_t>(cam.GetConvertedDataSize(cp)));
    cam.Convert(cp, rgb);
    engine::ArConversionParams dp{{0, 0, dep.width(), dep.height()},
                                  {dep.width(), dep.height()},
                                  engine::ArImageFormat::RFloat,
                                  engine::ArImageTransformation::MirrorY};
    depth.resize(static_cast<size_t>(dep.GetConvertedDataSize(dp)));
    dep.Convert(dp, depth);
    cam.Dispose();
    dep.Dispose();
    benchmark::DoNotOptimize(rgb.data());
  }
  scene.Clear();
  engine::Time::UseDrivenClock(false);
}

void BM_SimFrame(benchmark::State& state) {
  RunFrames(state, sim::HomeGenerator::Generate(sim::HomePreset::LargerFloor, 1),
            static_cast<int>(state.range(0)));
}
BENCHMARK(BM_SimFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The textured sample room from its OBJ file, and the same room with every surface in its plain
// colour: what texture sampling adds to a frame (few triangles, so rays are cheap and the
// sampling weighs as much as it ever can).
void BM_SimFrameMeshFile(benchmark::State& state) {
  const havrelo::test::TempFolder folder;
  std::string path, error;
  std::shared_ptr<sim::Home> home;
  if (sim::SampleHome(sim::SampleHomeKind::TexturedObj).Write(folder.Path().string(), path, error))
    home = sim::HomeLoader::Load(path, error);
  if (home == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (state.range(0) == 0)
    for (sim::Material& m : home->materials) m.pattern = sim::Pattern::Solid;
  RunFrames(state, home, static_cast<int>(state.range(1)));
}
BENCHMARK(BM_SimFrameMeshFile)
    ->ArgNames({"textured", "threads"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 4})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Observation from two poses, change detection and the meshes of every changed block, as one
// mesh event does them; the tour restarts with nothing seen whenever it ends.
void BM_MeshEvent(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<size_t>(state.range(0)));
  std::shared_ptr<sim::Home> home = sim::HomeGenerator::Generate(sim::HomePreset::LargerFloor, 1);
  sim::CameraWalk walk(*home, {});
  auto meshing = std::make_unique<sim::SceneMeshing>(*home, sim::SceneMeshingSettings{});
  // The tangent of 30 degrees is 0.577, and tx is three quarters of it, 0.433. Both observations
  // of an event use the same pair.
  const float t = std::tan(30.0f * engine::kDeg2Rad), tx = t * 0.75f;
  double time = 0.0;
  std::vector<engine::Vector3> v;
  std::vector<int32_t> tris;
  int64_t changed = 0;
  for (auto _ : state) {
    if (time > walk.duration()) {
      state.PauseTiming();
      meshing = std::make_unique<sim::SceneMeshing>(*home, sim::SceneMeshingSettings{});
      time = 0.0;
      state.ResumeTiming();
    }
    // The two poses lie 0.25 s apart and time then moves on by 0.5 s, so the spacing stays even
    // across events: 0.25 and 0.5, then 0.75 and 1.0. Both have to be observed before Update,
    // which gathers their changes into one event.
    meshing->Observe(walk.PoseAt(time + 0.25), tx, t);
    meshing->Observe(walk.PoseAt(time + 0.5), tx, t);
    const sim::MeshBlockChanges ch = meshing->Update();
    for (int b : ch.added) meshing->BuildMesh(b, v, tris);
    for (int b : ch.updated) meshing->BuildMesh(b, v, tris);
    changed += static_cast<int64_t>(ch.added.size() + ch.updated.size());
    time += 0.5;
  }
  state.counters["blocks_per_event"] =
      benchmark::Counter(static_cast<double>(changed) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MeshEvent)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

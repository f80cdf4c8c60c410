// Planning the tour of a home from its geometry (the floor plan: floor, rooms, doors and
// viewpoints) for each generated preset, which the simulated phone does once when it is created,
// and the coverage measure of the whole tour.

#include <benchmark/benchmark.h>

#include "sim/CameraWalk.h"
#include "sim/FloorPlan.h"
#include "sim/HomeGenerator.h"
#include "sim/WalkCoverage.h"

namespace {

void BM_FloorPlan(benchmark::State& state) {
  const auto home = sim::HomeGenerator::Generate(static_cast<sim::HomePreset>(state.range(0)), 1);
  size_t viewpoints = 0;
  for (auto _ : state) {
    const sim::FloorPlan plan = sim::FloorPlan::Analyse(*home);
    viewpoints = 0;
    for (const auto& r : plan.rooms) viewpoints += r.viewpoints.size();
    benchmark::DoNotOptimize(viewpoints);
  }
  state.SetLabel(home->name);
  state.counters["triangles"] = static_cast<double>(home->triangleCount());
  state.counters["viewpoints"] = static_cast<double>(viewpoints);
}
BENCHMARK(BM_FloorPlan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_TourCoverage(benchmark::State& state) {
  const auto home = sim::HomeGenerator::Generate(static_cast<sim::HomePreset>(state.range(0)), 1);
  const sim::CameraWalk walk(*home, {});
  double share = 0.0;
  for (auto _ : state) {
    share = sim::WalkCoverage::Measure(*home, walk, 0.0).shareOfVisible();
    benchmark::DoNotOptimize(share);
  }
  state.SetLabel(home->name);
  state.counters["tour_s"] = walk.duration();
  state.counters["share_of_visible"] = share;
}
BENCHMARK(BM_TourCoverage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

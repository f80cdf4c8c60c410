// One step of the ceiling trim on floors of 1e4 to 2e6 points: the frame the up or down button
// costs. A room of 6 x 5 m and 2.5 m high, its points spread over floor, walls and ceiling.

#include <cmath>

#include <benchmark/benchmark.h>

#include "engine/scene/Scene.h"
#include "scanning/MeshPoint.h"
#include "scanning/PointsManager.h"
#include "ui/MeshEditorManager.h"

namespace havrelo {
namespace {

void FillRoom(PointsManager& points, int count) {
  // Points on a 2 cm grid, walked surface by surface until `count` are placed.
  int placed = 0;
  auto add = [&](float x, float y, float z) {
    if (placed >= count) return;
    const engine::Vector3 p = MeshPoint::SnapToGrid({x, y, z});
    if (points.Find(p) != nullptr) return;
    points.LoadNewMeshPoint(p, {180, 170, 160, 255}, false);
    ++placed;
  };
  for (int layer = 0; placed < count; ++layer) {
    const float y = 0.02f * static_cast<float>(layer % 126);
    const float inset = 0.02f * static_cast<float>(layer / 126);
    for (float x = -3.0f + inset; x <= 3.0f - inset && placed < count; x += 0.02f) {
      add(x, y, -2.5f + inset);
      add(x, y, 2.5f - inset);
    }
    for (float z = -2.5f + inset; z <= 2.5f - inset && placed < count; z += 0.02f) {
      add(-3.0f + inset, y, z);
      add(3.0f - inset, y, z);
    }
  }
  // Drain the queues the load filled, as the render drain would.
  points.DrainQueue(points.NewMeshPointsToRender(), count, [](MeshPoint&) {});
}

// What the render drain takes from the queues after a step.
void DrainChanges(PointsManager& points, int count) {
  points.DrainQueue(points.MeshPointsToRemove(), count, [](MeshPoint&) {});
  points.DrainQueue(points.UpdatedMeshPointsToRender(), count, [](MeshPoint&) {});
}

void BM_TrimStep(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  PointsManager points;
  FillRoom(points, count);
  engine::Scene scene;
  auto* editor = scene.CreateNode("Trim")->AddComponent<MeshEditorManager>();
  editor->pointsManager = &points;
  editor->OnNavigatedTo();
  bool down = true;
  int steps = 0;
  for (auto _ : state) {
    // Down and up in turn, three steps each way: each step hides or shows a layer band.
    if (down)
      editor->OnPlaneMoveDownButtonClicked();
    else
      editor->OnPlaneMoveUpButtonClicked();
    if (++steps % 3 == 0) down = !down;
    state.PauseTiming();
    DrainChanges(points, count);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["hidden"] = static_cast<double>(editor->pointsSelectedToRemove.size());
  editor->OnNavigatedFrom();
  scene.Clear();
}
BENCHMARK(BM_TrimStep)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond);

// Entering the page (the height index is built and the top layer hidden) and leaving it.
void BM_TrimEnterAndLeave(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  PointsManager points;
  FillRoom(points, count);
  engine::Scene scene;
  auto* editor = scene.CreateNode("Trim")->AddComponent<MeshEditorManager>();
  editor->pointsManager = &points;
  for (auto _ : state) {
    editor->OnNavigatedTo();
    editor->OnNavigatedFrom();
    state.PauseTiming();
    DrainChanges(points, count);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  scene.Clear();
}
BENCHMARK(BM_TrimEnterAndLeave)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace havrelo

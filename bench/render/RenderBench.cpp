// Frame cost of the 3D view on software GL: full redraws, cached frames with changing pages,
// thinned frames while the camera moves, time to full detail once it rests, and point uploads.
// The Cpu rows draw the points with the CPU splatter instead of GL points (the default on
// software GL); the other rows force GL points.
#include <benchmark/benchmark.h>

// Measures the cost of drawing and uploading a random point cloud in a headless GL context. One
// shared World holds the context, renderer, GUI, scene and points, and each benchmark fetches it
// through WorldOf before its timed loop. Most of them then alternate MoveCamera and Frame, and the
// upload rows mark vertex ranges as changed and push them to the renderer. A reused World keeps
// its camera angle, label text and frame budget, so the rows that draw frames set their own budget
// first. The last two benchmarks bypass the renderer and run a CpuPointSplatter of their own over
// the same points.
#define GL_GLEXT_PROTOTYPES 1
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <GL/glcorearb.h>

#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/gui/GuiSystem.h"
#include "engine/platform/Application.h"
#include "engine/render/Camera.h"
#include "engine/render/CpuPointSplatter.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/HeadlessGlContext.h"
#include "engine/render/PointMaterials.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/scene/Scene.h"

namespace {

using namespace engine;
constexpr int kW = 540, kH = 960;

// Members are destroyed in reverse order, so the GL context, declared first, outlives the
// renderer, GUI and scene. The mesh is given a raw pointer into storage, which must therefore not
// be resized after construction.
struct World {
  HeadlessGlContext ctx;
  GlRenderer renderer;
  GuiSystem gui;
  Scene scene;
  Camera* cam = nullptr;
  Label* label = nullptr;
  std::vector<PointVertex> storage;
  std::shared_ptr<PointMesh> mesh;
  float yaw = 0.0f;

  explicit World(int32_t points) {
    // Set before the context is created so that Mesa sees it. With the disk cache off, shaders
    // compiled by an earlier run cannot shorten this one's first frames.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    std::string error;
    if (!ctx.Create(kW, kH, &error)) std::abort();
    renderer.Initialize();
    gui.Initialize();
    Application::SetScreenSize(kW, kH);
    cam = scene.CreateNode("Camera")->AddComponent<Camera>();
    storage.resize(static_cast<size_t>(points));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-4.0f, 4.0f), h(0.0f, 2.6f);
    // Braced initialisers are evaluated left to right, so the generator is consumed in a fixed
    // order and the fixed seed gives the same cloud on every run with the same standard library.
    for (auto& v : storage)
      v = {{u(rng), h(rng), u(rng)},
           {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
            255}};
    mesh = std::make_shared<PointMesh>("Point Cloud");
    mesh->SetVertexSource(storage.data(), points);
    mesh->SetVertexCount(points);
    auto* r = scene.CreateNode("Points")->AddComponent<PointMeshRenderer>();
    r->SetMesh(mesh);
    // HAVRELO_BENCH_POINTS=small|big measures the other point materials.
    const char* size = std::getenv("HAVRELO_BENCH_POINTS");
    // An unset variable and any unrecognised value both end up with the normal material.
    const std::string which = size != nullptr ? size : "normal";
    r->SetMaterial(which == "small" ? &PointMaterials::Small()
                   : which == "big" ? &PointMaterials::Big()
                                    : &PointMaterials::Normal());
    SceneNode* canvas = scene.CreateNode("Canvas");
    canvas->AddComponent<Canvas>();
    label = scene.CreateNode("Label", canvas)->AddComponent<Label>();
    label->SetAnchoredBox({0.5f, 0.0f}, {0, 100}, {400, 60});
    auto* button = scene.CreateNode("Button", canvas)->AddComponent<Button>();
    button->SetAnchoredBox({0.5f, 0.0f}, {0, 40}, {480, 70});
    button->text = "Done";
    // The first upload of the whole cloud happens here, outside every timed loop.
    renderer.UploadPoints(mesh);
    MoveCamera();
  }
  // Placing the camera 9 units back along its own forward direction keeps it aimed at the origin,
  // so it orbits the cloud at a constant distance. Each call changes the view, which is what
  // forces the 3D view to be drawn again.
  void MoveCamera() {
    yaw += 0.5f;
    cam->node().SetRotation(Euler(35.0f, yaw, 0.0f));
    cam->node().SetPosition(-Rotate(Euler(35.0f, yaw, 0.0f), vec::Forward) * 9.0f);
  }
  // One whole host frame: the 3D view (cached or not) and the pages over it.
  void Frame() {
    gui.Layout(scene, kW, kH);
    renderer.Render(scene, kW, kH, ctx.framebuffer());
    gui.Draw(kW, kH, 1.0f / 30.0f);
    // GL may return before the work is done. Waiting here charges the drawing to the frame that
    // issued it.
    glFinish();
  }
};

// Keeps a single World and rebuilds it only when the point count changes, so a reference from an
// earlier call dangles once another count is asked for. The old World is reset before the new one
// is built, so two contexts and two clouds never exist together.
World& WorldOf(int32_t points, bool cpuPoints = false) {
  static std::unique_ptr<World> w;
  if (!w || w->storage.size() != static_cast<size_t>(points)) {
    w.reset();
    w = std::make_unique<World>(points);
  }
  // Set on every call, because a reused World still has the mode of the previous benchmark.
  w->renderer.SetCpuPoints(cpuPoints);
  return *w;
}

void FullRedraw(benchmark::State& state, bool cpu) {
  World& w = WorldOf(static_cast<int32_t>(state.range(0)), cpu);
  w.renderer.SetFrameBudgetMs(0.0);  // never thin
  // An untimed frame first, so that one-off work after a change of World or point mode stays out
  // of the loop.
  w.Frame();
  for (auto _ : state) {
    w.MoveCamera();
    w.Frame();
  }
  state.counters["points_drawn"] = static_cast<double>(w.renderer.stats().pointsDrawn);
}
void BM_FullRedraw(benchmark::State& state) { FullRedraw(state, false); }
void BM_CpuFullRedraw(benchmark::State& state) { FullRedraw(state, true); }

// The camera rests after one untimed frame and only the label text changes, so the loop times the
// pages over an unchanged 3D view. The counter shows whether that view was redrawn after all.
void BM_CachedFramePagesChanging(benchmark::State& state) {
  World& w = WorldOf(static_cast<int32_t>(state.range(0)));
  w.renderer.SetFrameBudgetMs(0.0);
  w.MoveCamera();
  w.Frame();
  int n = 0;
  for (auto _ : state) {
    w.label->text = "Frame " + std::to_string(++n);
    w.Frame();
  }
  state.counters["redrawn"] = w.renderer.stats().targetsRedrawn;
}

void BM_ThinnedWhileMoving(benchmark::State& state) {
  World& w = WorldOf(static_cast<int32_t>(state.range(0)));
  w.renderer.SetFrameBudgetMs(20.0);
  for (auto _ : state) {
    w.MoveCamera();
    w.Frame();
  }
  // Both counters are read once after the loop, so they describe the state at the end of the run
  // and are not averages.
  state.counters["stride"] = w.renderer.stats().screenStride;
  state.counters["points_drawn"] = static_cast<double>(w.renderer.stats().pointsDrawn);
}

// After a move, frames until the view is complete again: total time and the longest frame.
void FullDetailAfterRest(benchmark::State& state, bool cpu) {
  World& w = WorldOf(static_cast<int32_t>(state.range(0)), cpu);
  w.renderer.SetFrameBudgetMs(20.0);
  double worstMs = 0.0;
  int frames = 0;
  // One settle first: shader variants are compiled on first use and the point cost is measured.
  for (int i = 0; i < 40; ++i) {
    w.MoveCamera();
    w.Frame();
  }
  // The limit of 200 frames ends the warm-up even if the view never reports itself complete.
  for (int i = 0; i < 200 && !w.renderer.stats().screenComplete; ++i) w.Frame();
  for (auto _ : state) {
    w.MoveCamera();
    frames = 0;
    // The body must run before the test: until a frame is drawn, screenComplete still describes
    // the view before the move. Frames of 18, 25 and 19 ms would give frames = 3, a worst frame of
    // 25 ms and an iteration of about 62 ms. The limit of 500 keeps a view that never completes
    // from hanging the run.
    do {
      const auto t0 = std::chrono::steady_clock::now();
      w.Frame();
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      worstMs = std::max(worstMs, ms);
      if (std::getenv("HAVRELO_BENCH_TRACE") != nullptr)
        std::fprintf(stderr, "frame %d: %.1f ms, %lld points, cost %.0f/%.0f\n", frames, ms,
                     static_cast<long long>(w.renderer.stats().pointsDrawn),
                     w.renderer.pointCostMsPerMillion(), w.renderer.fillCostMsPerMillion());
      ++frames;
    } while (!w.renderer.stats().screenComplete && frames < 500);
  }
  // The frame count is that of the last iteration, while the worst frame is taken over all
  // iterations.
  state.counters["frames"] = frames;
  state.counters["worst_frame_ms"] = worstMs;
}
void BM_FullDetailAfterRest(benchmark::State& state) { FullDetailAfterRest(state, false); }
void BM_CpuFullDetailAfterRest(benchmark::State& state) { FullDetailAfterRest(state, true); }

void BM_UploadScattered5000(benchmark::State& state) {
  World& w = WorldOf(3000000);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> slot(0, 2999999);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < 5000; ++i) {
      const int32_t s = slot(rng);
      // Flipping the lowest bit of red changes the vertex in place, and the half-open range s to s
      // + 1 marks just that one. A slot drawn twice gets its old colour back but is still marked.
      w.storage[static_cast<size_t>(s)].color.r ^= 1;
      w.mesh->MarkChanged(s, s + 1);
    }
    bytes = w.renderer.UploadPoints(w.mesh);
    glFinish();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_UploadAppended5000(benchmark::State& state) {
  World& w = WorldOf(3000000);
  int32_t at = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    w.mesh->MarkChanged(at, at + 5000);
    // Advances through adjacent blocks and wraps before the end of the cloud: at 2990000 the
    // marked range ends at 2995000 and the next start is 0. The vertices themselves are not
    // altered, only marked.
    at = (at + 5000) % 2995000;
    bytes = w.renderer.UploadPoints(w.mesh);
    glFinish();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_UploadFull3M(benchmark::State& state) {
  World& w = WorldOf(3000000);
  int64_t bytes = 0;
  for (auto _ : state) {
    w.mesh->MarkAllChanged();
    bytes = w.renderer.UploadPoints(w.mesh);
    glFinish();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_FullRedraw)->Arg(1000000)->Arg(3000000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CachedFramePagesChanging)->Arg(1000000)->Arg(3000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThinnedWhileMoving)->Arg(1000000)->Arg(3000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDetailAfterRest)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_CpuFullRedraw)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_CpuFullDetailAfterRest)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
// These rows always use 3,000,000 points. Benchmarks run in registration order by default, so they
// reuse the World of the row before them.
BENCHMARK(BM_UploadScattered5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadAppended5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadFull3M)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// The splatter alone (no GL): the CPU cost of the Cpu rows above, by thread count.
void BM_CpuSplatOnly(benchmark::State& state) {
  World& w = WorldOf(static_cast<int32_t>(state.range(0)), true);
  CpuPointSplatter splatter(static_cast<int>(state.range(1)));
  std::vector<SplatBatch> batches(1);
  // The batch points straight into the World's storage, so that World must stay alive and
  // unchanged in size while the splatter draws.
  batches[0].vertices = w.storage.data();
  batches[0].count = static_cast<int32_t>(w.storage.size());
  batches[0].capacity = batches[0].count;
  batches[0].pointSize = PointMaterials::Normal().pointSize;
  batches[0].mvp = w.cam->projectionMatrix() * w.cam->worldToCameraMatrix();
  splatter.Draw(batches, kW, kH);  // the buffers are made on the first draw
  for (auto _ : state) {
    w.MoveCamera();
    // The batch holds a matrix computed from an earlier pose, so it has to be recomputed after
    // each move or the same view would be drawn again.
    batches[0].mvp = w.cam->projectionMatrix() * w.cam->worldToCameraMatrix();
    splatter.Draw(batches, kW, kH);
  }
}
BENCHMARK(BM_CpuSplatOnly)
    ->Args({3000000, 1})
    ->Args({3000000, 4})
    ->Args({3000000, 8})
    ->Unit(benchmark::kMillisecond);

// Eye-dome lighting of a splatted phone-sized view (1080 x 2340), by thread count: the shading
// pass alone, over a view the 3M points fill.
void BM_CpuEyeDome(benchmark::State& state) {
  constexpr int kPhoneW = 1080, kPhoneH = 2340;
  World& w = WorldOf(3000000, true);
  CpuPointSplatter splatter(static_cast<int>(state.range(0)));
  std::vector<SplatBatch> batches(1);
  batches[0].vertices = w.storage.data();
  batches[0].count = static_cast<int32_t>(w.storage.size());
  batches[0].capacity = batches[0].count;
  batches[0].pointSize = PointMaterials::Normal().pointSize;
  batches[0].mvp = w.cam->projectionMatrix() * w.cam->worldToCameraMatrix();
  splatter.Draw(batches, kPhoneW, kPhoneH);
  EyeDome dome;
  // The clip planes come from the camera whose projection produced the splatted depths, so the two
  // must be kept in step.
  dome.nearClip = w.cam->nearClipPlane;
  dome.farClip = w.cam->farClipPlane;
  dome.radius = 2;
  // Counts the pixels nearer than the far depth of 1, before any shading. Divided by the 2,527,200
  // pixels of the view it gives a fraction, so 1,263,600 covered pixels would be reported as 0.5.
  int64_t covered = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(kPhoneW) * kPhoneH; ++i)
    covered += SplatDepth(splatter.pixels()[i]) < 1.0f ? 1 : 0;
  for (auto _ : state) splatter.Shade(dome);  // shading again only darkens: the same work
  state.counters["covered"] = static_cast<double>(covered) / (kPhoneW * kPhoneH);
}
BENCHMARK(BM_CpuEyeDome)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
}  // namespace

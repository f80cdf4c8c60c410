// Placed devices on a scanned floor of about 3M points with 200 widgets: the widgets' per-frame
// work (scale, facing, near parts), one touch's picking (the physics ray and the occlusion march
// through the cloud), rebuilding every widget of the floor from the home file, and a free-view
// frame on software GL while the camera moves and once it rests.

#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <GL/glcorearb.h>
#include <unistd.h>

#include "SyntheticFloor.h"
#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/GuiSystem.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/platform/Application.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/render/Camera.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/HeadlessGlContext.h"
#include "engine/render/PointMaterials.h"
#include "engine/render/PointMesh.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "placement/DeviceWrapper.h"
#include "placement/DevicesManager.h"
#include "placement/PlaceDevicesManager.h"
#include "placement/PlacementPages.h"
#include "placement/PlateLayout.h"
#include "placement/WidgetLabels.h"
#include "scanning/PointsManager.h"
#include "sim/HomeGenerator.h"
#include "storage/CurrentFloor.h"
#include "storage/HomeFileManager.h"

namespace {

using namespace engine;
using havrelo::PointsManager;
constexpr int kW = 540, kH = 960;
constexpr int kWidgets = 200;
constexpr int64_t kPoints = 3000000;

struct Floor {
  std::filesystem::path dir;
  Scene scene;
  Camera* cam = nullptr;
  havrelo::PlacementComponents parts;
  std::vector<havrelo::DeviceWrapper*> widgets;
  std::vector<PointVertex> vertices;
  std::shared_ptr<PointMesh> mesh;
  float yaw = 0.0f;
  Vector3 centre{};
  float radius = 1.0f;

  Floor() {
    HostLog::SetConsoleEnabled(false);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    dir = std::filesystem::temp_directory_path() /
          ("havrelo_bench_placement_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    Application::Configure(dir / "data", dir / "cache");
    Application::SetScreenSize(kW, kH);
    Preferences::Reload();
    Time::UseDrivenClock(true);

    // The cloud: the larger simulated floor, side by side until it holds about 3M points.
    PointsManager& points = PointsManager::Instance();
    points.RemoveAllPoints();
    const auto home = sim::HomeGenerator::Generate(sim::HomePreset::LargerFloor, 3);
    const int64_t one = havrelo::SyntheticFloor::FillFromHome(points, *home);
    points.RemoveAllPoints();
    const int copies = static_cast<int>((kPoints + one - 1) / one);
    havrelo::SyntheticFloor::FillFromHome(points, *home, copies);
    centre = points.Center();
    radius = Magnitude(points.BoundsMax() - points.BoundsMin()) * 0.5f;

    // 200 placements spread over the floor at lamp and window heights: switches, lights and
    // shades in turn.
    havrelo::FloorData floor;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> ux(points.BoundsMin().x, points.BoundsMax().x),
        uz(points.BoundsMin().z, points.BoundsMax().z), uy(0.6f, 2.0f), yawDist(0, 360);
    for (int i = 0; i < kWidgets; ++i) {
      havrelo::DeviceAnchor a;
      a.DeviceId = std::to_string(i % 40);
      a.Label = "Device " + std::to_string(i);
      a.ComponentID = "main";
      a.SmartDeviceType = havrelo::SmartDeviceType::DemoDevice;
      const havrelo::Capability dim =
          havrelo::Capability::Switch | havrelo::Capability::SwitchLevel;
      a.DeviceCapability = i % 3 == 0   ? havrelo::Capability::Switch
                           : i % 3 == 1 ? dim
                                        : dim | havrelo::Capability::WindowShade;
      a.DeviceIconStyle = i % 3;
      a.Position = havrelo::Vector3Serializer(Vector3{ux(rng), uy(rng), uz(rng)});
      a.Rotation = havrelo::QuaternionSerializer(Euler(0, yawDist(rng), 0));
      floor.DeviceAnchors.push_back(a);
    }
    havrelo::HomeFileManager::SaveFloorData((dir / "data").string(), floor);
    havrelo::CurrentFloor::Set(*floor.UniqueGuid);

    cam = scene.CreateNode("Camera")->AddComponent<Camera>();
    SceneNode* canvas = scene.CreateNode("Canvas");
    canvas->AddComponent<Canvas>();
    parts = havrelo::BuildPlacement(scene, canvas);
    scene.StartComponents();
    parts.placeDevicesManager->LoadPlacedDevices();
    CollectWidgets();
    MoveCamera();
  }
  ~Floor() {
    scene.Clear();
    PointsManager::Instance().RemoveAllPoints();
    std::filesystem::remove_all(dir);
  }
  void CollectWidgets() {
    widgets.clear();
    for (auto* w : parts.placeDevicesManager->AllPlacedDevices())
      widgets.push_back(dynamic_cast<havrelo::DeviceWrapper*>(w));
  }
  // Orbits the floor's centre, as a free view turning.
  void MoveCamera() {
    yaw += 0.5f;
    const Quaternion r = Euler(50.0f, yaw, 0.0f);
    cam->node().SetRotation(r);
    cam->node().SetPosition(centre - Rotate(r, vec::Forward) * (radius * 0.9f));
  }
  void AddCloudMesh() {
    if (mesh) return;
    vertices = havrelo::SyntheticFloor::Vertices(PointsManager::Instance());
    mesh = std::make_shared<PointMesh>("Point Cloud");
    mesh->SetVertexSource(vertices.data(), static_cast<int32_t>(vertices.size()));
    mesh->SetVertexCount(static_cast<int32_t>(vertices.size()));
    mesh->SetBounds(PointsManager::Instance().BoundsMin(), PointsManager::Instance().BoundsMax());
    auto* r = scene.CreateNode("Cloud")->AddComponent<PointMeshRenderer>();
    r->SetMesh(mesh);
    r->SetMaterial(&PointMaterials::Normal());
  }
};

Floor& TheFloor() {
  static Floor f;
  return f;
}

void BM_WidgetFrame(benchmark::State& state) {
  Floor& f = TheFloor();
  for (auto _ : state) {
    f.MoveCamera();
    for (havrelo::DeviceWrapper* w : f.widgets) w->Update();
  }
  state.counters["widgets"] = static_cast<double>(f.widgets.size());
  state.counters["points"] = static_cast<double>(PointsManager::Instance().Count());
}

// One touch that begins on a widget: the ray from the camera, the physics hit and the march
// through the cloud that checks no scanned surface stands in between. The second argument 0
// lets the touch land in the frame right after the camera moved, so it also pays for bringing
// the widgets' new scales into the ray-query scene.
void BM_TouchPicking(benchmark::State& state) {
  Floor& f = TheFloor();
  const float distance = static_cast<float>(state.range(0)) / 10.0f;
  int taken = 0, i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SceneNode& w = f.widgets[static_cast<size_t>(i++ % kWidgets)]->node();
    // Face the widget from `distance` in front of it.
    f.cam->node().SetPosition(w.position() - w.forward() * distance);
    f.cam->node().SetRotation(LookRotation(w.forward()));
    for (auto* x : f.widgets) x->Update();
    if (state.range(1) != 0) Physics::SyncColliders();
    Input::Reset();
    Input::FingerDown(0, {kW * 0.5f, kH * 0.5f});
    Input::BeginFrame();
    state.ResumeTiming();
    taken += f.parts.devicesManager->HandleInput() ? 1 : 0;
  }
  Input::Reset();
  // Let the twin refreshes that track touches scheduled, and the status reads they start, run
  // out, so they do not pile up for the next benchmark.
  for (int k = 0; k < 3; ++k) {
    Time::Advance(6.0);
    Time::BeginFrame();
    f.scene.ResumeTasks();
  }
  state.counters["taken"] = benchmark::Counter(taken, benchmark::Counter::kAvgIterations);
}

// The frame after the camera moved: every widget took a new scale, so the ray-query scene is
// brought up to date before the next pick.
void BM_ColliderRefreshAfterMove(benchmark::State& state) {
  Floor& f = TheFloor();
  for (auto _ : state) {
    state.PauseTiming();
    f.MoveCamera();
    for (havrelo::DeviceWrapper* w : f.widgets) w->Update();
    state.ResumeTiming();
    Physics::SyncColliders();
  }
  state.counters["colliders"] = Physics::ColliderCount();
}

void BM_RebuildAllWidgets(benchmark::State& state) {
  Floor& f = TheFloor();
  for (auto _ : state) {
    f.parts.placeDevicesManager->UnplaceExistingDevices();
    f.scene.FlushDestroyed();
    f.parts.placeDevicesManager->LoadPlacedDevices();
  }
  f.CollectWidgets();
  state.counters["widgets"] = static_cast<double>(f.widgets.size());
  state.counters["tasks"] = static_cast<double>(f.scene.tasks().Count());
}

struct Gl {
  HeadlessGlContext ctx;
  GlRenderer renderer;
  GuiSystem gui;
  Gl() {
    std::string error;
    if (!ctx.Create(kW, kH, &error)) std::abort();
    renderer.Initialize();
    gui.Initialize();
  }
  void Frame(Scene& scene) {
    gui.Layout(scene, kW, kH);
    // As the host draws a frame.
    renderer.Render(scene, kW, kH, ctx.framebuffer(), false);
    gui.DrawOver(renderer, ctx.framebuffer(), kW, kH, 1.0f / 30.0f);
    glFinish();
  }
};

// A whole host frame of the free view: widgets updated, the view drawn (points splatted on the
// CPU on software GL) and the pages over it.
void FreeViewFrame(benchmark::State& state, bool moving) {
  Floor& f = TheFloor();
  static Gl gl;
  f.AddCloudMesh();
  f.MoveCamera();
  const bool plates = std::getenv("HAVRELO_BENCH_NO_PLATES") == nullptr;
  if (!plates) f.parts.widgetLabels->root->SetActive(false);
  // Frames as the loop draws them, so that a still view's first timed frame already finds the
  // view and its plates kept: the first draws the view, the second (nothing changed) keeps the
  // picture of the view and the plates.
  for (int i = 0; i < (moving ? 1 : 2); ++i) {
    for (havrelo::DeviceWrapper* w : f.widgets) w->Update();
    if (plates) f.parts.widgetLabels->Update();
    gl.Frame(f.scene);
  }
  double redrawn = 0, kept = 0, triangles = 0;
  for (auto _ : state) {
    if (moving) f.MoveCamera();
    for (havrelo::DeviceWrapper* w : f.widgets) w->Update();
    if (plates) f.parts.widgetLabels->Update();
    gl.Frame(f.scene);
    redrawn += gl.renderer.stats().targetsRedrawn;
    triangles += static_cast<double>(gl.renderer.stats().trianglesDrawn);
    kept += gl.gui.drewFromKeptImage() ? 1 : 0;
  }
  state.counters["redrawn"] = benchmark::Counter(redrawn, benchmark::Counter::kAvgIterations);
  // Widget triangles drawn a frame (small round widgets draw their stand-ins).
  state.counters["triangles"] = benchmark::Counter(triangles, benchmark::Counter::kAvgIterations);
  // Frames whose plates were shown from the kept image of the view and the plates.
  state.counters["kept"] = benchmark::Counter(kept, benchmark::Counter::kAvgIterations);
  f.parts.widgetLabels->root->SetActive(true);
  state.counters["points"] = static_cast<double>(f.vertices.size());
  state.counters["cpu_points"] = gl.renderer.cpuPoints() ? 1 : 0;
}
// The name plates of the 200 widgets seen from the orbit: the layout alone (placing the plates
// in order, nearest first), and a whole frame of the plates (projection, texts, the occlusion
// marches of the frame's turn, the layout and the 2D elements).
void BM_PlateLayout(benchmark::State& state) {
  Floor& f = TheFloor();
  f.MoveCamera();
  std::vector<havrelo::PlateRequest> plates;
  for (havrelo::DeviceWrapper* w : f.widgets) {
    const Vector3 s = f.cam->WorldToScreenPoint(w->node().position());
    plates.push_back({{s.x, s.y}, {150, 45}});
  }
  havrelo::PlateLayout layout;
  std::vector<havrelo::PlatePlacement> out;
  const engine::Rect area{8, 8, kW - 16.0f, kH - 16.0f};
  const std::vector<engine::Rect> keepOut{{24, 24, kW - 48.0f, 56},
                                          {kW - 72.0f, kH - 72.0f, 56, 56}};
  for (auto _ : state) layout.Layout(plates, area, keepOut, 1.0f, out);
  int shown = 0;
  for (const auto& p : out) shown += p.shown ? 1 : 0;
  state.counters["plates"] = static_cast<double>(plates.size());
  state.counters["shown"] = shown;
}
void BM_WidgetLabelsFrame(benchmark::State& state) {
  Floor& f = TheFloor();
  for (auto _ : state) {
    state.PauseTiming();
    f.MoveCamera();
    state.ResumeTiming();
    f.parts.widgetLabels->Update();
  }
  state.counters["shown"] = static_cast<double>(f.parts.widgetLabels->plates().size());
}
void BM_FreeViewFrameMoving(benchmark::State& state) { FreeViewFrame(state, true); }
void BM_FreeViewFrameStill(benchmark::State& state) { FreeViewFrame(state, false); }

}  // namespace

BENCHMARK(BM_WidgetFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TouchPicking)
    ->Args({30, 1})
    ->Args({65, 1})
    ->Args({30, 0})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColliderRefreshAfterMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildAllWidgets)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PlateLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WidgetLabelsFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeViewFrameMoving)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FreeViewFrameStill)->Unit(benchmark::kMillisecond)->Iterations(20);

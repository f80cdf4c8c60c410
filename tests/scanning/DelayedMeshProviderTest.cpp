// The scan driver: what would break a scan (capture rules, dropped frames, buffers, reset, the
// final phase's fill, ceiling and mesh rules) and the floor's save and load.

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "common/TempFolder.h"
#include "common/TestCamera.h"
#include "engine/core/HostLog.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Time.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "scanning/ARDensePointCloud.h"
#include "scanning/DelayedMeshProvider.h"
#include "scanning/PointCloudTemplate.h"
#include "scanning/PointsManager.h"
#include "sim/HomeGenerator.h"
#include "sim/SimArDevice.h"
#include "storage/FramesFileManager.h"
#include "storage/HomeFileManager.h"
#include "storage/PointFile.h"
#include "storage/UnfinishedScan.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;
using engine::LogType;
using engine::Vector3;
using PointsSize = ScanRenderFeed::PointsSize;

// A scene with a floors node and a provider wired as the scene description wires it; optionally
// the simulated phone as its AR source.
struct Rig {
  test::TempFolder data, cache;
  engine::Scene scene;
  engine::FrameLoop loop{scene};
  engine::SceneNode* floors = nullptr;
  DelayedMeshProvider* provider = nullptr;
  sim::SimArDevice* device = nullptr;

  explicit Rig(bool withDevice = false, int maxPoints = 3000000, bool noise = false) {
    engine::Time::UseDrivenClock(true);
    engine::Time::Reset();
    PointsManager::Instance().RemoveAllPoints();
    if (withDevice) {
      sim::SimArDeviceSettings s;
      if (!noise) {
        s.depth.holes = false;
        s.meshing.vertexNoise = 0.0f;
      }
      device = scene.CreateNode("AR Session")
                   ->AddComponent<sim::SimArDevice>(
                       sim::HomeGenerator::Generate(sim::HomePreset::Studio, 1), s);
    }
    floors = scene.CreateNode("Floors");
    engine::SceneNode* node = scene.CreateNode("Provider");
    node->SetActive(false);
    provider = node->AddComponent<DelayedMeshProvider>();
    if (device != nullptr) provider->ConnectArDevice(*device);
    provider->SetFloorsParent(floors);
    provider->SetPointCloudTemplate(MakePointCloudTemplate(), maxPoints);
    provider->SetFolders(data.Str(), cache.Str());
    provider->SetScreenSize(1080.0f, 2340.0f);
    node->SetActive(true);
    scene.StartComponents();
  }
  ~Rig() {
    provider->WaitForScanWorker();
    provider->WaitForSave();
    scene.Clear();
    PointsManager::Instance().RemoveAllPoints();
    engine::Time::UseDrivenClock(false);
  }
  void Tick(int frames = 1) { loop.Run(frames, 1.0 / 30.0); }
  // Ticks until the task-like condition is over, at most `limit` frames.
  template <class Pred>
  void TickWhile(Pred busy, int limit = 100000) {
    for (int i = 0; i < limit && busy(); ++i) Tick();
  }
};

TEST(DelayedMeshProviderTest, DownscaleAndAdjustedWidthExamples) {
  const struct {
    int w, h;
    float scale;
    int ow, oh;
  } table[] = {
      {1920, 1080, 0.25f, 480, 270}, {640, 480, 0.25f, 160, 120},
      {1920, 1440, 0.25f, 480, 360}, {1922, 1440, 0.25f, 480, 360},  // 480.5 rounds to the even 480
      {1926, 1440, 0.25f, 482, 360},                                 // 481.5 rounds to the even 482
  };
  for (const auto& r : table) {
    const engine::Vector2Int s = ScanCapture::DownscaledSize(r.w, r.h, r.scale);
    EXPECT_EQ(s.x, r.ow) << r.w << "x" << r.h;
    EXPECT_EQ(s.y, r.oh) << r.w << "x" << r.h;
  }
  EXPECT_EQ(ScanCapture::CpuImageAdjustedWidth(900.0f, 640, 480), 675.0f);
}

TEST(DelayedMeshProviderTest, CeilingEstimate) {
  constexpr float kMax = std::numeric_limits<float>::max();
  const struct {
    const char* name;
    std::map<float, int32_t> heights;
    int32_t count;
    float current, want;
  } table[] = {
      {"worked example", {{2.50f, 5}, {2.48f, 10}, {2.46f, 8}}, 300, kMax, 2.46f},
      {"budget exactly used", {{2.50f, 5}, {2.48f, 15}, {2.46f, 8}}, 300, kMax, 2.48f},
      {"heights run out", {{2.50f, 5}, {2.48f, 10}}, 300, 2.2f, 2.2f},
      {"fewer than 15 points", {{1.0f, 14}}, 14, kMax, kMax},
      {"no heights", {}, 300, 1.5f, 1.5f},
  };
  for (const auto& r : table)
    EXPECT_EQ(CeilingHistogram::EstimateCeilingHeight(r.heights, r.count, r.current), r.want)
        << r.name;
}

// A cut below where the phone itself was held is no ceiling: the cut stays as it was, and the
// next scan judges by its own camera alone.
TEST(DelayedMeshProviderTest, CeilingCutBelowTheCameraIsNotTaken) {
  Rig rig;
  FloorData floor;
  floor.UniqueGuid = "floor-a";
  HomeFileManager::SaveFloorData(rig.data.Str(), floor);
  engine::LogCapture log;
  const struct {
    float cameraY, want;
  } table[] = {{1.5f, std::numeric_limits<float>::max()}, {0.5f, 0.92f}};
  float previous = std::numeric_limits<float>::max();
  for (const auto& r : table) {
    PointsManager::Instance().RemoveAllPoints();
    for (int i = 0; i < 300; ++i)
      PointsManager::Instance().LoadNewMeshPoint({static_cast<float>(i) / 50.0f, 0.0f, 0.0f},
                                                 {1, 2, 3, 255}, false);
    rig.provider->finalPhase().SetMaxAcceptablePointHeight(previous);
    rig.provider->StartScanning("floor-a");
    test::TestCamera camera;
    camera.position = {0.0f, r.cameraY, 0.0f};
    CapturedFrame frame;
    frame.cameraPosition = camera.position;
    frame.cameraForward = camera.forward();
    frame.world2Screen = camera.world2Screen();
    rig.provider->capture().ProcessImages(frame);
    rig.provider->WaitForScanWorker();
    rig.provider->StopScanning();
    rig.provider->ceiling().Add(0.94f);
    for (int i = 0; i < 25; ++i) rig.provider->ceiling().Add(0.92f);
    rig.provider->ProcessMeshAfterCollection();
    rig.TickWhile([&] { return rig.provider->IsProcessingMeshes(); });
    rig.provider->WaitForSave();
    EXPECT_EQ(rig.provider->finalPhase().maxAcceptablePointHeight(), r.want) << r.cameraY;
    EXPECT_EQ(log.Contains("lies below the camera's highest position"), r.cameraY > 0.92f)
        << r.cameraY;
    log.Clear();
    previous = rig.provider->finalPhase().maxAcceptablePointHeight();
  }
}

TEST(DelayedMeshProviderTest, TriangleFill) {
  const auto cellsOf = [](const std::vector<Vector3>& fill) {
    std::set<std::pair<int, int>> cells;
    for (const Vector3& p : fill) {
      EXPECT_EQ(p.y, 0.0f);
      cells.insert(
          {static_cast<int>(std::lround(p.x * 50)), static_cast<int>(std::lround(p.z * 50))});
    }
    return cells;
  };
  std::vector<Vector3> fill;
  // Every cell of the triangle, its first-to-third edge and its third corner included.
  ScanFinalPhase::IncreaseDensity({0, 0, 0}, {0.1f, 0, 0}, {0, 0, 0.1f}, fill);
  std::set<std::pair<int, int>> want;
  for (int x = 0; x <= 5; ++x)
    for (int z = 0; x + z <= 5; ++z) want.insert({x, z});
  EXPECT_EQ(cellsOf(fill), want);

  // First and third corners within a step: still its edges.
  fill.clear();
  ScanFinalPhase::IncreaseDensity({0.3f, 0, 0}, {0.5f, 0, 0}, {0.3f, 0, 0.02f}, fill);
  want.clear();
  for (int x = 15; x <= 25; ++x) want.insert({x, 0});
  want.insert({15, 1});
  const auto thin = cellsOf(fill);
  EXPECT_TRUE(std::includes(thin.begin(), thin.end(), want.begin(), want.end()));

  // A surface of triangles a few centimetres across, corners snapped as the final phase snaps
  // them and given in every order: no cell of it is left empty (the sweep alone left 10-32 % of the
  // cells).
  for (const float edge : {0.03f, 0.05f, 0.08f}) {
    const int n = static_cast<int>(std::lround(0.6f / edge));
    const auto corner = [&](int i, int k) {
      return MeshPoint::SnapToGrid(Vector3{0.013f + i * edge, 0.0f, 0.007f + k * edge});
    };
    fill.clear();
    int order = 0;
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) {
        const Vector3 q[4] = {corner(i, k), corner(i + 1, k), corner(i + 1, k + 1),
                              corner(i, k + 1)};
        for (const auto& t : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
          const int r = order++ % 3;
          ScanFinalPhase::IncreaseDensity(q[t[r]], q[t[(r + 1) % 3]], q[t[(r + 2) % 3]], fill);
        }
      }
    const auto cells = cellsOf(fill);
    const auto lo = cellsOf({corner(0, 0)}).begin()->first;
    const auto hiX = cellsOf({corner(n, n)}).begin()->first;
    const auto hiZ = cellsOf({corner(n, n)}).begin()->second;
    const int loZ = cellsOf({corner(0, 0)}).begin()->second;
    int missing = 0;
    for (int x = lo; x <= hiX; ++x)
      for (int z = loZ; z <= hiZ; ++z) missing += !cells.contains({x, z});
    EXPECT_EQ(missing, 0) << "triangles of " << edge << " m";
  }
}

TEST(DelayedMeshProviderTest, BuffersRollOverAtCapacityForEachKind) {
  Rig rig(false, /*maxPoints=*/2);
  rig.provider->StartScanning("floor-a");
  PointsManager& pm = PointsManager::Instance();
  std::vector<MeshPoint*> regular, density;
  for (int i = 0; i < 5; ++i) {
    regular.push_back(&pm.LoadNewMeshPoint({0.02f * i, 0, 0}, {1, 2, 3, 255}, false));
    density.push_back(&pm.LoadNewMeshPoint({0.02f * i, 0.5f, 0}, {4, 5, 6, 255}, true));
  }
  rig.Tick();
  ASSERT_EQ(rig.provider->renderFeed().pointClouds().size(), 3u);
  ASSERT_EQ(rig.provider->renderFeed().densePointClouds().size(), 3u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(regular[i]->PointCloud, rig.provider->renderFeed().pointClouds()[i / 2]);
    EXPECT_EQ(regular[i]->VertexIndex, static_cast<int>(i % 2));
    EXPECT_EQ(density[i]->PointCloud, rig.provider->renderFeed().densePointClouds()[i / 2]);
  }
  EXPECT_EQ(rig.provider->renderFeed().pointClouds()[0]->node().parent(),
            rig.provider->renderFeed().currentPointCloudRoot());
  EXPECT_EQ(rig.provider->renderFeed().densePointClouds()[0]->node().parent()->name(),
            "Point Cloud Dense");
  EXPECT_EQ(rig.provider->renderFeed().densePointClouds()[0]->node().name(), "Dense Point Cloud");

  // A point removed before it was ever drawn is dropped from the queue; a drawn one is blanked.
  MeshPoint& late = pm.LoadNewMeshPoint({1, 1, 1}, {9, 9, 9, 255}, false);
  pm.RemovePoint({1, 1, 1});
  pm.NewMeshPointsToRender().Clear();
  pm.RemovePoint(regular[0]->VertexValue.position);
  rig.Tick();
  EXPECT_EQ(late.PointCloud, nullptr);
  EXPECT_TRUE(pm.MeshPointsToRemove().IsEmpty());
  EXPECT_EQ(rig.provider->renderFeed().pointClouds()[0]->Vertices()[0].color.a, 0);
  EXPECT_EQ(rig.provider->renderFeed().pointClouds()[2]->Count, 1);
}

TEST(DelayedMeshProviderTest, ResetExistingMeshBothWays) {
  Rig rig;
  rig.provider->StartScanning("floor-a");
  PointsManager::Instance().LoadNewMeshPoint({0, 0, 0}, {1, 2, 3, 255}, false);
  rig.Tick();
  engine::SceneNode* floor = rig.floors->GetChild(0);
  engine::SceneNode* oldRoot = rig.provider->renderFeed().currentPointCloudRoot();

  rig.provider->ResetExistingMesh(false);
  rig.Tick();
  ASSERT_EQ(rig.floors->childCount(), 1);
  EXPECT_EQ(rig.floors->GetChild(0), floor);
  ASSERT_EQ(floor->childCount(), 2);
  EXPECT_NE(rig.provider->renderFeed().currentPointCloudRoot(), oldRoot);
  EXPECT_EQ(floor->GetChild(0)->name(), "Point Cloud");
  EXPECT_EQ(floor->GetChild(0)->childCount(), 0);
  EXPECT_EQ(floor->GetChild(1)->name(), "Point Cloud Dense");
  EXPECT_TRUE(rig.provider->renderFeed().pointClouds().empty());
  EXPECT_TRUE(PointsManager::Instance().IsEmpty());
  EXPECT_TRUE(rig.provider->floorStore().shouldStopActiveLoading());

  rig.provider->StartScanning("floor-b");
  rig.provider->ResetExistingMesh(true);
  rig.Tick();
  EXPECT_EQ(rig.floors->childCount(), 0);
  EXPECT_EQ(rig.provider->renderFeed().pointsSize(), PointsSize::Small);
}

// A removed AR mesh takes its points with it: its raw vertices are snapped to the grid first,
// since a point's key is its snapped position.
TEST(DelayedMeshProviderTest, RemovedMeshDeactivatesItsSnappedPoints) {
  Rig rig;
  PointsManager& pm = PointsManager::Instance();
  MeshPoint& a =
      pm.LoadNewMeshPoint(MeshPoint::SnapToGrid({0.013f, 1.007f, 2.0f}), {1, 2, 3, 255}, false);
  MeshPoint& b = pm.LoadNewMeshPoint({0.5f, 0.5f, 0.5f}, {1, 2, 3, 255}, false);
  engine::ArMesh removed;
  removed.name = "gone";
  removed.vertices = {{0.013f, 1.007f, 2.0f}, {0.0101f, 1.0099f, 2.0049f}, {9.0f, 9.0f, 9.0f}};
  engine::ArMeshesChangedEventArgs e;
  e.removed.push_back(&removed);
  rig.provider->capture().ArMeshManager_meshesChanged(e);
  EXPECT_FALSE(a.IsActive);
  EXPECT_TRUE(b.IsActive);
  EXPECT_EQ(pm.NumberOfRegularPoints(), 1);
}

TEST(DelayedMeshProviderTest, ProgressIsTheShareOfSavedFramesReprocessed) {
  Rig rig;
  EXPECT_EQ(rig.provider->PercentageOfProcessingLoaded(), 0.0f);
  rig.provider->finalPhase().SetFramesForProgress(4, 2);
  EXPECT_EQ(rig.provider->PercentageOfProcessingLoaded(), 0.5f);
}

// With the simulated phone: frames are captured only while scanning, a frame that arrives while
// the worker is busy is dropped before any image is acquired, every image is released once, and
// frames that created no point are not saved.
TEST(DelayedMeshProviderTest, CaptureRulesWithTheSimulatedPhone) {
  Rig rig(true);
  rig.device->SetTrackingEnabled(true);
  rig.Tick(8);
  EXPECT_EQ(rig.provider->capture().stats().framesSeen, 0);
  EXPECT_EQ(rig.device->imagesAcquired(), 0);

  rig.provider->StartScanning("floor-a");
  // Before the first mesh event (after half a second) no frame can create a point.
  rig.Tick(5);
  rig.provider->WaitForScanWorker();
  EXPECT_GT(rig.provider->capture().stats().framesCaptured, 0);
  EXPECT_EQ(rig.provider->capture().worker().savedFrames(), 0);

  // Ticks that do not wait for the worker: some frames must be dropped.
  rig.Tick(150);
  rig.provider->StopScanning();
  rig.provider->WaitForScanWorker();
  const auto stats = rig.provider->capture().stats();
  EXPECT_GT(stats.framesDropped, 0);
  EXPECT_EQ(stats.framesCaptured + stats.framesDropped, stats.framesSeen);
  EXPECT_EQ(rig.device->imagesAcquired(), 2 * stats.framesCaptured);
  EXPECT_EQ(rig.device->imagesReleased(), rig.device->imagesAcquired());
  EXPECT_EQ(engine::ArCpuImage::Violations(), 0);
  EXPECT_GT(rig.provider->capture().worker().savedFrames(), 0);
  EXPECT_GT(PointsManager::Instance().Count(), 0);
  EXPECT_FALSE(rig.provider->ceiling().Heights().empty());
  for (int i = 0; i < rig.provider->capture().worker().savedFrames(); ++i)
    EXPECT_TRUE(fs::exists(FramesFileManager::FramePath(i, rig.cache.Str()))) << i;

  rig.Tick(20);
  EXPECT_EQ(rig.provider->capture().stats().framesSeen, stats.framesSeen);
}

// One frame against one mesh: a constant-depth camera image at the origin looking along +z.
struct MeshFrame {
  test::TestCamera camera;
  std::vector<float> depth = std::vector<float>(256 * 192, 2.0f);
  std::vector<uint8_t> image = std::vector<uint8_t>(480 * 360 * 3, 120);
  void Process(DelayedMeshProvider& p, const MeshDescription& m) {
    p.finalPhase().ProcessMeshDescription(m, camera.world2Screen(), camera.position,
                                          camera.forward(), image, {480, 360}, depth, {256, 192},
                                          675.0f);
  }
};

TEST(DelayedMeshProviderTest, CeilingFacesAboveTheCameraAreLeftOut) {
  Rig rig;
  MeshFrame f;
  const struct {
    const char* name;
    Vector3 a, b, c;
    bool kept;
  } table[] = {
      {"flat above", {-0.1f, 0.3f, 1.9f}, {0.1f, 0.3f, 1.9f}, {-0.1f, 0.3f, 2.1f}, false},
      {"flat, one corner below",
       {-0.1f, 0.3f, 1.9f},
       {0.1f, -0.1f, 1.9f},
       {-0.1f, 0.3f, 2.1f},
       true},
      {"wall above", {-0.1f, 0.3f, 2.0f}, {0.1f, 0.3f, 2.0f}, {-0.1f, 0.5f, 2.0f}, true},
      {"flat below", {-0.1f, -0.3f, 1.9f}, {0.1f, -0.3f, 1.9f}, {-0.1f, -0.3f, 2.1f}, true},
  };
  for (const auto& r : table) {
    PointsManager::Instance().RemoveAllPoints();
    f.Process(*rig.provider, {"m", {r.a, r.b, r.c}, {0, 1, 2}});
    EXPECT_EQ(PointsManager::Instance().Count() > 0, r.kept) << r.name;
  }
  // Above the ceiling cut nothing is created.
  PointsManager::Instance().RemoveAllPoints();
  rig.provider->finalPhase().SetMaxAcceptablePointHeight(0.2f);
  f.Process(*rig.provider, {"m", {table[2].a, table[2].b, table[2].c}, {0, 1, 2}});
  EXPECT_EQ(PointsManager::Instance().Count(), 0);
}

// The final phase over saved frames: rays find the AR mesh, a mesh hit by several rays of one
// frame is processed once, and the floor is saved at the end.
TEST(DelayedMeshProviderTest, FinalPhaseProcessesEachMeshOncePerFrame) {
  Rig rig;
  FloorData floor;
  floor.UniqueGuid = "floor-a";
  HomeFileManager::SaveFloorData(rig.data.Str(), floor);
  // A wall 2 m ahead as an AR mesh collider.
  engine::SceneNode* wall = rig.scene.CreateNode("mesh-7");
  wall->SetLayer(engine::layers::ArMesh);
  wall->AddComponent<engine::MeshCollider>()->SetMesh(
      {{-0.5f, -0.5f, 2.0f}, {0.5f, -0.5f, 2.0f}, {-0.5f, 0.5f, 2.0f}, {0.5f, 0.5f, 2.0f}},
      {0, 1, 2, 2, 1, 3});
  MeshFrame f;
  FrameDescription d;
  d.CpuImageBuffer = f.image;
  d.CpuImageSizeX = 480;
  d.CpuImageSizeY = 360;
  d.DepthImageInMeters = f.depth;
  d.DepthImageSizeX = 256;
  d.DepthImageSizeY = 192;
  d.CpuImageAdjustedWidth = 675.0f;
  d.World2Screen = Matrix4Serializer(f.camera.world2Screen());
  d.CameraTransformForward = Vector3Serializer(f.camera.forward());
  d.CameraTransformPosition = Vector3Serializer(f.camera.position);
  d.AddedPoints = {{0, 0, 2}, {0.1f, 0.1f, 2}, {-0.1f, 0, 2}, {0, 0, 9}};
  FramesFileManager::Save(d, 0, rig.cache.Str());
  FramesFileManager::Save(d, 1, rig.cache.Str());
  rig.provider->StartScanning("floor-a");
  rig.provider->StopScanning();
  rig.provider->capture().worker().SetSavedFrames(3);  // frame 2 is missing
  rig.provider->ProcessMeshAfterCollection();
  rig.TickWhile([&] { return rig.provider->IsProcessingMeshes(); });
  rig.provider->WaitForSave();
  EXPECT_EQ(rig.provider->PercentageOfProcessingLoaded(), 1.0f);
  EXPECT_EQ(rig.provider->renderFeed().pointsSize(), PointsSize::Normal);
  PointsManager& pm = PointsManager::Instance();
  ASSERT_GT(pm.NumberOfDensityPoints(), 0);
  ASSERT_GT(pm.NumberOfRegularPoints(), 0);
  // Two frames, each processing the wall once: a fill point is observed once per frame.
  int maxObservations = 0;
  {
    auto lock = pm.Lock();
    for (const MeshPoint& p : pm.AllMeshPointsForSaving())
      if (p.IsDensityPoint) maxObservations = std::max(maxObservations, p.Observations);
  }
  EXPECT_EQ(maxObservations, 2);
  // The frames stay until the floor is saved, then go on the frame thread.
  engine::MainThreadQueue::Drain();
  EXPECT_FALSE(fs::exists(FramesFileManager::FramePath(0, rig.cache.Str())));
  EXPECT_FALSE(fs::exists(UnfinishedScan::PathIn(rig.cache.Str())));
  const auto saved = HomeFileManager::LoadFloorData(rig.data.Str(), "floor-a");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->NumberOfRegularPoints, pm.NumberOfRegularPoints());
  EXPECT_EQ(saved->NumberOfDensityPoints, pm.NumberOfDensityPoints());
}

// Save and load of the floor "floor-a"; the loader's seam reports a bad floor.
struct SavedFloor : Rig {
  std::string recovered;
  std::set<std::tuple<float, float, float, int, int, int, bool>> points;
  SavedFloor() {
    FloorData floor;
    floor.UniqueGuid = "floor-a";
    HomeFileManager::SaveFloorData(data.Str(), floor);
    provider->SetRecoverAfterBadScan([this] { recovered = "yes"; });
  }
  void Fill(int regular, int density) {
    PointsManager& pm = PointsManager::Instance();
    for (int i = 0; i < regular + density; ++i) {
      const Vector3 p(static_cast<float>(i % 100 - 50) / 50.0f,
                      static_cast<float>(i / 100 % 100) / 50.0f,
                      static_cast<float>(-(i / 10000)) / 50.0f);
      const engine::Color32 c(static_cast<uint8_t>(i), static_cast<uint8_t>(i / 7), 200, 255);
      pm.LoadNewMeshPoint(p, c, i >= regular);
      points.insert({p.x + 0.0f, p.y + 0.0f, p.z + 0.0f, c.r, c.g, c.b, i >= regular});
    }
  }
  std::set<std::tuple<float, float, float, int, int, int, bool>> Loaded() {
    std::set<std::tuple<float, float, float, int, int, int, bool>> out;
    PointsManager& pm = PointsManager::Instance();
    auto lock = pm.Lock();
    for (const MeshPoint& p : pm.AllMeshPointsForSaving()) {
      const auto& v = p.VertexValue;
      out.insert({v.position.x + 0.0f, v.position.y + 0.0f, v.position.z + 0.0f, v.color.r,
                  v.color.g, v.color.b, p.IsDensityPoint});
    }
    return out;
  }
  void Load() {
    provider->StartTask(provider->LoadMesh("floor-a"));
    TickWhile([&] { return provider->IsLoading(); });
  }
};

TEST(DelayedMeshProviderLoadTest, RoundTripUnderBothSeparators) {
  for (const char writeSep : {',', '.'}) {
    SavedFloor rig;
    rig.Fill(3000, 1200);
    PointFile::SetCurrentDecimalSeparator(writeSep);
    rig.provider->SaveMeshToLocalDisk("floor-a");
    rig.provider->WaitForSave();
    PointFile::SetCurrentDecimalSeparator(writeSep == ',' ? '.' : ',');
    engine::LogCapture log;
    rig.Load();
    PointFile::SetCurrentDecimalSeparator('.');
    EXPECT_EQ(log.Count(LogType::Error), 0);
    EXPECT_EQ(rig.Loaded(), rig.points);
    EXPECT_EQ(PointsManager::Instance().NumberOfRegularPoints(), 3000);
    EXPECT_EQ(PointsManager::Instance().NumberOfDensityPoints(), 1200);
    EXPECT_EQ(rig.provider->floorStore().PercentageOfRegularPointsLoaded(), 1.0f);
    EXPECT_EQ(rig.provider->PercentageOfDensityPointsLoaded(), 1.0f);
    EXPECT_EQ(rig.provider->renderFeed().pointsSize(), PointsSize::Normal);
    EXPECT_TRUE(rig.provider->renderFeed().currentDensePointCloudRoot()->activeSelf());
    EXPECT_EQ(rig.provider->session().floorGuid(), "floor-a");
    // Drawn: every point ended up in a buffer of its kind.
    int drawn = 0;
    for (auto* b : rig.provider->renderFeed().pointClouds()) drawn += b->Count;
    for (auto* b : rig.provider->renderFeed().densePointClouds()) drawn += b->Count;
    EXPECT_EQ(drawn, 4200);
  }
}

TEST(DelayedMeshProviderLoadTest, DensityFileSkippedAfterTenSeconds) {
  for (const double seconds : {9.9, 10.0}) {
    SavedFloor rig;
    rig.Fill(10, 5);
    rig.provider->SaveMeshToLocalDisk("floor-a");
    rig.provider->WaitForSave();
    PointsManager::Instance().RemoveAllPoints();
    rig.provider->StartTask(rig.provider->LoadMesh("floor-a"));
    rig.Tick();  // the floor record is read and the regular file loaded in this frame
    ASSERT_EQ(PointsManager::Instance().NumberOfRegularPoints(), 10);
    engine::Time::Advance(seconds);
    rig.TickWhile([&] { return rig.provider->IsLoading(); });
    const bool density = seconds < 10.0;
    EXPECT_EQ(PointsManager::Instance().NumberOfDensityPoints(), density ? 5 : 0) << seconds;
    EXPECT_EQ(rig.provider->renderFeed().pointsSize(),
              density ? PointsSize::Normal : PointsSize::Big);
    EXPECT_EQ(rig.provider->renderFeed().currentDensePointCloudRoot()->activeSelf(), density);
  }
}

// The error names the first bad line whichever kind it is: a run's repeats are found after its
// lines are read, so a repeat before a malformed line must still be the one named.
TEST(DelayedMeshProviderLoadTest, DamagedLinesAreSkippedAndCounted) {
  const struct {
    const char* appended;
    const char* first;
  } table[] = {
      {"1.00 2.00 oops 1 2 3\n-1.00 0.00 0.00 9 9 9\n0.02 abc\n2.00 2.00 2.00 7 7 7\n", "line 5"},
      {"-1.00 0.00 0.00 9 9 9\n1.00 2.00 oops 1 2 3\n0.02 abc\n2.00 2.00 2.00 7 7 7\n",
       "first: line 5: the position is already present"},
  };
  for (const auto& row : table) {
    SavedFloor rig;
    rig.Fill(4, 2);
    rig.provider->SaveMeshToLocalDisk("floor-a");
    rig.provider->WaitForSave();
    const fs::path regular = rig.data.Path() / "HomeData" / "MeshPointsfloor-a";
    {
      std::ofstream out(regular, std::ios::app);
      out << row.appended;
    }
    engine::LogCapture log;
    rig.Load();
    // The duplicate (-1, 0, 0) and two malformed lines go; the rest of the file and the density
    // file still load, and the load finishes as usual.
    EXPECT_EQ(PointsManager::Instance().NumberOfRegularPoints(), 5) << row.first;
    EXPECT_EQ(PointsManager::Instance().NumberOfDensityPoints(), 2);
    EXPECT_EQ(rig.provider->floorStore().skippedPointLines(), 3);
    EXPECT_EQ(log.Count(LogType::Error, "skipped 3 lines of MeshPointsfloor-a"), 1);
    EXPECT_EQ(log.Count(LogType::Error, row.first), 1);
    EXPECT_EQ(rig.provider->renderFeed().pointsSize(), PointsSize::Normal);
  }
}

// A load reads the floor it is given, whichever floor the app calls current, and draws it under
// that floor's node.
TEST(DelayedMeshProviderLoadTest, LoadsTheFloorItIsGiven) {
  SavedFloor rig;
  FloorData other;
  other.UniqueGuid = "floor-b";
  HomeFileManager::SaveFloorData(rig.data.Str(), other);
  rig.Fill(10, 5);
  rig.provider->SaveMeshToLocalDisk("floor-a");
  rig.provider->WaitForSave();
  PointsManager::Instance().RemoveAllPoints();
  for (int i = 0; i < 7; ++i)
    PointsManager::Instance().LoadNewMeshPoint({0.02f * static_cast<float>(i), 3.0f, 0.0f},
                                               {1, 2, 3, 255}, i >= 4);
  rig.provider->SaveMeshToLocalDisk("floor-b");
  rig.provider->WaitForSave();
  const struct {
    const char* floor;
    int regular, density;
  } table[] = {{"floor-b", 4, 3}, {"floor-a", 10, 5}};
  for (const auto& r : table) {
    rig.provider->StartTask(rig.provider->LoadMesh(r.floor));
    rig.TickWhile([&] { return rig.provider->IsLoading(); });
    EXPECT_EQ(rig.provider->session().floorGuid(), r.floor);
    EXPECT_EQ(PointsManager::Instance().NumberOfRegularPoints(), r.regular) << r.floor;
    EXPECT_EQ(PointsManager::Instance().NumberOfDensityPoints(), r.density) << r.floor;
    ASSERT_EQ(rig.floors->childCount(), 1);
    EXPECT_EQ(rig.floors->GetChild(0)->name(), r.floor);
  }
  EXPECT_TRUE(rig.recovered.empty());
}

TEST(DelayedMeshProviderLoadTest, FloorWithoutPointsIsRecovered) {
  SavedFloor rig;  // the floor exists but was never saved with points
  engine::LogCapture log;
  rig.Load();
  EXPECT_EQ(log.Count(LogType::Error, "Trying to load a mesh that doesn't exist. Method: LoadMesh"),
            1);
  EXPECT_EQ(rig.recovered, "yes");
  EXPECT_TRUE(PointsManager::Instance().IsEmpty());
  EXPECT_EQ(rig.provider->floorStore().PercentageOfRegularPointsLoaded(), 0.0f);
}

}  // namespace
}  // namespace havrelo

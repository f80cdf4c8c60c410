#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "engine/ar/ArSessionComponent.h"
#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "sim/HomeGenerator.h"
#include "sim/SimArDevice.h"

#if defined(__SANITIZE_THREAD__)
#include <tbb/global_control.h>
// libtbb is not instrumented, so ThreadSanitizer cannot see its task hand-offs and would flag every
// parallel loop; under it the loops run on the calling thread and the rest is checked as usual.
static tbb::global_control gSerialUnderTsan(tbb::global_control::max_allowed_parallelism, 1);
// Its thread pool start-up still allocates and frees across its own threads.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libtbb.so.12\n"; }
#endif

namespace sim {
namespace {

class SimArDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Time::UseDrivenClock(true);
    engine::Time::Reset();
  }
  void TearDown() override { engine::Time::UseDrivenClock(false); }

  SimArDevice* MakeDevice(SimArDeviceSettings s = {}, HomePreset preset = HomePreset::Studio) {
    std::shared_ptr<Home> home = HomeGenerator::Generate(preset, 2);
    deviceNode = scene.CreateNode("AR Session");
    return deviceNode->AddComponent<SimArDevice>(home, s, scene.CreateNode("AR Camera"));
  }

  engine::Scene scene;
  engine::FrameLoop loop{scene};
  engine::SceneNode* deviceNode = nullptr;
};

TEST_F(SimArDeviceTest, FramesAndMeshEventsComeSteadilyOnTheFrameThreadWhileTracking) {
  SimArDevice* dev = MakeDevice();
  const auto frameThread = std::this_thread::get_id();
  int frames = 0, meshEvents = 0, offThread = 0, withMatrix = 0;
  dev->AddFrameReceivedListener([&](const engine::ArCameraFrameEventArgs& e) {
    ++frames;
    withMatrix += e.projectionMatrix.has_value();
    offThread += std::this_thread::get_id() != frameThread;
  });
  dev->AddMeshesChangedListener([&](const engine::ArMeshesChangedEventArgs&) {
    ++meshEvents;
    offThread += std::this_thread::get_id() != frameThread;
  });
  // Tracking follows the session node, which starts inactive here.
  engine::SceneNode* sessionNode = scene.CreateNode("session");
  sessionNode->SetActive(false);
  sessionNode->AddComponent<engine::ArSessionComponent>(dev);
  loop.Run(60, 1.0 / 60.0);
  EXPECT_EQ(frames, 0);
  EXPECT_FALSE(dev->trackingEnabled());
  engine::ArCpuImage img;
  EXPECT_FALSE(dev->TryAcquireLatestCpuImage(img));

  sessionNode->SetActive(true);
  loop.Run(600, 1.0 / 60.0);  // 10 s at 60 frame-loop ticks per second
  EXPECT_NEAR(frames, 300, 2);
  EXPECT_EQ(withMatrix, frames);
  EXPECT_GE(meshEvents, 10);
  EXPECT_LE(meshEvents, 21);
  EXPECT_EQ(offThread, 0);
  // The scene camera follows the device while tracking.
  EXPECT_EQ(scene.Find("AR Camera")->position(), dev->pose().position);

  // A slow loop drops camera frames rather than bursting them.
  frames = 0;
  loop.Run(10, 0.2);
  EXPECT_EQ(frames, 10);

  sessionNode->SetActive(false);
  frames = 0;
  loop.Run(30, 1.0 / 30.0);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(dev->meshingSubsystems().size(), 1u);
}

TEST_F(SimArDeviceTest, EveryImageIsReleasedOnceAcrossSkippedAndConvertedFrames) {
  engine::LogCapture log;
  SimArDevice* dev = MakeDevice();
  const int before = engine::ArCpuImage::Violations();
  int converted = 0, skipped = 0;
  dev->AddFrameReceivedListener([&](const engine::ArCameraFrameEventArgs&) {
    engine::ArCpuImage cam, depth;
    const bool gotCam = dev->TryAcquireLatestCpuImage(cam);
    const bool gotDepth = gotCam && dev->TryAcquireEnvironmentDepthCpuImage(depth);
    // The scan's pattern: a busy worker skips the frame, but what was acquired is released.
    if (gotDepth && dev->framesRaised() % 3 == 0) {
      engine::ArConversionParams p{{0, 0, cam.width(), cam.height()},
                                   {48, 36},
                                   engine::ArImageFormat::RGB24,
                                   engine::ArImageTransformation::MirrorY};
      std::vector<uint8_t> buf(static_cast<size_t>(cam.GetConvertedDataSize(p)));
      cam.Convert(p, buf);
      ++converted;
    } else {
      ++skipped;
    }
    cam.Dispose();
    depth.Dispose();
  });
  dev->SetTrackingEnabled(true);
  loop.Run(90, 1.0 / 30.0);
  EXPECT_GT(converted, 20);
  EXPECT_GT(skipped, 40);
  EXPECT_EQ(dev->liveImages(), 0);
  EXPECT_EQ(dev->imagesAcquired(), dev->imagesReleased());
  EXPECT_EQ(engine::ArCpuImage::Violations(), before);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0);

  // Misuse is reported: a second release, an image dropped without release.
  {
    engine::ArCpuImage img;
    ASSERT_TRUE(dev->TryAcquireLatestCpuImage(img));
    img.Dispose();
    img.Dispose();
    engine::ArCpuImage leaked;
    ASSERT_TRUE(dev->TryAcquireLatestCpuImage(leaked));
  }
  EXPECT_EQ(engine::ArCpuImage::Violations(), before + 2);
#ifndef NDEBUG
  EXPECT_EQ(log.Count(engine::LogType::Error, "released twice"), 1);
  EXPECT_EQ(log.Count(engine::LogType::Error, "never released"), 1);
#endif
  EXPECT_EQ(dev->liveImages(), 0);  // the dropped image was still given back

  // Acquisition belongs to the frame thread; elsewhere it fails with an explanation.
  bool gotOff = true;
  std::thread([&] {
    engine::ArCpuImage img;
    gotOff = dev->TryAcquireLatestCpuImage(img);
  }).join();
  EXPECT_FALSE(gotOff);
  EXPECT_EQ(log.Count(engine::LogType::Error, "off the frame thread"), 1);

  // Holding on to images exhausts the device, as on a phone.
  std::vector<engine::ArCpuImage> held(8);
  for (auto& h : held) ASSERT_TRUE(dev->TryAcquireLatestCpuImage(h));
  engine::ArCpuImage extra;
  EXPECT_FALSE(dev->TryAcquireLatestCpuImage(extra));
  for (auto& h : held) h.Dispose();
}

TEST_F(SimArDeviceTest, MeshesGrowWithUniqueNamesAndCollidersOnTheirOwnLayer) {
  SimArDeviceSettings s;
  s.meshing.vertexNoise = 0.0f;
  SimArDevice* dev = MakeDevice(s, HomePreset::TwoRoomApartment);
  std::set<std::string> live;
  int added = 0, updated = 0, bad = 0;
  dev->AddMeshesChangedListener([&](const engine::ArMeshesChangedEventArgs& e) {
    for (const engine::ArMesh* m : e.added) {
      ++added;
      bad += !live.insert(m->name).second;
      bad += m->vertices.empty() || m->triangles.size() % 3 != 0;
      bad += m->node == nullptr || m->node->name() != m->name ||
             m->node->layer() != engine::layers::ArMesh || m->collider == nullptr;
    }
    for (const engine::ArMesh* m : e.updated) {
      ++updated;
      bad += live.count(m->name) == 0;
    }
    for (const engine::ArMesh* m : e.removed) bad += live.erase(m->name) == 0;
  });
  dev->SetTrackingEnabled(true);
  loop.Run(30 * 40, 1.0 / 30.0);
  EXPECT_EQ(bad, 0);
  EXPECT_GT(added, 20);
  EXPECT_GT(updated, 5);
  EXPECT_EQ(live.size(), dev->meshes().size());

  // Vertices lie on the ground-truth surfaces (noise is off).
  int onSurface = 0, total = 0;
  for (const engine::ArMesh* m : dev->meshes())
    for (size_t i = 0; i < m->vertices.size(); i += 7) {
      const Vector3 v = m->vertices[i];
      ++total;
      for (const Vector3 d : {Vector3{0, 1, 0}, Vector3{1, 0, 0}, Vector3{0, 0, 1}}) {
        HomeHit hit;
        if (dev->home().Raycast(v - d * 0.01f, d, 0.02f, hit) ||
            dev->home().Raycast(v + d * 0.01f, -d, 0.02f, hit)) {
          ++onSurface;
          break;
        }
      }
    }
  EXPECT_GT(onSurface, total * 95 / 100);

  // The post-scan query (every layer but the touch-only one) meets AR meshes only, even through
  // a widget right in front of the camera; touch picking on that layer finds the widget.
  engine::SceneNode* widget = scene.CreateNode("widget");
  widget->SetLayer(engine::layers::TouchOnly);
  widget->SetPosition(dev->position() + dev->forward() * 0.5f);
  widget->AddComponent<engine::BoxCollider>(Vector3{0, 0, 0}, Vector3{0.3f, 0.3f, 0.3f});
  std::vector<engine::RaycastCommand> cmds;
  for (int i = -10; i <= 10; ++i)
    for (int j = -10; j <= 10; ++j) {
      engine::RaycastCommand c;
      c.from = dev->position();
      c.direction = (dev->forward() +
                     Vector3{0.03f * static_cast<float>(i), 0.03f * static_cast<float>(j), 0}) *
                    4.0f;
      c.layerMask = -5;
      cmds.push_back(c);
    }
  std::vector<engine::RaycastHit> hits(cmds.size());
  engine::Physics::RaycastBatch(cmds, hits);
  int meshHits = 0;
  for (const auto& h : hits) {
    if (h.collider == nullptr) continue;
    ++meshHits;
    auto* mc = dynamic_cast<engine::MeshCollider*>(h.collider);
    ASSERT_NE(mc, nullptr);
    EXPECT_TRUE(mc->hasMesh());
    EXPECT_EQ(h.node->layer(), engine::layers::ArMesh);
  }
  EXPECT_GT(meshHits, 0);
  engine::RaycastHit touch;
  ASSERT_TRUE(engine::Physics::Raycast(engine::Ray(dev->position(), dev->forward()), 100.0f,
                                       engine::layers::Mask(engine::layers::TouchOnly), touch));
  EXPECT_EQ(touch.node, widget);
}

TEST_F(SimArDeviceTest, RemovedMeshesComeBackUnderNewNames) {
  SimArDeviceSettings s;
  s.meshing.removalChance = 0.05f;
  SimArDevice* dev = MakeDevice(s);
  std::set<std::string> live, everAdded;
  int removed = 0, reused = 0;
  dev->AddMeshesChangedListener([&](const engine::ArMeshesChangedEventArgs& e) {
    for (const engine::ArMesh* m : e.removed) {
      ++removed;
      live.erase(m->name);
    }
    for (const engine::ArMesh* m : e.added) {
      reused += !everAdded.insert(m->name).second;
      live.insert(m->name);
    }
  });
  dev->SetTrackingEnabled(true);
  loop.Run(30 * 30, 1.0 / 30.0);
  EXPECT_GT(removed, 3);
  EXPECT_EQ(reused, 0);
  EXPECT_EQ(live.size(), dev->meshes().size());
  // Removed meshes' nodes are gone with them.
  int nodes = 0;
  for (const auto& ch : deviceNode->children()) nodes += ch->layer() == engine::layers::ArMesh;
  EXPECT_EQ(nodes, static_cast<int>(dev->meshes().size()));
}

}  // namespace
}  // namespace sim

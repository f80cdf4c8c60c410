// The scan worker, the frame thread and the saver sharing one manager, as during a scan.
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/TestCamera.h"
#include "scanning/ARDensePointCloud.h"
#include "scanning/PointsManager.h"

namespace havrelo {
namespace {

using engine::Vector3;

TEST(PointsManagerThreadsTest, WorkerFrameThreadAndSaverShareTheManager) {
  PointsManager pm;
  test::TestCamera camera;
  camera.position = {0.0f, 0.0f, 0.0f};
  std::vector<float> depth(256 * 192, 2.0f);
  std::vector<uint8_t> image(480 * 360 * 3, 90);

  // A wall 2 m ahead, as grid cells.
  std::vector<Vector3> wall;
  for (int y = -30; y < 30; ++y)
    for (int x = -30; x < 30; ++x)
      wall.push_back(MeshPoint::SnapToGrid({0.02f * x, 0.02f * y, 2.0f}));

  std::atomic<bool> stop{false};
  std::atomic<int> framesDone{0};

  std::thread worker([&] {
    std::mt19937 rng(1);
    for (int frame = 0; frame < 150; ++frame) {
      const PointsManager::CameraFrame f = camera.Frame(depth, image);
      // Half of the frames in one call per position, half in batches.
      const size_t first = rng() % (wall.size() / 2);
      std::span<const Vector3> part(wall.data() + first, wall.size() / 2);
      if (frame % 2 == 0) {
        for (const Vector3& p : part) pm.AddOrUpdatePoint(p, f, false);
      } else {
        pm.AddOrUpdatePoints(part, f, false);
      }
      framesDone.fetch_add(1);
    }
  });

  // A save every ten frames; the threads only wait on counters, never sleep.
  std::thread saver([&] {
    int lastSaved = -1;
    while (!stop.load()) {
      const int frames = framesDone.load();
      if (frames / 10 == lastSaved) {
        std::this_thread::yield();
        continue;
      }
      lastSaved = frames / 10;
      const PointsManager::SavingSnapshot s = pm.TakeSavingSnapshot();
      // Counted again when an observation revives a point, the counter is the active count.
      EXPECT_EQ(static_cast<int32_t>(s.RegularPoints.size()), s.NumberOfRegularPoints);
    }
  });

  // The frame thread: drain into buffers, remove and reactivate cells, cast rays, and reset once.
  std::vector<std::unique_ptr<ARDensePointCloud>> buffers;
  auto newBuffer = [&] {
    buffers.push_back(std::make_unique<ARDensePointCloud>());
    buffers.back()->Create(1500);
  };
  newBuffer();
  bool didReset = false;
  int tick = 0;
  int lastFrame = -1;
  while (framesDone.load() < 150 || !pm.NewMeshPointsToRender().IsEmpty() ||
         !pm.UpdatedMeshPointsToRender().IsEmpty() || !pm.MeshPointsToRemove().IsEmpty()) {
    // About one tick per scan frame, as a frame loop would run.
    if (framesDone.load() == lastFrame && framesDone.load() < 150) {
      std::this_thread::yield();
      continue;
    }
    lastFrame = framesDone.load();
    ++tick;
    pm.DrainQueue(pm.NewMeshPointsToRender(), 1000, [&](MeshPoint& p) {
      if (buffers.back()->isFull()) newBuffer();
      buffers.back()->AddPoint(p);
      p.PointCloud = buffers.back().get();
    });
    pm.DrainQueue(pm.UpdatedMeshPointsToRender(), 1000,
                  [&](MeshPoint& p) { p.PointCloud->UpdatePoint(p); });
    pm.DrainQueue(pm.MeshPointsToRemove(), 1000, [&](MeshPoint& p) {
      if (p.PointCloud != nullptr) p.PointCloud->RemovePoint(p);
    });
    const Vector3& cell = wall[static_cast<size_t>(tick * 37) % wall.size()];
    if (tick % 2 == 0)
      pm.RemovePoint(cell);
    else
      pm.ReactivatePoint(cell);
    Vector3 hit;
    pm.RayCastPer10Cm({0, 0, 0}, {0, 0, 20}, hit);
    if (!didReset && lastFrame > 70) {
      // As a reset of the floor does: points go, then their buffers.
      pm.RemoveAllPoints();
      buffers.clear();
      newBuffer();
      didReset = true;
    }
  }
  worker.join();
  stop.store(true);
  saver.join();

  EXPECT_TRUE(didReset);
  // Every point now in the map was drawn exactly once into the buffers made after the reset.
  int drawn = 0;
  for (const auto& b : buffers) drawn += b->Count;
  EXPECT_EQ(drawn, pm.Count());
  auto lock = pm.Lock();
  for (const MeshPoint& p : pm.AllMeshPointsForSaving()) ASSERT_NE(p.PointCloud, nullptr);
}

// A save's copy is taken in runs while the frame thread keeps changing the map (adding points,
// removing and bringing some back): every copy must still be one state of the map, its point
// lists matching its counts and holding the points of some moment, in creation order.
TEST(PointsManagerThreadsTest, SavingCopyIsOneStateWhileTheMapChanges) {
  PointsManager pm;
  constexpr int kBase = 100000;  // several runs of the copy
  auto position = [](int i) {
    return Vector3{static_cast<float>(i % 500) * 0.02f, static_cast<float>(i / 500 % 200) * 0.02f,
                   static_cast<float>(i / 100000) * 0.02f};
  };
  for (int i = 0; i < kBase; ++i)
    pm.LoadNewMeshPoint(position(i), {1, 2, 3, 255}, i % 4 == 0);
  std::atomic<bool> stop{false};
  std::thread frame([&] {
    for (int i = kBase; !stop.load(); ++i) {
      pm.LoadNewMeshPoint(position(i), {1, 2, 3, 255}, i % 4 == 0);
      pm.RemovePoint(position(i % kBase));
      pm.ReactivatePoint(position(i % kBase));
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  for (int round = 0; round < 6; ++round) {
    const PointsManager::SavingSnapshot s = pm.TakeSavingSnapshot();
    ASSERT_EQ(static_cast<int32_t>(s.RegularPoints.size()), s.NumberOfRegularPoints);
    ASSERT_EQ(static_cast<int32_t>(s.DensityPoints.size()), s.NumberOfDensityPoints);
    ASSERT_GE(s.RegularPoints.size() + s.DensityPoints.size(), static_cast<size_t>(kBase - 1));
    // Creation order within each kind: positions strictly follow their creation index.
    auto indexOf = [](const Vector3& p) {
      return static_cast<int>(std::lround(p.x / 0.02f)) +
             500 * static_cast<int>(std::lround(p.y / 0.02f)) +
             100000 * static_cast<int>(std::lround(p.z / 0.02f));
    };
    for (const auto* list : {&s.RegularPoints, &s.DensityPoints})
      for (size_t k = 1; k < list->size(); ++k)
        ASSERT_LT(indexOf((*list)[k - 1].position), indexOf((*list)[k].position));
  }
  stop = true;
  frame.join();
}

}  // namespace
}  // namespace havrelo

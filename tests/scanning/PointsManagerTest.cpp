#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/TestCamera.h"
#include "scanning/ARDensePointCloud.h"
#include "scanning/ColorsProvider.h"
#include "scanning/PointsManager.h"

namespace havrelo {
namespace {

using engine::Color32;
using engine::Vector2;
using engine::Vector3;

constexpr float kInf = std::numeric_limits<float>::infinity();

// One frame of a camera at the origin looking along +z: a uniform depth image and a camera image
// of one colour, at the sizes the scan uses.
class PointsManagerTest : public ::testing::Test {
 protected:
  PointsManagerTest() : depth(256 * 192, 3.0f), image(480 * 360 * 3) { Paint({10, 20, 30, 255}); }

  void Paint(Color32 c) {
    for (size_t i = 0; i < image.size(); i += 3) {
      image[i] = c.r;
      image[i + 1] = c.g;
      image[i + 2] = c.b;
    }
  }
  PointsManager::CameraFrame Frame() const { return camera.Frame(depth, image); }
  bool Observe(const Vector3& p, bool density = false) {
    const auto f = Frame();
    return pm.AddOrUpdatePoint(p, f.world2Screen, f.cameraPosition, f.cameraForward,
                               f.depthImageInMeters, f.depthImageSize, f.imageBuffer, f.imageSize,
                               density, f.screenWidth, f.imageAdjustedWidth);
  }
  static std::vector<MeshPoint*> Drain(MeshPointQueue& q) {
    std::vector<MeshPoint*> out;
    MeshPoint* p = nullptr;
    while (q.TryDequeue(p)) out.push_back(p);
    return out;
  }

  test::TestCamera camera;
  std::vector<float> depth;
  std::vector<uint8_t> image;
  PointsManager pm;
};

TEST_F(PointsManagerTest, DistanceAndDepthGates) {
  // A point 2^-5 m ahead with a depth sample exactly 0.2f further (both exact in float).
  const float nearZ = 0.03125f;
  const float exactFifth = nearZ + 0.2f;
  ASSERT_EQ(exactFifth - nearZ, 0.2f);
  const struct {
    float z;
    float depth;
    bool accepted;
  } table[] = {
      {5.0f, 4.8f, true},     // exactly 5 m is accepted
      {5.01f, 5.01f, false},  // too far, whatever the depth
      {std::nextafter(5.0f, 6.0f), 5.0f, false},
      {3.0f, 3.21f, false},  // 0.21 m off
      {3.0f, 2.79f, false},
      {nearZ, exactFifth, true},  // exactly 0.2 m off is accepted
      {nearZ, std::nextafter(exactFifth, 1.0f), false},
  };
  for (const auto& row : table) {
    std::fill(depth.begin(), depth.end(), row.depth);
    pm.RemoveAllPoints();
    EXPECT_EQ(Observe({0.0f, 0.0f, row.z}), row.accepted) << row.z << " vs depth " << row.depth;
    EXPECT_EQ(pm.IsEmpty(), !row.accepted);
    // The batch call decides alike, four positions at a time and one by one for the rest.
    for (size_t n : {4u, 5u}) {
      PointsManager batch;
      const std::vector<Vector3> same(n, Vector3{0.0f, 0.0f, row.z});
      EXPECT_EQ(batch.AddOrUpdatePoints(same, Frame(), false), row.accepted ? 1 : 0) << row.z;
      EXPECT_EQ(batch.UpdatedMeshPointsToRender().Count(), 0u);
      if (row.accepted) {
        EXPECT_EQ(batch.Find({0.0f, 0.0f, row.z})->Observations, static_cast<int>(n));
      }
    }
  }
  // Outside the view, behind the camera, or with a depth image too small for the index.
  std::fill(depth.begin(), depth.end(), 3.0f);
  pm.RemoveAllPoints();
  const std::vector<Vector3> refused = {{0.0f, 0.0f, -3.0f}, {10.0f, 0.0f, 3.0f}};
  EXPECT_FALSE(Observe(refused[0]));
  EXPECT_FALSE(Observe(refused[1]));
  const std::vector<Vector3> mixed = {refused[0], {0.0f, 0.0f, 3.0f}, refused[1], refused[0]};
  EXPECT_EQ(pm.AddOrUpdatePoints(mixed, Frame(), false), 1);
  EXPECT_EQ(pm.Count(), 1);
  pm.RemoveAllPoints();
  depth.resize(256 * 10);
  EXPECT_FALSE(Observe({0.0f, 0.0f, 3.0f}));
  EXPECT_EQ(pm.AddOrUpdatePoints(std::vector<Vector3>(4, {0.0f, 0.0f, 3.0f}), Frame(), false), 0);
  EXPECT_TRUE(pm.IsEmpty());
}

// The depth image holds depth along the optical axis: a position off the image centre is farther
// from the camera than its depth, by 1 / cos of the angle off axis, and must still match.
TEST_F(PointsManagerTest, DepthIsComparedAlongTheOpticalAxis) {
  const float deg = engine::kDeg2Rad;
  const struct {
    float horizontal, vertical;  // degrees off the image centre
    float z;                     // depth along the axis
    float depth;                 // the depth image's value
    bool accepted;
  } table[] = {
      {0, 0, 2.0f, 2.19f, true},  // at the centre range and depth are the same
      {0, 0, 2.0f, 2.21f, false},
      {0, 0, 2.0f, 1.81f, true},
      {20, 0, 2.0f, 2.0f, true},  // 0.13 m farther than its depth
      {0, 25, 2.0f, 2.0f, true},  // 0.21 m farther: past the tolerance as a range
      {20, 25, 2.0f, 2.19f, true},
      {20, 25, 2.0f, 2.21f, false},
      {20, 25, 2.0f, 1.81f, true},
      {20, 25, 2.0f, 1.79f, false},
      {20, 25, 3.5f, 3.5f, true},    // 0.57 m farther
      {20, 25, 3.5f, 4.16f, false},  // the depth image holding the range
      {20, 25, 4.0f, 4.0f, true},    // 4.65 m away: inside the 5 m filter
      {20, 25, 4.5f, 4.5f, false},   // 5.23 m away: outside, though its depth is 4.5 m
  };
  for (const auto& row : table) {
    const Vector3 p{row.z * std::tan(row.horizontal * deg), row.z * std::tan(row.vertical * deg),
                    row.z};
    std::fill(depth.begin(), depth.end(), row.depth);
    pm.RemoveAllPoints();
    EXPECT_EQ(Observe(p), row.accepted) << engine::ToString(p, 3) << " vs depth " << row.depth;
    for (size_t n : {4u, 5u}) {
      PointsManager batch;
      EXPECT_EQ(batch.AddOrUpdatePoints(std::vector<Vector3>(n, p), Frame(), false),
                row.accepted ? 1 : 0)
          << engine::ToString(p, 3);
    }
  }
}

TEST_F(PointsManagerTest, FirstObservationCreatesLaterOnesBlendAndRequeueOnlyDrawnPoints) {
  const Vector3 p(0.0f, 0.0f, 3.0f);
  EXPECT_TRUE(Observe(p));
  MeshPoint* point = pm.Find(p);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->Observations, 1);
  EXPECT_EQ(point->VertexValue.color, Color32(10, 20, 30, 255));
  EXPECT_EQ(Drain(pm.NewMeshPointsToRender()), std::vector<MeshPoint*>{point});
  EXPECT_EQ(pm.NumberOfRegularPoints(), 1);

  Paint({30, 40, 50, 255});
  EXPECT_FALSE(Observe(p, /*density=*/true));
  EXPECT_EQ(point->Observations, 2);
  EXPECT_EQ(point->VertexValue.color, Color32(20, 30, 40, 255));  // half way at the centre
  EXPECT_FALSE(point->IsDensityPoint);  // the kind of an existing point does not change
  EXPECT_TRUE(pm.UpdatedMeshPointsToRender().IsEmpty());
  EXPECT_EQ(pm.NumberOfRegularPoints(), 1);
  EXPECT_EQ(pm.NumberOfDensityPoints(), 0);

  ARDensePointCloud buffer;
  point->PointCloud = &buffer;
  EXPECT_FALSE(Observe(p));
  EXPECT_EQ(point->Observations, 3);
  EXPECT_EQ(Drain(pm.UpdatedMeshPointsToRender()), std::vector<MeshPoint*>{point});
  EXPECT_TRUE(pm.NewMeshPointsToRender().IsEmpty());

  // A pure red camera pixel is indistinguishable from a failed sample.
  Paint({255, 0, 0, 255});
  EXPECT_FALSE(Observe(p));
  EXPECT_EQ(point->Observations, 3);
}

TEST_F(PointsManagerTest, EdgeWeightedBlend) {
  const Color32 incoming(201, 0, 50, 255), existing(100, 100, 100, 255);
  const struct {
    Vector2 at;
    Color32 expected;
  } table[] = {
      {{0.5f, 0.5f}, {150, 50, 75, 255}},
      {{0.1f, 0.5f}, {125, 75, 87, 255}},   // weight 0.25
      {{0.5f, 0.1f}, {125, 75, 87, 255}},   // the same near the short edge
      {{0.05f, 0.1f}, {112, 87, 93, 255}},  // the smaller of both edge weights (0.125)
      {{0.5f, 0.9f}, {125, 74, 87, 255}},   // float arithmetic: t is a little above 0.25
      {{0.0f, 0.5f}, existing},
      {{-3.0f, 0.5f}, existing},  // weights are clamped to 0..1
  };
  for (const auto& row : table)
    EXPECT_EQ(PointsManager::AverageColor(incoming, existing, row.at), row.expected)
        << row.at.x << "," << row.at.y;
  // Every pair of channel values, each channel e + (v - e) t truncated, at weights 0.5, 0.25,
  // 0.125, one a little above 0.25, and 0.
  int failures = 0;
  for (int e = 0; e < 256 && failures < 5; ++e)
    for (int v = 0; v < 256 && failures < 5; ++v)
      for (const Vector2 at : {Vector2{0.5f, 0.5f}, Vector2{0.1f, 0.5f}, Vector2{0.05f, 0.1f},
                               Vector2{0.5f, 0.9f}, Vector2{0.0f, 0.5f}}) {
        float t = 0.5f;
        if (at.y < 0.2f) t = at.y / 0.2f * 0.5f;
        if (at.y > 0.8f) t = (1.0f - at.y) / 0.2f * 0.5f;
        if (at.x < 0.2f) t = std::min(t, at.x / 0.2f * 0.5f);
        const auto channel = [&](int from, int to) {
          const float f = static_cast<float>(from);
          return static_cast<uint8_t>(static_cast<int32_t>(f + (static_cast<float>(to) - f) * t));
        };
        const auto u8 = [](int i) { return static_cast<uint8_t>(i); };
        const Color32 got = PointsManager::AverageColor({u8(v), u8(255 - v), u8(e), u8(v)},
                                                        {u8(e), u8(v), u8(v), u8(255 - e)}, at);
        const Color32 want(channel(e, v), channel(v, 255 - v), channel(v, e), channel(255 - e, v));
        if (!(got == want)) {
          ++failures;
          ADD_FAILURE() << "e " << e << " v " << v << " at " << at.x << "," << at.y;
        }
      }
}

TEST_F(PointsManagerTest, ObservingAnInactivePointRevivesItAndCountsItAgain) {
  const Vector3 p(0.0f, 0.0f, 3.0f);
  ASSERT_TRUE(Observe(p));
  ASSERT_FALSE(Observe(p));
  MeshPoint* point = pm.Find(p);
  pm.RemovePoint(p);
  pm.RemovePoint(p);
  EXPECT_FALSE(point->IsActive);
  EXPECT_EQ(pm.NumberOfRegularPoints(), 0);  // lowered once
  EXPECT_EQ(Drain(pm.MeshPointsToRemove()), std::vector<MeshPoint*>{point});

  Paint({200, 100, 0, 255});
  EXPECT_FALSE(Observe(p));
  EXPECT_TRUE(point->IsActive);
  EXPECT_EQ(point->Observations, 1);
  EXPECT_EQ(point->VertexValue.color, Color32(200, 100, 0, 255));  // unblended
  EXPECT_EQ(pm.NumberOfRegularPoints(), 1);
  EXPECT_TRUE(pm.UpdatedMeshPointsToRender().IsEmpty());  // never drawn
}

TEST_F(PointsManagerTest, RemoveAndReactivateByExactKey) {
  const Vector3 p(0.02f, 1.0f, 0.04f);
  MeshPoint& point = pm.LoadNewMeshPoint(p, {1, 2, 3, 255}, true);
  EXPECT_EQ(pm.NumberOfDensityPoints(), 1);
  pm.ReactivatePoint(p);  // active already: nothing
  EXPECT_EQ(pm.NumberOfDensityPoints(), 1);
  pm.RemovePoint({0.0201f, 1.0f, 0.04f});  // not a stored key
  pm.RemovePoint({9.0f, 9.0f, 9.0f});
  EXPECT_TRUE(point.IsActive);
  EXPECT_TRUE(pm.MeshPointsToRemove().IsEmpty());

  pm.RemovePoint(p);
  EXPECT_EQ(pm.NumberOfDensityPoints(), 0);
  EXPECT_EQ(pm.MeshPointsToRemove().Count(), 1u);  // queued although never drawn
  pm.ReactivatePoint(p);
  EXPECT_TRUE(point.IsActive);
  EXPECT_EQ(pm.NumberOfDensityPoints(), 1);
  EXPECT_TRUE(pm.UpdatedMeshPointsToRender().IsEmpty());  // no buffer: nothing to redraw

  ARDensePointCloud buffer;
  point.PointCloud = &buffer;
  pm.RemovePoint(p);
  pm.ReactivatePoint(p);
  EXPECT_EQ(Drain(pm.UpdatedMeshPointsToRender()), std::vector<MeshPoint*>{&point});
}

TEST_F(PointsManagerTest, PlusAndMinusZeroAreOneKeyAndDuplicatesAreRefused) {
  MeshPoint& point = pm.LoadNewMeshPoint({-0.0f, 0.5f, -0.0f}, {1, 1, 1, 255}, false);
  EXPECT_EQ(pm.Find({0.0f, 0.5f, 0.0f}), &point);
  EXPECT_THROW(pm.LoadNewMeshPoint({0.0f, 0.5f, 0.0f}, {2, 2, 2, 255}, true),
               std::invalid_argument);
  // The refused load changed nothing.
  EXPECT_EQ(pm.Count(), 1);
  EXPECT_EQ(pm.NumberOfRegularPoints(), 1);
  EXPECT_EQ(pm.NumberOfDensityPoints(), 0);
  EXPECT_EQ(pm.NewMeshPointsToRender().Count(), 1u);
  EXPECT_EQ(point.VertexValue.color, Color32(1, 1, 1, 255));
  pm.RemovePoint({0.0f, 0.5f, 0.0f});
  EXPECT_FALSE(point.IsActive);
  // A NaN key is one key too, so a corrupt file cannot grow the map without bound.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  pm.LoadNewMeshPoint({nan, 0.0f, 0.0f}, {}, false);
  EXPECT_THROW(pm.LoadNewMeshPoint({nan, 0.0f, 0.0f}, {}, false), std::invalid_argument);
}

// A point file's run entered at once gives what entering its points one at a time gives: the
// same points in the same order, the same drawing queue and counts, and the repeats (within the
// run, of a point already there, +0 against -0, NaN, off-grid keys in the side table) refused.
TEST_F(PointsManagerTest, RunOfLoadedPointsMatchesOneAtATime) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<PointsManager::LoadedPoint> run;
  uint32_t state = 99;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (int i = 0; i < 3000; ++i) {
    const auto cell = static_cast<int>(next() % 1500);  // about half are repeats
    run.push_back({{static_cast<float>(cell % 40 - 20) * 0.02f, static_cast<float>(cell / 40) * 0.02f,
                    i % 7 == 0 ? 0.013f : 0.0f},
                   {static_cast<uint8_t>(i), 7, 9, 255}});
  }
  run.push_back({{-0.0f, 0.0f, -0.0f}, {}});
  run.push_back({{nan, 1.0f, 1.0f}, {}});
  run.push_back({{nan, 1.0f, 1.0f}, {}});
  run.push_back({{5.0f, 5.0f, 5.0f}, {}});  // already there before the run

  PointsManager single;
  single.LoadNewMeshPoint({5.0f, 5.0f, 5.0f}, {}, true);
  pm.LoadNewMeshPoint({5.0f, 5.0f, 5.0f}, {}, true);
  std::vector<size_t> refused;
  for (size_t i = 0; i < run.size(); ++i) {
    try {
      single.LoadNewMeshPoint(run[i].position, run[i].color, false);
    } catch (const std::invalid_argument&) {
      refused.push_back(i);
    }
  }
  std::vector<size_t> duplicates = {12345};  // appended to
  pm.LoadNewMeshPoints(run, false, duplicates);
  ASSERT_EQ(duplicates.front(), 12345u);
  duplicates.erase(duplicates.begin());
  EXPECT_EQ(duplicates, refused);
  EXPECT_GT(refused.size(), 1000u);
  ASSERT_EQ(pm.Count(), single.Count());
  EXPECT_EQ(pm.NumberOfRegularPoints(), single.NumberOfRegularPoints());
  EXPECT_EQ(pm.NumberOfDensityPoints(), 1);
  const auto batchQueue = Drain(pm.NewMeshPointsToRender());
  const auto singleQueue = Drain(single.NewMeshPointsToRender());
  ASSERT_EQ(batchQueue.size(), singleQueue.size());
  for (size_t i = 0; i < batchQueue.size(); ++i) {
    const auto& a = batchQueue[i]->VertexValue;
    const auto& b = singleQueue[i]->VertexValue;
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "queued point " << i;
    EXPECT_EQ(pm.Find(a.position), batchQueue[i]);
  }
}

TEST_F(PointsManagerTest, ExtremesAndBoundsOnlyGrowUntilReset) {
  EXPECT_EQ(pm.LowestPositionedPoint(), Vector3(kInf));
  EXPECT_EQ(pm.HeightsPositionedPoint(), Vector3(-kInf));
  EXPECT_EQ(pm.BoundsMin(), Vector3(3.4028235e38f));
  EXPECT_EQ(pm.BoundsMax(), Vector3(-3.4028235e38f));
  EXPECT_EQ(pm.Center(), Vector3(-kInf));
  EXPECT_TRUE(pm.IsEmpty());

  pm.LoadNewMeshPoint({1.0f, 0.5f, -2.0f}, {}, false);
  pm.LoadNewMeshPoint({-1.0f, 2.5f, 4.0f}, {}, true);
  pm.LoadNewMeshPoint({0.0f, -0.5f, 0.0f}, {}, false);
  pm.RemovePoint({0.0f, -0.5f, 0.0f});
  EXPECT_EQ(pm.LowestPositionedPoint(), Vector3(0.0f, -0.5f, 0.0f));
  EXPECT_EQ(pm.HeightsPositionedPoint(), Vector3(-1.0f, 2.5f, 4.0f));
  EXPECT_EQ(pm.BoundsMin(), Vector3(-1.0f, -0.5f, -2.0f));
  EXPECT_EQ(pm.BoundsMax(), Vector3(1.0f, 2.5f, 4.0f));
  EXPECT_EQ(pm.Center(), Vector3(0.0f, 1.0f, 1.0f));
  EXPECT_EQ(pm.NumberOfRegularPoints(), 1);
  EXPECT_EQ(pm.NumberOfDensityPoints(), 1);
  // A point level with the lowest one does not replace it (strictly lower only).
  pm.LoadNewMeshPoint({5.0f, -0.5f, 0.0f}, {}, false);
  EXPECT_EQ(pm.LowestPositionedPoint(), Vector3(0.0f, -0.5f, 0.0f));

  pm.SetBoundsMin({-10, -10, -10});
  pm.SetBoundsMax({10, 20, 30});
  pm.SetLowestPositionedPoint({0, -10, 0});
  pm.SetNumberOfRegularPoints(42);
  EXPECT_EQ(pm.Center(), Vector3(0, 5, 10));
  EXPECT_EQ(pm.LowestPositionedPoint(), Vector3(0, -10, 0));
  EXPECT_EQ(pm.NumberOfRegularPoints(), 42);
}

TEST_F(PointsManagerTest, RemoveAllPointsFreesPointsAndEmptiesTheQueues) {
  for (int i = 0; i < 100; ++i) pm.LoadNewMeshPoint({0.02f * i, 0.0f, 1.0f}, {}, i % 2 == 0);
  pm.RemovePoint({0.0f, 0.0f, 1.0f});
  ARDensePointCloud buffer;
  pm.Find({0.02f, 0.0f, 1.0f})->PointCloud = &buffer;
  pm.ReactivatePoint({0.0f, 0.0f, 1.0f});
  pm.RemovePoint({0.02f, 0.0f, 1.0f});
  pm.ReactivatePoint({0.02f, 0.0f, 1.0f});
  ASSERT_FALSE(pm.UpdatedMeshPointsToRender().IsEmpty());

  pm.RemoveAllPoints();
  EXPECT_TRUE(pm.IsEmpty());
  EXPECT_EQ(pm.Count(), 0);
  EXPECT_EQ(pm.Center(), Vector3(-kInf));
  EXPECT_EQ(pm.LowestPositionedPoint(), Vector3(kInf));
  EXPECT_EQ(pm.NumberOfRegularPoints(), 0);
  EXPECT_EQ(pm.NumberOfDensityPoints(), 0);
  EXPECT_TRUE(pm.NewMeshPointsToRender().IsEmpty());
  EXPECT_TRUE(pm.UpdatedMeshPointsToRender().IsEmpty());
  EXPECT_TRUE(pm.MeshPointsToRemove().IsEmpty());
  EXPECT_FALSE(pm.GetPointsAroundMe({0.0f, 0.0f, 1.0f}).has_value());
  Vector3 hit;
  EXPECT_FALSE(pm.RayCastPer10Cm({0, 0, 0}, {0, 0, 20}, hit));

  // The same positions can be entered again.
  pm.LoadNewMeshPoint({0.0f, 0.0f, 1.0f}, {}, false);
  EXPECT_EQ(pm.Count(), 1);
}

TEST_F(PointsManagerTest, PointsStayPutWhileTheMapGrows) {
  pm.Reserve(10);  // far too little: the map still grows as needed
  MeshPoint& first = pm.LoadNewMeshPoint({0.0f, 0.0f, 0.0f}, {7, 7, 7, 255}, false);
  std::vector<MeshPoint*> sample;
  for (int i = 1; i < 100000; ++i) {
    MeshPoint& p = pm.LoadNewMeshPoint({0.02f * (i % 100), 0.02f * (i / 100), 1.0f}, {}, false);
    if (i % 9973 == 0) sample.push_back(&p);
  }
  EXPECT_EQ(pm.Find({0.0f, 0.0f, 0.0f}), &first);
  EXPECT_EQ(first.VertexValue.color, Color32(7, 7, 7, 255));
  for (MeshPoint* p : sample) EXPECT_EQ(pm.Find(p->VertexValue.position), p);
  EXPECT_EQ(pm.NewMeshPointsToRender().Count(), 100000u);
}

TEST_F(PointsManagerTest, BucketsIndexPointsByTenCentimetreCell) {
  EXPECT_FALSE(pm.GetPointsAroundMe({0.0f, 0.0f, 0.0f}).has_value());
  pm.LoadNewMeshPoint({0.02f, 0.0f, 0.0f}, {}, false);
  pm.LoadNewMeshPoint({-0.04f, 0.04f, 0.0f}, {}, false);
  pm.LoadNewMeshPoint({0.04f, -0.04f, 0.04f}, {}, true);
  pm.LoadNewMeshPoint({0.06f, 0.0f, 0.0f}, {}, false);  // 0.6 cells rounds to the next bucket
  pm.RemovePoint({0.02f, 0.0f, 0.0f});                  // inactive points stay in their bucket
  const auto around = pm.GetPointsAroundMe({-0.0f, 0.0f, 0.0f});
  ASSERT_TRUE(around.has_value());
  EXPECT_EQ(around->size(), 3u);
  const auto next = pm.GetPointsAroundMe({0.1f, 0.0f, 0.0f});
  ASSERT_TRUE(next.has_value());
  ASSERT_EQ(next->size(), 1u);
  EXPECT_EQ((*next)[0]->VertexValue.position, Vector3(0.06f, 0.0f, 0.0f));
}

TEST_F(PointsManagerTest, RayMarch) {
  Vector3 hit(9.0f);
  EXPECT_FALSE(pm.RayCastPer10Cm({0, 0, 0}, {0, 0, 20}, hit));
  EXPECT_EQ(hit, Vector3(0.0f));

  pm.LoadNewMeshPoint({0.0f, 0.0f, 3.0f}, {}, false);
  EXPECT_TRUE(pm.RayCastPer10Cm({0, 0, 0}, {0, 0, 20}, hit));
  EXPECT_EQ(hit, Vector3(0.0f, 0.0f, 3.0f));
  // The march ends half a metre past a 1 m target.
  EXPECT_FALSE(pm.RayCastPer10Cm({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit, Vector3(0.0f));
  EXPECT_TRUE(pm.RayCastPer10Cm({0, 0, 0}, {0, 0, 2.6f}, hit));  // 2.6 + 0.5 reaches it
  // A diagonal ray and a removed point: buckets and points count regardless of activity.
  pm.LoadNewMeshPoint({1.0f, 1.0f, 1.0f}, {}, false);
  pm.RemovePoint({1.0f, 1.0f, 1.0f});
  EXPECT_TRUE(pm.RayCastPer10Cm({0, 0, 0}, {10, 10, 10}, hit));
  EXPECT_EQ(hit, Vector3(1.0f, 1.0f, 1.0f));
  // Origin equal to target: nothing to march.
  EXPECT_FALSE(pm.RayCastPer10Cm({0, 0, 3}, {0, 0, 3}, hit));
}

TEST_F(PointsManagerTest, RayMarchFineStageCoversOneFifthAndDoesNotResume) {
  // A point in the ray's bucket at 2 m but off the ray's cells, and one on the ray at 3.5 m.
  pm.LoadNewMeshPoint({0.04f, 0.0f, 2.0f}, {}, false);
  pm.LoadNewMeshPoint({0.0f, 0.0f, 3.5f}, {}, false);
  Vector3 hit;
  // Target 5 m: the fine stage spans 1 m from about 1.9 m, misses, and the march ends.
  EXPECT_FALSE(pm.RayCastPer10Cm({0, 0, 0}, {0, 0, 5}, hit));
  // Target 20 m: the fine stage spans 4 m and reaches the second point.
  EXPECT_TRUE(pm.RayCastPer10Cm({0, 0, 0}, {0, 0, 20}, hit));
  EXPECT_EQ(hit, Vector3(0.0f, 0.0f, 3.5f));
  // Far from the origin a 10 cm step no longer moves the position; the march gives up.
  EXPECT_FALSE(pm.RayCastPer10Cm({0, 0, 3e7f}, {0, 0, 3e7f + 100.0f}, hit));
}

TEST_F(PointsManagerTest, ObservationWithoutDepthTestAndDirectColourUpdate) {
  // No distance or depth gate: 40 m away is fine as long as the colour sample succeeds.
  const auto f = Frame();
  EXPECT_TRUE(pm.AddOrUpdatePoint(Vector3(0.0f, 0.0f, 40.0f), f.world2Screen, f.cameraPosition,
                                  f.imageBuffer, f.imageSize, true, f.screenWidth,
                                  f.imageAdjustedWidth));
  EXPECT_EQ(pm.NumberOfDensityPoints(), 1);
  EXPECT_FALSE(pm.AddPointAndApplyColor({0, 0, 1}, f.world2Screen, f.cameraPosition, f.imageBuffer,
                                        f.imageSize, {1.5f, 0.5f}, false, 540, 675));
  MeshPoint* point = pm.Find({0.0f, 0.0f, 40.0f});
  ASSERT_NE(point, nullptr);
  pm.UpdateColorForPoint(*point, {30, 40, 50, 255}, {0.5f, 0.5f, 0.0f});
  EXPECT_EQ(point->VertexValue.color, Color32(20, 30, 40, 255));
  EXPECT_TRUE(pm.UpdatedMeshPointsToRender().IsEmpty());
  pm.RemovePoint(point->VertexValue.position);
  pm.UpdateColorForPoint(*point, {250, 250, 250, 255}, {0.5f, 0.5f, 0.0f});
  EXPECT_EQ(point->VertexValue.color, Color32(20, 30, 40, 255));  // inactive: untouched
}

// The batch form must be exactly a loop of single observations, duplicates and rejections
// included.
TEST_F(PointsManagerTest, BatchObservationMatchesSingleObservations) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = 2.05f + 0.15f * u(rng);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(rng());
  std::vector<Vector3> positions;
  for (int i = 0; i < 6000; ++i)
    positions.push_back(
        MeshPoint::SnapToGrid({u(rng) * 0.8f, u(rng) * 0.8f, 2.0f + 0.15f * u(rng)}));
  for (int i = 0; i < 500; ++i) positions.push_back(positions[static_cast<size_t>(i * 7)]);
  // -0 and +0 name one cell, and each observation stores the position it was given; positions off
  // the grid are exact keys of their own.
  for (float z : {2.0f, 2.02f, 2.1f}) {
    positions.push_back({-0.0f, 0.1f, z});
    positions.push_back({0.0f, -0.0f, z});
    positions.push_back({0.0f, 0.1f, z});
    positions.push_back({-0.0f, -0.0f, z});
    positions.push_back({0.0123f, 0.05f, z});
    positions.push_back({0.0123f, 0.05f, z});
    positions.push_back({-0.0f, 0.0500001f, z});
  }
  std::shuffle(positions.begin(), positions.end(), rng);

  // Frames as the scan gives them, and odd ones: buffers shorter than their sizes say, tiny
  // images, a crop that leaves part of the screen outside the image, sizes too large to address
  // in 32 bits, no image at all, a depth image of millions of pixels.
  const std::vector<float> shortDepth(depth.begin(), depth.begin() + 256 * 100);
  const std::vector<uint8_t> shortImage(image.begin(), image.begin() + 480 * 200 * 3);
  std::vector<float> largeDepth(3000 * 2000);
  for (size_t i = 0; i < largeDepth.size(); ++i) largeDepth[i] = depth[i % depth.size()];
  std::vector<PointsManager::CameraFrame> frames(8, Frame());
  frames[1].depthImageInMeters = shortDepth;
  frames[1].imageBuffer = shortImage;
  frames[2].depthImageSize = {7, 5};
  frames[2].imageSize = {3, 2};
  frames[3] = camera.Frame(depth, image, 540.0f, 400.0f);
  frames[4].depthImageSize = {1 << 25, 1};
  frames[5].imageSize = {480, 1 << 30};
  frames[6].imageSize = {0, 360};
  frames[7].depthImageInMeters = largeDepth;  // pixel indices past 16 bits
  frames[7].depthImageSize = {3000, 2000};
  for (const PointsManager::CameraFrame& f : frames) {
    SCOPED_TRACE(::testing::Message() << "depth " << f.depthImageSize.x << "x"
                                      << f.depthImageSize.y << " of " << f.depthImageInMeters.size()
                                      << ", image " << f.imageSize.x << "x" << f.imageSize.y
                                      << " of " << f.imageBuffer.size() << ", adjusted width "
                                      << f.imageAdjustedWidth);
    PointsManager single;
    PointsManager batch;
    for (int i = 0; i < 2000; i += 3) {  // some points exist before the frame, some drawn
      if (single.Find(positions[static_cast<size_t>(i)]) != nullptr) continue;
      single.LoadNewMeshPoint(positions[static_cast<size_t>(i)], {1, 2, 3, 255}, false);
      batch.LoadNewMeshPoint(positions[static_cast<size_t>(i)], {1, 2, 3, 255}, false);
    }
    ARDensePointCloud buffer;
    for (PointsManager* m : {&single, &batch}) {
      Drain(m->NewMeshPointsToRender());
      for (int i = 0; i < 2000; i += 6)
        if (MeshPoint* p = m->Find(positions[static_cast<size_t>(i)])) p->PointCloud = &buffer;
      m->RemovePoint(positions[300]);
    }

    std::vector<Vector3> addedSingle;
    for (const Vector3& p : positions)
      if (single.AddOrUpdatePoint(p, f, false)) addedSingle.push_back(p);
    std::vector<Vector3> addedBatch;
    const int added = batch.AddOrUpdatePoints(positions, f, false, &addedBatch);

    // The batch applies the frame brick by brick: the same outcome per position, in another order.
    auto sorted = [](std::vector<Vector3> v) {
      std::sort(v.begin(), v.end(), [](const Vector3& a, const Vector3& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
      });
      return v;
    };
    auto positionsOf = [](const std::vector<MeshPoint*>& points) {
      std::vector<Vector3> v;
      for (const MeshPoint* p : points) v.push_back(p->VertexValue.position);
      return v;
    };
    EXPECT_EQ(added, static_cast<int>(addedBatch.size()));
    EXPECT_EQ(sorted(addedSingle), sorted(addedBatch));
    if (&f == &frames[0]) {
      EXPECT_GT(addedSingle.size(), 1000u);
    }
    ASSERT_EQ(single.Count(), batch.Count());
    EXPECT_EQ(single.NumberOfRegularPoints(), batch.NumberOfRegularPoints());
    EXPECT_EQ(single.BoundsMin(), batch.BoundsMin());
    EXPECT_EQ(single.BoundsMax(), batch.BoundsMax());
    for (const MeshPoint& a : single.AllMeshPointsForSaving()) {
      const MeshPoint* b = batch.Find(a.VertexValue.position);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(a.VertexValue.color, b->VertexValue.color);  // repeated cells blend in frame order
      EXPECT_EQ(std::memcmp(&a.VertexValue.position, &b->VertexValue.position, sizeof(Vector3)), 0)
          << a.ToString() << " / " << b->ToString();
      EXPECT_EQ(a.Observations, b->Observations);
      EXPECT_EQ(a.IsActive, b->IsActive);
    }
    for (auto queue :
         {&PointsManager::NewMeshPointsToRender, &PointsManager::UpdatedMeshPointsToRender}) {
      const auto qa = positionsOf(Drain((single.*queue)()));
      const auto qb = positionsOf(Drain((batch.*queue)()));
      EXPECT_EQ(sorted(qa), sorted(qb));
    }
  }
}

TEST_F(PointsManagerTest, SavingSnapshotHoldsActivePointsByKindInCreationOrder) {
  pm.LoadNewMeshPoint({0.1f, 0, 0}, {1, 0, 0, 255}, false);
  pm.LoadNewMeshPoint({0.2f, 0, 0}, {2, 0, 0, 255}, true);
  pm.LoadNewMeshPoint({0.3f, 0, 0}, {3, 0, 0, 255}, false);
  pm.LoadNewMeshPoint({0.4f, 0, 0}, {4, 0, 0, 255}, false);
  pm.RemovePoint({0.3f, 0, 0});
  const PointsManager::SavingSnapshot s = pm.TakeSavingSnapshot();
  ASSERT_EQ(s.RegularPoints.size(), 2u);
  EXPECT_EQ(s.RegularPoints[0].color.r, 1);
  EXPECT_EQ(s.RegularPoints[1].color.r, 4);
  ASSERT_EQ(s.DensityPoints.size(), 1u);
  EXPECT_EQ(s.DensityPoints[0].position, Vector3(0.2f, 0, 0));
  EXPECT_EQ(s.NumberOfRegularPoints, 2);
  EXPECT_EQ(s.NumberOfDensityPoints, 1);
  EXPECT_EQ(s.BoundsMin, Vector3(0.1f, 0, 0));
  EXPECT_EQ(s.Center, pm.Center());
  EXPECT_EQ(s.LowestPositionedPoint, Vector3(0.1f, 0, 0));
}

// The save worker may still be finishing when the process exits: the instance must outlive the
// exit's destructors instead of being freed under it.
TEST(PointsManagerInstanceTest, AWorkerStillUsingTheInstanceAtExitFindsItWhole) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        ::alarm(20);  // an exit stuck on a freed lock ends as a signal, not a hang
        static std::atomic<bool> started{false};
        static std::atomic<int32_t> seen{0};
        std::thread([] {
          for (int i = 0;; ++i) {
            PointsManager& pm = PointsManager::Instance();
            // A new cell every time: loading a cell twice is refused.
            const Vector3 p{0.02f * static_cast<float>(i % 1000),
                            0.02f * static_cast<float>(i / 1000 % 1000),
                            0.02f * static_cast<float>(i / 1000000)};
            pm.LoadNewMeshPoint(p, {1, 2, 3, 255}, (i & 1) != 0);
            started = true;
            seen = pm.Count();
          }
        }).detach();
        while (!started) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace havrelo

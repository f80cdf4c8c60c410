#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/TestCamera.h"
#include "scanning/CameraHelper.h"
#include "scanning/MeshPoint.h"
#include "scanning/VerticesInView.h"

namespace havrelo {
namespace {

using engine::Matrix4x4;
using engine::Vector2;
using engine::Vector3;
using test::TestCamera;

TEST(CameraHelperTest, WorldToScreenRotatesThePortraitViewIntoTheLandscapeImage) {
  TestCamera cam;
  const Matrix4x4 w2s = cam.world2Screen();
  const Vector3 ahead = CameraHelper::WorldToScreen({0.0f, 0.0f, 5.0f}, w2s);
  EXPECT_FLOAT_EQ(ahead.x, 0.5f);
  EXPECT_FLOAT_EQ(ahead.y, 0.5f);
  // Up in the portrait view runs along the image's long side (x grows); right runs along the
  // short side, mirrored (y shrinks).
  const Vector3 up = CameraHelper::WorldToScreen({0.0f, 1.0f, 5.0f}, w2s);
  EXPECT_GT(up.x, 0.5f);
  EXPECT_FLOAT_EQ(up.y, 0.5f);
  const Vector3 right = CameraHelper::WorldToScreen({1.0f, 0.0f, 5.0f}, w2s);
  EXPECT_FLOAT_EQ(right.x, 0.5f);
  EXPECT_LT(right.y, 0.5f);
  // The formula itself, on a matrix whose clip output is known.
  Matrix4x4 m = Matrix4x4::Identity();
  m(3, 3) = 2.0f;  // w = 2
  const Vector3 s = CameraHelper::WorldToScreen({0.5f, -1.0f, 0.25f}, m);
  EXPECT_EQ(s, Vector3((-0.5f + 1.0f) * 0.5f, 1.0f - (0.25f + 1.0f) * 0.5f, 0.125f));
}

TEST(CameraHelperTest, FrontTestRejectsTheCameraPlaneBehindAndTheImageBorder) {
  const Vector3 camPos(1.0f, 0.0f, 0.0f), fwd(0.0f, 0.0f, 1.0f);
  const Vector3 inside(0.5f, 0.5f, 0.9f);
  const struct {
    Vector3 screen;
    Vector3 world;
    bool expected;
  } table[] = {
      {inside, {1.0f, 0.0f, 2.0f}, true},
      {inside, {3.0f, 2.0f, 0.0f}, false},   // on the camera plane (d = 0)
      {inside, {1.0f, 0.0f, -2.0f}, false},  // behind
      {{0.0f, 0.5f, 0.0f}, {1.0f, 0.0f, 2.0f}, false},
      {{1.0f, 0.5f, 0.0f}, {1.0f, 0.0f, 2.0f}, false},
      {{0.5f, 0.0f, 0.0f}, {1.0f, 0.0f, 2.0f}, false},
      {{0.5f, 1.0f, 0.0f}, {1.0f, 0.0f, 2.0f}, false},
      {{1e-7f, 0.9999999f, -5.0f}, {1.0f, 0.0f, 2.0f}, true},  // z is ignored
      {{std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0f}, {1.0f, 0.0f, 2.0f}, false},
  };
  for (const auto& row : table)
    EXPECT_EQ(CameraHelper::IsScreenPointInCameraViewFront(row.screen, row.world, camPos, fwd),
              row.expected)
        << row.screen.x << "," << row.screen.y << " world z " << row.world.z;

  TestCamera cam;
  const Matrix4x4 w2s = cam.world2Screen();
  EXPECT_TRUE(CameraHelper::IsWorldPointInCameraViewFront({0.0f, 0.0f, 3.0f}, w2s, cam.position,
                                                          cam.forward()));
  // Behind the camera the projection lands inside the image again; only the depth sign stops it.
  const Vector3 behind(0.1f, 0.1f, -3.0f);
  const Vector3 mirrored = CameraHelper::WorldToScreen(behind, w2s);
  EXPECT_TRUE(mirrored.x > 0.0f && mirrored.x < 1.0f && mirrored.y > 0.0f && mirrored.y < 1.0f);
  EXPECT_FALSE(
      CameraHelper::IsWorldPointInCameraViewFront(behind, w2s, cam.position, cam.forward()));
}

TEST(CameraHelperTest, CropCorrection) {
  EXPECT_FLOAT_EQ(CameraHelper::AdjustForCameraVsCPUImageAspectRatioDiff({0.3f, 0.0f}, 540, 675).y,
                  0.1f);
  EXPECT_FLOAT_EQ(CameraHelper::AdjustForCameraVsCPUImageAspectRatioDiff({0.3f, 1.0f}, 540, 675).y,
                  0.9f);
  EXPECT_EQ(CameraHelper::AdjustForCameraVsCPUImageAspectRatioDiff({0.3f, 0.37f}, 540, 540),
            Vector2(0.3f, 0.37f));
}

TEST(CameraHelperTest, UnprojectionHelpers) {
  EXPECT_EQ(CameraHelper::ScreenSpaceToNormalizedSpace({0.25f, 1.0f}), Vector3(-0.5f, 1.0f, 1.0f));

  Matrix4x4 p = Matrix4x4::Zero();
  p(0, 0) = 2.0f;
  p(1, 1) = 4.0f;
  p(0, 2) = 1.0f;
  p(1, 2) = -1.0f;
  p(2, 2) = 0.5f;
  // z = 1 / 0.5 = 2; x = (3 - 1 * 2) / 2; y = (1 + 1 * 2) / 4.
  EXPECT_EQ(CameraHelper::UnProjectVector({3.0f, 1.0f, 1.0f}, p), Vector3(0.5f, 0.75f, 2.0f));

  // The ray through the image centre of a camera at (1, 2, 3) looks along the camera's forward.
  TestCamera cam;
  cam.position = {1.0f, 2.0f, 3.0f};
  cam.rotation = engine::Euler(0.0f, 90.0f, 0.0f);
  const engine::Ray ray =
      CameraHelper::ScreenToWorldRay({0.5f, 0.5f}, cam.cameraToWorld(), cam.projection());
  EXPECT_NEAR(ray.origin.x, 1.0f, 1e-6f);
  EXPECT_NEAR(ray.origin.y, 2.0f, 1e-6f);
  EXPECT_NEAR(ray.origin.z, 3.0f, 1e-6f);
  EXPECT_NEAR(engine::Dot(ray.direction, cam.forward()), 1.0f, 1e-6f);

  Matrix4x4 s2w = Matrix4x4::Identity();
  s2w(0, 3) = 10.0f;
  // (2x - 1) d, (2y - 1) d, d, d with x = 0.75, y = 0.25, d = 2, then translated by w * 10 in x.
  EXPECT_EQ(CameraHelper::ManualScreenToWorldPoint(2.0f, s2w, {0.75f, 0.25f}),
            Vector3(1.0f + 20.0f, -1.0f, 2.0f));
}

TEST(CameraHelperTest, FrustumTestOnBounds) {
  // A unit cube of space around the origin, normals pointing inwards.
  const std::array<engine::Plane, 6> planes{
      engine::Plane({1, 0, 0}, {-1, 0, 0}), engine::Plane({-1, 0, 0}, {1, 0, 0}),
      engine::Plane({0, 1, 0}, {0, -1, 0}), engine::Plane({0, -1, 0}, {0, 1, 0}),
      engine::Plane({0, 0, 1}, {0, 0, -1}), engine::Plane({0, 0, -1}, {0, 0, 1})};
  EXPECT_TRUE(CameraHelper::CheckIfObjectIsInFrustum(engine::Bounds({0, 0, 0}, {0.5f, 0.5f, 0.5f}),
                                                     planes));
  EXPECT_TRUE(CameraHelper::CheckIfObjectIsInFrustum(engine::Bounds({1.2f, 0, 0}, {1, 1, 1}),
                                                     planes));  // straddles a face
  EXPECT_FALSE(
      CameraHelper::CheckIfObjectIsInFrustum(engine::Bounds({3, 0, 0}, {1, 1, 1}), planes));
}

// The four-wide pass over a mesh against the one-at-a-time front test and snap: the same
// vertices, in the same order, on the same bits. Vertices around the camera (behind, on the image
// border, far off), on cell halves and boundaries, past the fast rounding's range, NaN, and a
// count that leaves a tail.
TEST(CameraHelperTest, VerticesInViewPassAndSnapAsOneAtATime) {
  TestCamera cam;
  cam.position = {0.3f, 0.2f, -0.7f};  // the image spans both signs of x and y
  cam.rotation = engine::Quaternion(glm::radians(glm::vec3(10.0f, 5.0f, 0.0f)));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Vector3> vertices = {{nan, 1.0f, 2.0f},        {0.0f, -0.0f, 3.0f},
                                   {0.01f, 1.01f, 2.01f},    {-0.01f, -0.03f, 2.99f},
                                   {1e6f, 1.0f, 1e6f},       {-90000.0f, 1.0f, 90000.0f},
                                   {0.3f, 1.4f, -0.7f},      {0.3f, 1.4f, -5.0f}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> around(-6.0f, 6.0f);
  std::uniform_int_distribution<int> cell(-300, 300);
  for (int i = 0; i < 20000; ++i) {
    Vector3 v{around(rng), around(rng), around(rng)};
    if (i % 3 == 0) {
      // On a half cell, or one float either side of it.
      const float h = (static_cast<float>(cell(rng)) + 0.5f) / MeshPoint::SNAP_PRECISION_1cm;
      v[i % 2] = i % 4 == 0 ? h : std::nextafter(h, (i % 5 == 0) ? 1e30f : -1e30f);
      v.z = static_cast<float>(cell(rng)) / MeshPoint::SNAP_PRECISION_1cm;
    }
    vertices.push_back(v);
  }
  // Straight ahead but past the fast rounding's range, in the middle of a group of four.
  vertices.insert(vertices.begin() + 9, cam.position + cam.forward() * 100000.0f);
  vertices.push_back({1.0f, 1.0f, 1.0f});  // a tail of three
  vertices.push_back({0.5f, 1.2f, 2.0f});
  const Matrix4x4 w2s = cam.world2Screen();
  std::vector<Vector3> expected;
  for (const Vector3& v : vertices)
    if (CameraHelper::IsWorldPointInCameraViewFront(v, w2s, cam.position, cam.forward()))
      expected.push_back(MeshPoint::SnapToGrid(v));
  std::vector<Vector3> got = {{9.0f, 9.0f, 9.0f}};  // appended to, not replaced
  AppendSnappedVerticesInView(vertices, w2s, cam.position, cam.forward(), got);
  ASSERT_EQ(got.size(), expected.size() + 1);
  EXPECT_GT(expected.size(), 1000u);
  EXPECT_LT(expected.size(), vertices.size() / 2);
  EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const Vector3& v) {
    return std::fabs(v.z) > 4194304.0f / MeshPoint::SNAP_PRECISION_1cm;
  }));
  for (size_t i = 0; i < expected.size(); ++i)
    for (int a = 0; a < 3; ++a)
      ASSERT_EQ(std::bit_cast<uint32_t>(got[i + 1][a]), std::bit_cast<uint32_t>(expected[i][a]))
          << "vertex " << i << " axis " << a;
}

}  // namespace
}  // namespace havrelo

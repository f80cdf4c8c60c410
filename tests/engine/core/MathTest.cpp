/*
 * Pins down the conventions of the math types with small worked cases: rotation order, handedness,
 * matrix layout, and the edge cases of rays, angles and bounds. Results are compared with a
 * tolerance where rounding may differ.
 */
#include <gtest/gtest.h>

#include "engine/core/Math.h"

namespace engine {
namespace {

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(MathTest, MoveTowards) {
  const struct {
    Vector3 p, q;
    float d;
    Vector3 expected;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}, 1.0f, {0, 0, 0}},        // p equals q
      {{0, 0, 0}, {0, 0, 1}, 2.0f, {0, 0, 1}},        // overshoot clamps to q
      {{0, 0, 0}, {0, 0, 1}, 0.25f, {0, 0, 0.25f}},   // partial step
      {{0, 0, 0}, {0, 0, 1}, -0.1f, {0, 0, -0.1f}},   // negative moves away
      {{0, 0, 0}, {0, 0, 0.05f}, -1.0f, {0, 0, -1}},  // negative never clamps
  };
  for (const auto& c : cases) ExpectNear(MoveTowards(c.p, c.q, c.d), c.expected);
}

TEST(MathTest, EulerComposesRollThenPitchThenYaw) {
  // Yaw 90 turns forward onto right in a left-handed, y-up world.
  ExpectNear(Rotate(Euler(0, 90, 0), vec::Forward), vec::Right);
  // Pitch 90 turns forward down.
  ExpectNear(Rotate(Euler(90, 0, 0), vec::Forward), vec::Down);
  // Roll is applied first, so it does not move the forward axis of a yawed rotation.
  ExpectNear(Rotate(Euler(0, 90, 45), vec::Forward), vec::Right);
  // In a product the rightmost rotation acts first, so this is roll, then pitch, then yaw, and
  // must equal the single Euler call.
  const Quaternion q = Euler(0, 90, 0) * Euler(30, 0, 0) * Euler(0, 0, 20);
  const Quaternion e = Euler(30, 90, 20);
  EXPECT_LT(AngleBetween(q, e), 1e-3f);
}

TEST(MathTest, EulerRoundTrips) {
  const Vector3 angles[] = {{10, 20, 30}, {350, 5, 180}, {45, 270, 0}, {0, 0, 0}, {80, 100, 300}};
  for (const Vector3& a : angles) {
    const Vector3 back = ToEuler(Euler(a));
    // Compares rotations rather than angles, since different angle triples can describe the same
    // rotation.
    EXPECT_LT(AngleBetween(Euler(back), Euler(a)), 1e-2f) << ToString(a);
  }
  ExpectNear(ToEuler(Euler(10, 20, 30)), {10, 20, 30}, 1e-3f);
}

TEST(MathTest, MatrixTrsInverseAndRowColumnAddressing) {
  const Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Euler(0, 90, 0), {2, 2, 2});
  EXPECT_FLOAT_EQ(m(0, 3), 1.0f);  // translation lives in the last column
  EXPECT_FLOAT_EQ(m(2, 3), 3.0f);
  // Scaling turns (0, 0, 1) into (0, 0, 2), the yaw turns that into (2, 0, 0), and the translation
  // by (1, 2, 3) gives (3, 2, 3).
  const Vector3 p = m.MultiplyPoint3x4({0, 0, 1});
  ExpectNear(p, {3, 2, 3});
  ExpectNear(m.Inverse().MultiplyPoint(p), {0, 0, 1});
  ExpectNear((m * m.Inverse()).MultiplyPoint({5, 6, 7}), {5, 6, 7}, 1e-4f);
}

TEST(MathTest, PlaneRaycastOnlyInFront) {
  // The plane lies at height 1, so a ray going down from height 3 meets it after 2. Going up it
  // lies behind the ray, and going forward the ray is parallel to it; both count as misses.
  const Plane ground(vec::Up, {0, 1, 0});
  float enter = 0;
  EXPECT_TRUE(ground.Raycast(Ray({0, 3, 0}, vec::Down), enter));
  EXPECT_FLOAT_EQ(enter, 2.0f);
  EXPECT_FALSE(ground.Raycast(Ray({0, 3, 0}, vec::Up), enter));
  EXPECT_FALSE(ground.Raycast(Ray({0, 3, 0}, vec::Forward), enter));
  ExpectNear(ground.ClosestPointOnPlane({4, 7, 5}), {4, 1, 5});
}

TEST(MathTest, SignedAngleFollowsTheAxis) {
  EXPECT_NEAR(SignedAngle(vec::Forward, vec::Right, vec::Up), 90.0f, 1e-4f);
  EXPECT_NEAR(SignedAngle(vec::Right, vec::Forward, vec::Up), -90.0f, 1e-4f);
  // A zero vector has no direction, so the angle is defined as exactly 0 rather than NaN.
  EXPECT_EQ(SignedAngle(vec::Zero, vec::Right, vec::Up), 0.0f);
}

TEST(MathTest, BoundsEncapsulate) {
  // Starts as a single point at the origin, which stays inside as the box grows: y reaches down to
  // -1 but its maximum remains 0.
  Bounds b({0, 0, 0}, {0, 0, 0});
  b.Encapsulate(Vector3{2, -1, 4});
  ExpectNear(b.Min(), {0, -1, 0});
  ExpectNear(b.Max(), {2, 0, 4});
  EXPECT_TRUE(b.Contains({1, -0.5f, 2}));
  EXPECT_FALSE(b.Contains({3, 0, 0}));
}

}  // namespace
}  // namespace engine

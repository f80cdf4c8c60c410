#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "scanning/MeshPoint.h"

namespace havrelo {
namespace {

using engine::Vector3;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Exact float comparison that also tells -0 from +0.
void ExpectSameFloat(float actual, float expected, const char* what) {
  EXPECT_EQ(Bits(actual), Bits(expected)) << what << ": got " << actual << " expected " << expected;
}

TEST(MeshPointTest, SnapExamplesTiesGoToEven) {
  const struct {
    Vector3 in;
    float precision;
    Vector3 out;
  } table[] = {
      {{0.01f, 0.03f, 0.05f}, 50.0f, {0.0f, 0.04f, 0.04f}},
      {{-0.03f, 0.0f, 0.07f}, 50.0f, {-0.04f, 0.0f, 0.08f}},
      {{0.14f, 0.15f, -0.25f}, 10.0f, {0.1f, 0.2f, -0.2f}},
      {{-0.01f, -0.05f, -0.07f}, 50.0f, {-0.0f, -0.04f, -0.08f}},
      {{2.5f, -2.5f, 3.5f}, 1.0f, {2.0f, -2.0f, 4.0f}},
  };
  for (const auto& row : table) {
    const Vector3 s = MeshPoint::SnapToGrid(row.in, row.precision);
    for (int i = 0; i < 3; ++i) ExpectSameFloat(s[i], row.out[i], "component");
  }
  EXPECT_EQ(MeshPoint::SnapToGrid(Vector3(0.03f)), MeshPoint::SnapToGrid(Vector3(0.03f), 50.0f));
  EXPECT_EQ(MeshPoint::SnapToMeterCube(Vector3(1.5f, 0.49f, -0.51f)), Vector3(2.0f, 0.0f, -1.0f));
}

// On both sides of every tie between -3 and 3 cells: the tie itself goes to the even cell, the
// neighbouring floats go to the nearer cell. Probes are found where coordinate * 50 is exactly
// k + 0.5 in float, so they test the rounding rule and not the decimal inputs.
TEST(MeshPointTest, GridBoundaryProbesOnBothSidesOfZero) {
  const float precision = MeshPoint::SNAP_PRECISION_1cm;
  int probed = 0;
  for (int k = -4; k <= 3; ++k) {
    const float tie = static_cast<float>(k) + 0.5f;
    float c = tie / precision;
    for (int step = 0; step < 8 && c * precision != tie; ++step)
      c = std::nextafter(c, c * precision < tie ? 1.0f : -1.0f);
    if (c * precision != tie) continue;
    ++probed;
    const int even = (k % 2 == 0) ? k : k + 1;
    const float below = std::nextafter(c, -std::numeric_limits<float>::infinity());
    const float above = std::nextafter(c, std::numeric_limits<float>::infinity());
    EXPECT_EQ(std::round(MeshPoint::SnapCoordinate(c, precision) * precision),
              static_cast<float>(even))
        << "tie at " << tie;
    EXPECT_EQ(std::round(MeshPoint::SnapCoordinate(below, precision) * precision),
              static_cast<float>(k))
        << "below " << tie;
    EXPECT_EQ(std::round(MeshPoint::SnapCoordinate(above, precision) * precision),
              static_cast<float>(k + 1))
        << "above " << tie;
  }
  EXPECT_GE(probed, 6);
  // Zero keeps its sign only where the rule makes it: -0.01 rounds to -0, a tiny negative too.
  ExpectSameFloat(MeshPoint::SnapCoordinate(-0.0f, precision), 0.0f, "-0");
  ExpectSameFloat(MeshPoint::SnapCoordinate(-0.001f, precision), -0.0f, "-0.001");
  ExpectSameFloat(MeshPoint::SnapCoordinate(0.001f, precision), 0.0f, "0.001");
}

// The snap's rounding written the plain way, in double, with library rounding.
float ReferenceSnap(float coordinate, float precision) {
  const float v = coordinate * precision;
  const double wide = v;
  const double integral = std::trunc(wide);
  const double fraction = wide - integral;
  float n;
  if (v >= 0.0f && fraction == 0.5)
    n = std::fmod(integral, 2.0) == 0.0 ? static_cast<float>(integral)
                                        : static_cast<float>(integral + 1.0);
  else if (v < 0.0f && fraction == -0.5)
    n = std::fmod(integral, 2.0) == 0.0 ? static_cast<float>(integral)
                                        : static_cast<float>(integral - 1.0);
  else if (v >= 0.0f)
    n = std::floor(v + 0.5f);
  else
    n = std::ceil(v - 0.5f);
  return n / precision;
}

// Every float next to the cell boundaries, halves and zero, over a floor's range and around
// the fast path's limit, plus the specials: bit for bit the plain rounding.
TEST(MeshPointTest, SnapMatchesThePlainRoundingBitForBit) {
  std::vector<float> inputs = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min(), -1e-30f};
  for (int k = -20000; k <= 20000; ++k) {
    for (const float centre : {static_cast<float>(k) * 0.01f, static_cast<float>(k) * 0.02f}) {
      float f = centre;
      for (int i = 0; i < 6; ++i) f = std::nextafter(f, -1e30f);
      for (int i = 0; i < 12; ++i, f = std::nextafter(f, 1e30f)) inputs.push_back(f);
    }
  }
  for (const float limit : {4194304.0f, 4194304.0f / 50.0f, 2147483648.0f}) {
    float f = limit;
    for (int i = 0; i < 40; ++i) f = std::nextafter(f, 0.0f);
    for (int i = 0; i < 80; ++i, f = std::nextafter(f, 1e30f)) {
      inputs.push_back(f);
      inputs.push_back(-f);
    }
  }
  for (const float precision : {MeshPoint::SNAP_PRECISION_1cm, MeshPoint::SNAP_PRECISION_10cm,
                                MeshPoint::SNAP_PRECISION_1meter})
    for (const float in : inputs)
      ASSERT_EQ(Bits(MeshPoint::SnapCoordinate(in, precision)), Bits(ReferenceSnap(in, precision)))
          << in << " at " << precision;
  EXPECT_TRUE(std::isnan(MeshPoint::SnapCoordinate(std::nanf(""), 50.0f)));
}

TEST(MeshPointTest, SnapArithmeticIsThirtyTwoBit) {
  // Just below one half: in 32-bit float v + 0.5 rounds up to 1, so the cell is 1 (exact
  // arithmetic would give 0). The grid relies on this being the same everywhere.
  const float justBelowHalf = std::nextafter(0.5f, 0.0f);
  EXPECT_EQ(MeshPoint::SnapCoordinate(justBelowHalf, 1.0f), 1.0f);
  EXPECT_EQ(MeshPoint::SnapCoordinate(-justBelowHalf, 1.0f), -1.0f);
  // The division is a float division, not a multiplication by 0.02.
  EXPECT_EQ(Bits(MeshPoint::SnapCoordinate(1.02f, 50.0f)), Bits(51.0f / 50.0f));
}

TEST(MeshPointTest, NewPointAndReadiness) {
  MeshPoint p({0.02f, 0.04f, 0.06f}, {1, 2, 3, 255}, true);
  EXPECT_EQ(p.Observations, 1);
  EXPECT_TRUE(p.IsActive);
  EXPECT_TRUE(p.IsDensityPoint);
  EXPECT_EQ(p.VertexIndex, 0);
  EXPECT_EQ(p.PointCloud, nullptr);
  EXPECT_EQ(p.VertexValue.position, Vector3(0.02f, 0.04f, 0.06f));
  EXPECT_EQ(p.VertexValue.color, engine::Color32(1, 2, 3, 255));
  EXPECT_FALSE(p.IsReadyToRender());
  p.Observations = 10;
  EXPECT_FALSE(p.IsReadyToRender());
  p.Observations = 11;
  EXPECT_TRUE(p.IsReadyToRender());
}

TEST(MeshPointTest, NormalAndCentroid) {
  const Vector3 o(0.0f), z(0.0f, 0.0f, 1.0f), x(1.0f, 0.0f, 0.0f);
  EXPECT_EQ(MeshPoint::GetNormal(o, z, x), Vector3(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(MeshPoint::GetNormal(o, x, z), Vector3(0.0f, -1.0f, 0.0f));
  EXPECT_EQ(MeshPoint::GetNormal(o, x, Vector3(2.0f, 0.0f, 0.0f)), Vector3(0.0f));
  // Below the degenerate threshold (cross product length 1e-6) the normal is zero too.
  EXPECT_EQ(MeshPoint::GetNormal(o, Vector3(0.001f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.001f)),
            Vector3(0.0f));
  EXPECT_EQ(
      MeshPoint::GetCentroidOfTriangle({0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}, {0.0f, 6.0f, -3.0f}),
      Vector3(1.0f, 2.0f, -1.0f));
}

TEST(MeshPointTest, ToStringUsesSixDecimals) {
  MeshPoint p({0.02f, -0.4f, 1.5f}, {255, 0, 12, 255}, false);
  p.Observations = 3;
  EXPECT_EQ(p.ToString(),
            " Position: (0.020000, -0.400000, 1.500000), Color: RGBA(255.000000, 0.000000, "
            "12.000000, 255.000000), Observations: 3");
  MeshPoint far({-3.4028235e38f, std::numeric_limits<float>::quiet_NaN(),
                 std::numeric_limits<float>::infinity()},
                {}, false);
  EXPECT_EQ(far.ToString(),
            " Position: (-340282346638528859811704183484516925440.000000, NaN, Infinity), Color: "
            "RGBA(0.000000, 0.000000, 0.000000, 0.000000), Observations: 1");
}

}  // namespace
}  // namespace havrelo

#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "scanning/PositionSet.h"

namespace havrelo {
namespace {

using engine::Vector3;

// What the set must be: the first of each equal position (as floats), in list order.
std::vector<Vector3> Reference(const std::vector<Vector3>& in) {
  std::set<std::tuple<float, float, float>> seen;
  std::vector<Vector3> out;
  for (const Vector3& p : in)
    if (seen.insert({p.x + 0.0f, p.y + 0.0f, p.z + 0.0f}).second) out.push_back(p);
  return out;
}

void ExpectSameBits(const std::vector<Vector3>& actual, const std::vector<Vector3>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(std::bit_cast<uint32_t>(actual[i][c]), std::bit_cast<uint32_t>(expected[i][c]))
          << "position " << i;
}

TEST(PositionSetTest, KeepsTheFirstOfEachPositionInOrder) {
  std::vector<Vector3> small = {{0.02f, 0, 0}, {0, -0.0f, 0}, {0.02f, 0, 0}, {0, 0, 0},
                                {-0.0f, 0, 0}, {0, 0, 0.02f}, {0, 0, 0}};
  MakePositionSet(small);
  ExpectSameBits(small, {{0.02f, 0, 0}, {0, -0.0f, 0}, {0, 0, 0.02f}});  // -0 and +0 are one
  std::vector<Vector3> empty;
  MakePositionSet(empty);
  EXPECT_TRUE(empty.empty());

  // Frames of every size one after another on one thread, which reuses its table: big ones with
  // many repeats, then small ones, so that stale entries of earlier calls must not count.
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (const size_t n : {50000u, 3u, 120000u, 700u, 1u, 50000u, 2048u}) {
    std::vector<Vector3> positions;
    for (size_t i = 0; i < n; ++i) {
      const auto cell = static_cast<int>(next() % (n / 2 + 1));
      positions.push_back({static_cast<float>(cell % 100) * 0.02f,
                           static_cast<float>(cell / 100 % 50) * 0.02f - 0.5f,
                           static_cast<float>(cell / 5000) * -0.02f});
    }
    const std::vector<Vector3> expected = Reference(positions);
    MakePositionSet(positions);
    ExpectSameBits(positions, expected);
  }
}

}  // namespace
}  // namespace havrelo

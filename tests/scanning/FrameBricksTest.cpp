#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "scanning/FrameBricks.h"
#include "scanning/MeshPoint.h"
#include "scanning/PointGrid.h"

namespace havrelo {
namespace {

using engine::Vector3;

bool SameBits(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Grouping must give back every position bit for bit, each brick's candidates in their order,
// and list the positions off the grid by index: for frames of every remainder of four, and for
// more bricks than the first table holds.
TEST(FrameBricksTest, GroupsStablyAndRebuildsEveryPosition) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  FrameBricks frameBricks;
  for (size_t size : {0u, 1u, 2u, 3u, 7u, 40000u}) {
    std::vector<Vector3> positions;
    for (size_t i = 0; i < size; ++i) {
      switch (rng() % 16) {
        case 0:
          positions.push_back({u(rng), 0.5f, 0.5f});  // off the grid
          break;
        case 3: {
          // Values that must not pass for cells: beyond the cells' range, infinite, tiny, or
          // next to a cell.
          const float odd[] = {3.0e5f, -3.0e5f,    std::numeric_limits<float>::infinity(),
                               1e-30f, 0.0700001f, -std::numeric_limits<float>::infinity()};
          Vector3 p = MeshPoint::SnapToGrid({u(rng), u(rng), u(rng)});
          p[static_cast<int>(rng() % 3)] = odd[rng() % 6];
          positions.push_back(p);
          break;
        }
        case 1:
          positions.push_back({-0.0f, MeshPoint::SnapToGrid({0, u(rng), 0}).y, -0.0f});
          break;
        case 2:
          positions.push_back(i > 0 ? positions[rng() % i] : Vector3{nan, 0.0f, 0.0f});
          break;
        default:
          positions.push_back(MeshPoint::SnapToGrid({u(rng), u(rng), u(rng)}));
      }
    }
    frameBricks.Group(positions);

    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<Vector3>> expected;
    std::vector<uint32_t> expectedOff;
    for (uint32_t i = 0; i < positions.size(); ++i) {
      const PointGrid::Location at = PointGrid::Locate(positions[i]);
      if (at.cell < 0)
        expectedOff.push_back(i);
      else
        expected[{at.brick.x, at.brick.y, at.brick.z}].push_back(positions[i]);
    }
    EXPECT_EQ(std::vector<uint32_t>(frameBricks.OffGrid().begin(), frameBricks.OffGrid().end()),
              expectedOff);
    ASSERT_EQ(frameBricks.Bricks().size(), expected.size()) << size;
    uint32_t next = 0;
    for (const FrameBricks::Brick& b : frameBricks.Bricks()) {
      EXPECT_EQ(b.begin, next);
      next = b.end;
      const auto& want = expected[{b.key.x, b.key.y, b.key.z}];
      ASSERT_EQ(b.end - b.begin, want.size());
      std::vector<float> x(want.size() + 4), y(want.size() + 4), z(want.size() + 4);
      FrameBricks::PositionsOf(b, &frameBricks.Records()[b.begin], want.size(), x.data(), y.data(),
                               z.data());
      for (size_t k = 0; k < want.size(); ++k) {
        const Vector3 p(x[k], y[k], z[k]);
        EXPECT_TRUE(SameBits(p, want[k])) << engine::ToString(p, 3);
        const PointGrid::Location at = PointGrid::Locate(p);
        EXPECT_EQ(at.cell, FrameBricks::CellOf(frameBricks.Records()[b.begin + k]));
        EXPECT_EQ(at.brick, b.key);
      }
    }
    EXPECT_EQ(next, frameBricks.Records().size());
  }
}

// Ordered by a key, the bricks come in key order, ties in the order they were first seen, each
// with the same records as unordered.
TEST(FrameBricksTest, OrderedBricksKeepTheirRecords) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  std::vector<Vector3> positions;
  for (int i = 0; i < 20000; ++i)
    positions.push_back(MeshPoint::SnapToGrid({u(rng), u(rng), u(rng)}));
  // Keys over several bytes, with many ties.
  auto keyOf = [](const FrameBricks::Brick& b) {
    return static_cast<uint32_t>((b.x & 3) << 24 | (b.y & 1) << 9 | (b.z & 7));
  };
  FrameBricks plain;
  plain.Group(positions);
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<FrameBricks::Record>> want;
  std::vector<std::pair<uint32_t, size_t>> expectedOrder;  // key, first-seen position
  for (size_t i = 0; i < plain.Bricks().size(); ++i) {
    const FrameBricks::Brick& b = plain.Bricks()[i];
    want[{b.key.x, b.key.y, b.key.z}].assign(plain.Records().begin() + b.begin,
                                             plain.Records().begin() + b.end);
    expectedOrder.push_back({keyOf(b), i});
  }
  std::stable_sort(expectedOrder.begin(), expectedOrder.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  FrameBricks ordered;
  ordered.Group(positions, keyOf);
  ASSERT_EQ(ordered.Bricks().size(), plain.Bricks().size());
  for (size_t j = 0; j < ordered.Bricks().size(); ++j) {
    const FrameBricks::Brick& b = ordered.Bricks()[j];
    EXPECT_EQ(b.key, plain.Bricks()[expectedOrder[j].second].key) << j;
    EXPECT_EQ(std::vector<FrameBricks::Record>(ordered.Records().begin() + b.begin,
                                               ordered.Records().begin() + b.end),
              (want[{b.key.x, b.key.y, b.key.z}]));
  }
}

}  // namespace
}  // namespace havrelo

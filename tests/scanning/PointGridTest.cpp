#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "scanning/MeshPoint.h"
#include "scanning/MeshPointPool.h"
#include "scanning/PointGrid.h"

namespace havrelo {
namespace {

using engine::Vector3;

// Every grid coordinate the cells cover: the cell is the snap's own value, the brick is the key
// of the snap to 10 cm, and the five cells of one bucket get five distinct offsets.
TEST(PointGridTest, CellsAndBricksAgreeWithTheSnapOverTheWholeRange) {
  int32_t previousBucket = 0;
  uint32_t previousBrick = 0;
  int offsetInBucket = 0;
  int failures = 0;
  for (int32_t n = -(1 << 20) + 1; n < (1 << 20) && failures < 10; ++n) {
    const float x = static_cast<float>(n) / 50.0f;
    const Vector3 snapped = MeshPoint::SnapToGrid({x, -x, 0.0f});
    const PointGrid::Location at = PointGrid::Locate({x, -x, 0.0f});
    const GridKey bucket = GridKey::Of(MeshPoint::SnapToGrid({x, -x, 0.0f}, 10.0f));
    const bool ok = snapped.x == x && at.cell >= 0 && at.brick == bucket;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "n = " << n << " x = " << x << " cell " << at.cell;
      continue;
    }
    // Cells of one bucket follow each other along x: offsets 0..4 in turn.
    const int32_t b = static_cast<int32_t>(std::lround(MeshPoint::SnapCoordinate(x, 10.0f) * 10));
    if (b != previousBucket || at.brick.x != previousBrick) offsetInBucket = 0;
    const int xOffset = at.cell % PointGrid::kBrickCells;
    if (xOffset != offsetInBucket && n > -(1 << 20) + 6) {
      ++failures;
      ADD_FAILURE() << "n = " << n << " x offset " << xOffset << " expected " << offsetInBucket;
    }
    ++offsetInBucket;
    previousBucket = b;
    previousBrick = at.brick.x;
  }
}

TEST(PointGridTest, OffGridPositionsAreExactKeysInTheirBucket) {
  MeshPointPool pool;
  PointGrid grid(pool);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Vector3> positions = {
      {0.02f, 0.0f, 0.0f},       // a cell
      {0.0700001f, 0.0f, 0.0f},  // unsnapped: same bucket as 0.06
      {0.06f, 0.0f, 0.0f},       // the cell next to it
      {nan, 1.0f, 2.0f},         // NaN
      {3.0e5f, 0.0f, 0.0f},      // beyond the cells' range
      {-0.0f, 0.04f, -0.04f},    // -0 is the cell at +0
  };
  for (const Vector3& p : positions) {
    ASSERT_EQ(grid.Find(p), PointGrid::kNone);
    const uint32_t index = pool.Add(p, {}, false);
    grid.Insert(PointGrid::Locate(p), index);
  }
  EXPECT_EQ(grid.Size(), positions.size());
  for (size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(grid.Find(positions[i]), i);
  EXPECT_EQ(grid.Find({0.0f, 0.04f, -0.04f}), 5u);
  EXPECT_EQ(grid.Find({nan, 1.0f, 2.0f}), 3u);
  EXPECT_EQ(grid.Find({0.0700002f, 0.0f, 0.0f}), PointGrid::kNone);
  EXPECT_EQ(PointGrid::Locate({0.0700001f, 0.0f, 0.0f}).cell, -1);
  EXPECT_EQ(PointGrid::Locate({nan, 0.0f, 0.0f}).cell, -1);

  // The bucket at 0.1 holds the cell 0.06 and the unsnapped point, cells first.
  std::vector<uint32_t> inBucket;
  EXPECT_TRUE(grid.ForEachInBrick(GridKey::Of({0.1f, 0.0f, 0.0f}),
                                  [&](uint32_t i) { inBucket.push_back(i); }));
  EXPECT_EQ(inBucket, (std::vector<uint32_t>{2, 1}));
  EXPECT_TRUE(grid.HasBrick(GridKey::Of(MeshPoint::SnapToGrid({3.0e5f, 0.0f, 0.0f}, 10.0f))));
  EXPECT_FALSE(grid.HasBrick(GridKey::Of({0.2f, 0.0f, 0.0f})));

  // A taken position is refused and leaves the grid as it was.
  const uint32_t again = pool.Add(positions[1], {}, false);
  EXPECT_THROW(grid.Insert(PointGrid::Locate(positions[1]), again), std::logic_error);
  const uint32_t again2 = pool.Add(positions[0], {}, false);
  EXPECT_THROW(grid.Insert(PointGrid::Locate(positions[0]), again2), std::logic_error);
  EXPECT_EQ(grid.Size(), positions.size());

  grid.Clear();
  EXPECT_TRUE(grid.Empty());
  EXPECT_EQ(grid.Find(positions[0]), PointGrid::kNone);
  EXPECT_FALSE(grid.HasBrick(GridKey::Of({0.0f, 0.0f, 0.0f})));
}

// A full brick, filled in a scattered order: every cell keeps its own point.
TEST(PointGridTest, EveryCellOfABrickKeepsItsPoint) {
  MeshPointPool pool;
  PointGrid grid(pool);
  std::vector<Vector3> cells;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j)
      for (int k = -2; k <= 2; ++k)
        cells.push_back({static_cast<float>(i + 15) / 50.0f, static_cast<float>(j - 5) / 50.0f,
                         static_cast<float>(k) / 50.0f});
  for (size_t s = 0; s < cells.size(); ++s) {
    const Vector3& p = cells[(s * 37) % cells.size()];
    grid.Insert(PointGrid::Locate(p), pool.Add(p, {}, false));
  }
  ASSERT_EQ(grid.Size(), 125u);
  const GridKey brick = PointGrid::Locate(cells[0]).brick;
  for (const Vector3& p : cells) {
    const uint32_t index = grid.Find(p);
    ASSERT_NE(index, PointGrid::kNone);
    EXPECT_EQ(pool[index].VertexValue.position, p);
    EXPECT_EQ(PointGrid::Locate(p).brick, brick);
  }
  int n = 0;
  grid.ForEachInBrick(brick, [&](uint32_t) { ++n; });
  EXPECT_EQ(n, 125);
}

// A pool growing over chunk boundaries while pages ahead are faulted in on a worker keeps every
// point where it was written; cleared in the middle of a fault-in and grown again, it starts over
// whole.
TEST(MeshPointPoolTest, PointsSurviveGrowthAheadOfThemAndAClearDuringIt) {
  MeshPointPool pool;
  auto fill = [&pool](uint32_t n, uint8_t tag) {
    for (uint32_t i = 0; i < n; ++i)
      ASSERT_EQ(pool.Add({static_cast<float>(i), 0.0f, 0.0f}, {tag, 0, 0, 255}, i % 2 == 0), i);
  };
  auto check = [&pool](uint32_t n, uint8_t tag) {
    ASSERT_EQ(pool.Size(), n);
    for (uint32_t i = 0; i < n; ++i) {
      const MeshPoint& p = pool[i];
      ASSERT_EQ(p.VertexValue.position.x, static_cast<float>(i));
      ASSERT_EQ(p.VertexValue.color.r, tag);
      ASSERT_EQ(p.IsDensityPoint, i % 2 == 0);
    }
  };
  fill(600000, 1);  // over two chunk boundaries
  check(600000, 1);
  pool.Clear();
  fill(70000, 2);  // just past where faulting in starts: a fault-in has been handed out
  pool.Clear();
  EXPECT_EQ(pool.Size(), 0u);
  fill(300000, 3);
  check(300000, 3);
}

}  // namespace
}  // namespace havrelo

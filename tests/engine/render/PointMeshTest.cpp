/*
 * Checks how a point mesh gathers marked slots into half-open ranges to upload. Each test first
 * takes the initial full range, so that later results come only from its own MarkChanged calls.
 */
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/PointMesh.h"

namespace engine {
namespace {

using Ranges = std::vector<PointMesh::Range>;

TEST(PointMeshRanges, ScatteredChangesStaySeparateAndNearOnesMerge) {
  std::vector<PointVertex> storage(1000);
  PointMesh mesh("Point Cloud");
  mesh.SetVertexSource(storage.data(), 1000);
  mesh.SetVertexCount(1000);
  Ranges out;
  mesh.TakeChangedRanges(out);  // the first upload takes everything
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first, 0);
  EXPECT_EQ(out[0].end, 1000);

  // Marked out of order on purpose: the ranges come back sorted by first slot.
  mesh.MarkChanged(900, 901);
  mesh.MarkChanged(10, 11);
  mesh.MarkChanged(12, 13);  // two slots from the last: one upload
  mesh.MarkChanged(500, 510);
  mesh.TakeChangedRanges(out);
  ASSERT_EQ(out.size(), 3u);
  // [10, 11) and [12, 13) become [10, 13), which also carries the unmarked slot 11.
  EXPECT_EQ(out[0].first, 10);
  EXPECT_EQ(out[0].end, 13);
  EXPECT_EQ(out[1].first, 500);
  EXPECT_EQ(out[2].end, 901);
  // Taking the ranges empties the record, for TakeChanged as well.
  mesh.TakeChangedRanges(out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(mesh.TakeChanged().empty());
}

TEST(PointMeshRanges, ManyRangesCollapseAndCountLimitsThem) {
  std::vector<PointVertex> storage(100000);
  PointMesh mesh("Point Cloud");
  mesh.SetVertexSource(storage.data(), 100000);
  mesh.SetVertexCount(50000);
  Ranges out;
  mesh.TakeChangedRanges(out);
  // Single slots with gaps of four, reaching up to 99995, well past the count of 50000. They come
  // back as one range instead of thousands.
  for (int i = 0; i < 20000; ++i) mesh.MarkChanged(i * 5, i * 5 + 1);
  mesh.TakeChangedRanges(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first, 0);
  EXPECT_EQ(out[0].end, 50000);    // clipped to the drawn count
  mesh.MarkChanged(60000, 60010);  // beyond the count: nothing to send yet
  mesh.TakeChangedRanges(out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace engine

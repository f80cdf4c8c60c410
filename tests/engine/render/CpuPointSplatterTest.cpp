#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/CpuPointSplatter.h"

namespace engine {
namespace {

// Many points on few depths, so ties are everywhere: whatever the thread count, every pixel must
// hold the first point drawn at its nearest depth, exactly as one thread draws it.
TEST(CpuPointSplatter, PictureDoesNotDependOnTheThreadCount) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.2f, 1.2f);
  std::uniform_int_distribution<int> depth(0, 3);
  std::vector<PointVertex> points(60000);
  for (auto& p : points)
    p = {{u(rng), u(rng), -2.0f - 0.5f * static_cast<float>(depth(rng))},
         {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
          static_cast<uint8_t>(rng() % 8 == 0 ? 0 : 255)}};
  std::vector<uint32_t> order(points.size() / 2);
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<uint32_t>((i * 7919) % points.size());
  order[5] = static_cast<uint32_t>(points.size() + 3);  // past the storage: skipped

  std::vector<SplatBatch> batches(3);
  const Matrix4x4 proj = Matrix4x4::Perspective(60.0f, 1.5f, 0.1f, 100.0f);
  for (size_t k = 0; k < batches.size(); ++k) {
    batches[k].vertices = points.data();
    batches[k].capacity = static_cast<int32_t>(points.size());
    batches[k].count = static_cast<int32_t>(points.size());
    batches[k].mvp = proj;
    batches[k].pointSize = static_cast<float>(1 << k);  // 1, 2, 4
  }
  batches[1].indices = order.data();
  batches[1].count = static_cast<int32_t>(order.size());
  batches[2].tint = {1.0f, 0.5f, 0.25f, 1.0f};

  CpuPointSplatter one(1);
  ASSERT_EQ(one.Draw(batches, 150, 97), 60000 + 30000 + 60000);
  const std::vector<uint64_t> expected(one.pixels(), one.pixels() + 150 * 97);
  int drawn = 0;
  for (uint64_t px : expected) drawn += SplatDepth(px) < 1.0f;
  EXPECT_GT(drawn, 150 * 97 / 2);
  for (int threads : {2, 3, 8}) {
    CpuPointSplatter many(threads);
    for (int round = 0; round < 2; ++round) {  // the second round reuses the buffers
      many.Draw(batches, 150, 97);
      EXPECT_EQ(std::memcmp(many.pixels(), expected.data(), expected.size() * 8), 0)
          << threads << " threads, round " << round;
    }
  }
  // Distance-sized points and eye-dome shading are the same at every thread count too.
  for (auto& b : batches) {
    b.sizeScale = 12.0f;
    b.maxSize = 9.0f;
  }
  EyeDome dome;
  dome.nearClip = 0.1f;
  dome.farClip = 100.0f;
  one.Draw(batches, 150, 97);
  one.Shade(dome);
  const std::vector<uint64_t> shaded(one.pixels(), one.pixels() + 150 * 97);
  int darker = 0;
  for (size_t i = 0; i < shaded.size(); ++i) darker += (shaded[i] >> 32) != (expected[i] >> 32);
  EXPECT_GT(darker, 100) << "the depth steps are shaded";
  for (int threads : {3, 8}) {
    CpuPointSplatter many(threads);
    many.Draw(batches, 150, 97);
    many.Shade(dome);
    EXPECT_EQ(std::memcmp(many.pixels(), shaded.data(), shaded.size() * 8), 0) << threads;
  }
  // A smaller target after a bigger one, and nothing to draw.
  one.Draw({}, 40, 30);
  for (int i = 0; i < 40 * 30; ++i) ASSERT_EQ(SplatDepth(one.pixels()[i]), 1.0f);
}

}  // namespace
}  // namespace engine

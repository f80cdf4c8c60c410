#include <algorithm>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "scanning/MeshPoint.h"
#include "scanning/MeshPointQueue.h"

namespace havrelo {
namespace {

// Growth while the ring has wrapped must keep FIFO order.
TEST(MeshPointQueueTest, KeepsOrderAcrossWrapAndGrowth) {
  std::vector<MeshPoint> points(5000, MeshPoint({0, 0, 0}, {}, false));
  MeshPointQueue q;
  size_t next = 0;
  size_t expected = 0;
  for (int round = 0; round < 50; ++round) {
    for (int i = 0; i < 90 && next < points.size(); ++i) q.Enqueue(&points[next++]);
    MeshPoint* p = nullptr;
    for (int i = 0; i < 60 && q.TryDequeue(p); ++i) ASSERT_EQ(p, &points[expected++]);
  }
  std::vector<MeshPoint*> batch;
  for (size_t i = next; i < points.size(); ++i) batch.push_back(&points[i]);
  q.Enqueue(batch);
  EXPECT_EQ(q.Count(), points.size() - expected);
  MeshPoint* p = nullptr;
  while (q.TryDequeue(p)) ASSERT_EQ(p, &points[expected++]);
  EXPECT_EQ(expected, points.size());
  EXPECT_TRUE(q.IsEmpty());
  q.Enqueue(&points[0]);
  q.Clear();
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_FALSE(q.TryDequeue(p));
}

// A floor load's worth of entries, drained with the ring wrapped, then a frame's worth: the ring
// cut back after the load must still hand out every entry in order.
TEST(MeshPointQueueTest, KeepsOrderAfterALoadSizedRingIsCutBack) {
  constexpr size_t kLoad = 1200000;  // past what a drained ring keeps
  std::vector<MeshPoint> points(kLoad, MeshPoint({0, 0, 0}, {}, false));
  MeshPointQueue q;
  MeshPoint* p = nullptr;
  for (size_t i = 0; i < 1000; ++i) q.Enqueue(&points[i]);
  for (size_t i = 0; i < 1000; ++i) ASSERT_TRUE(q.TryDequeue(p));
  std::vector<MeshPoint*> load;
  for (MeshPoint& point : points) load.push_back(&point);
  q.Enqueue(load);
  for (size_t i = 0; i < kLoad; ++i) {
    ASSERT_TRUE(q.TryDequeue(p));
    ASSERT_EQ(p, &points[i]);
  }
  EXPECT_TRUE(q.IsEmpty());
  for (int round = 0; round < 3; ++round) {
    q.Enqueue(std::span(load).subspan(1000, 50000));
    EXPECT_EQ(q.Count(), 50000u);
    for (size_t i = 1000; i < 51000; ++i) {
      ASSERT_TRUE(q.TryDequeue(p));
      ASSERT_EQ(p, &points[i]);
    }
    EXPECT_FALSE(q.TryDequeue(p));
  }
}

// Runs taken at once, some put back, with the ring wrapped and cut back after a load: the queue
// hands out the same entries in the same order as one at a time would.
TEST(MeshPointQueueTest, RunsAndPutBackEntriesKeepTheOrder) {
  constexpr size_t kLoad = 1100000;  // past what a drained ring keeps
  std::vector<MeshPoint> points(kLoad, MeshPoint({0, 0, 0}, {}, false));
  std::vector<MeshPoint*> all;
  for (MeshPoint& point : points) all.push_back(&point);
  MeshPointQueue q;
  MeshPoint* run[700];
  EXPECT_EQ(q.TryDequeue(std::span<MeshPoint*>(run)), 0u);
  size_t next = 0, expected = 0;
  auto take = [&](size_t want, size_t putBack) {
    const size_t got = q.TryDequeue(std::span<MeshPoint*>(run, want));
    for (size_t i = 0; i + putBack < got; ++i) ASSERT_EQ(run[i], all[expected++]);
    const size_t back = std::min(putBack, got);
    q.Requeue(std::span<MeshPoint* const>(run + got - back, back));
  };
  for (int round = 0; round < 40; ++round) {  // wraps the 1024-entry ring many times
    for (int i = 0; i < 300; ++i) q.Enqueue(all[next++]);
    take(250, 40);
    take(90, 0);
  }
  q.Enqueue(std::span(all).subspan(next, kLoad - next));  // grows with entries put back in front
  next = kLoad;
  while (expected < kLoad) {
    take(700, 3);
    if (expected + 3 >= kLoad) take(700, 0);
  }
  EXPECT_TRUE(q.IsEmpty());
  q.Enqueue(std::span(all).subspan(0, 2000));  // after the cut back
  expected = 0;
  while (expected < 2000) take(700, 2000 - expected > 1 ? 1 : 0);
  EXPECT_TRUE(q.IsEmpty());
}

}  // namespace
}  // namespace havrelo

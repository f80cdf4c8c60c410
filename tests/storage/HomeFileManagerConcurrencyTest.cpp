/*
 * Two threads change one home file at the same time, and the result is checked after the join. The
 * worker raises one counter of the shared floor and saves its points every tenth round, while the
 * test's own thread raises another counter and saves other floors in between.
 */
#include <thread>

#include <gtest/gtest.h>

#include "common/TempFolder.h"
#include "storage/HomeFileManager.h"

namespace havrelo {
namespace {

// The mesh save (a worker) and the floors screen (the frame thread) change the same floor at the
// same time; neither change may be lost.
TEST(HomeFileManagerConcurrencyTest, ConcurrentFloorUpdatesAreNotLost) {
  test::TempFolder dir;
  FloorData floor;
  floor.UniqueGuid = "shared";
  HomeFileManager::SaveFloorData(dir.Str(), floor);
  constexpr int kRounds = 60;
  FloorCloud cloud;
  cloud.RegularPoints.push_back({engine::Vector3(1, 2, 3), engine::Color32(1, 2, 3, 255)});

  std::thread worker([&] {
    for (int i = 1; i <= kRounds; ++i) {
      HomeFileManager::UpdateFloorData(dir.Str(), "shared",
                                       [](FloorData& f) { ++f.NumberOfRegularPoints; });
      if (i % 10 == 0) {
        cloud.NumberOfRegularPoints = cloud.NumberOfDensityPoints = i;
        HomeFileManager::SaveMeshPoints(dir.Str(), cloud, "shared");
      }
    }
  });
  for (int i = 1; i <= kRounds; ++i) {
    HomeFileManager::UpdateFloorData(dir.Str(), "shared", [](FloorData& f) { ++f.FloorNumber; });
    FloorData other;
    other.UniqueGuid = "other-" + std::to_string(i % 3);
    HomeFileManager::SaveFloorData(dir.Str(), other);
  }
  worker.join();

  const HomeData home = HomeFileManager::Load(dir.Str());
  // The shared floor plus other-0, other-1 and other-2: i % 3 gives three ids, and saving an id
  // again replaces its record.
  ASSERT_EQ(home.Floors.size(), 4u);
  const auto shared = HomeFileManager::LoadFloorData(dir.Str(), "shared");
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(shared->FloorNumber, kRounds);
  // The worker's last point save is in round 60, so its count must be the one that stays.
  EXPECT_EQ(shared->NumberOfDensityPoints, kRounds);
  EXPECT_EQ(shared->MeshPointsFile, "MeshPointsshared");
}

}  // namespace
}  // namespace havrelo

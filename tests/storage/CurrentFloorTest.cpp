// The current floor kept across runs, and the two ways a new floor is numbered.

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/TempFolder.h"
#include "engine/platform/Application.h"
#include "engine/platform/PreferencesStore.h"
#include "storage/CurrentFloor.h"

namespace havrelo {
namespace {

HomeData HomeNumbered(const std::vector<int32_t>& numbers) {
  HomeData home;
  for (const int32_t n : numbers) {
    FloorData f;
    f.FloorNumber = n;
    home.Floors.push_back(f);
  }
  return home;
}

// Each list goes through both rules. For {0, 5} the count gives 2 and the highest plus one gives
// 6; {-2, -1} gives 2 and 0. At kMax one more would overflow int32_t, so the expected number stays
// at kMax.
TEST(CurrentFloorTest, NewFloorsAreNumberedByCountInTheAppAndAboveTheHighestByTheCommand) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const struct {
    std::vector<int32_t> numbers;
    int32_t byCount, aboveHighest;
  } cases[] = {
      {{}, 0, 0},
      {{0}, 1, 1},
      {{0, 1, 2}, 3, 3},
      // A gap or a high number: the app's count repeats a number already there.
      {{0, 5}, 2, 6},
      {{3, 1}, 2, 4},
      {{-2, -1}, 2, 0},
      {{1, 1}, 2, 2},
      {{kMax}, 1, kMax},
  };
  for (const auto& c : cases) {
    const HomeData home = HomeNumbered(c.numbers);
    EXPECT_EQ(NextFloorNumber(home, FloorNumbering::CountOfFloors), c.byCount)
        << testing::PrintToString(c.numbers);
    EXPECT_EQ(NextFloorNumber(home, FloorNumbering::AboveHighest), c.aboveHighest)
        << testing::PrintToString(c.numbers);
  }
}

TEST(CurrentFloorTest, IsKeptInThePreferencesFileAndClearedByRemovingIt) {
  test::TempFolder dir;
  engine::Application::Configure(dir.Path() / "data", dir.Path() / "cache");
  // Reload comes after Configure so that the preferences are read from the temporary folder and
  // not kept from an earlier test in the same process.
  engine::Preferences::Reload();
  EXPECT_EQ(CurrentFloor::Id(), "");
  CurrentFloor::Set("floor-a");
  // A second store opened on the file shows that Set has already written the id to disk, which
  // Id() alone could not prove.
  EXPECT_EQ(
      engine::PreferencesStore(dir.Path() / "data" / "preferences.json").GetString("LastUsedFloor"),
      "floor-a");
  CurrentFloor::Restore("");
  EXPECT_FALSE(engine::Preferences::Get().HasKey("LastUsedFloor"));
  CurrentFloor::Restore("floor-b");
  EXPECT_EQ(CurrentFloor::Id(), "floor-b");
  // Restore has just put an id back, so the key's absence from the file afterwards is the work of
  // Clear.
  CurrentFloor::Clear();
  EXPECT_FALSE(
      engine::PreferencesStore(dir.Path() / "data" / "preferences.json").HasKey("LastUsedFloor"));
}

}  // namespace
}  // namespace havrelo

/*
 * Reads and writes the current floor's guid straight through the engine's preferences, keeping no
 * copy here, and works out a new floor's number from the floors a home already has.
 */
#include "storage/CurrentFloor.h"

#include <algorithm>
#include <limits>

#include "engine/platform/PreferencesStore.h"

namespace havrelo {

std::string CurrentFloor::Id() { return engine::Preferences::Get().GetString(kPreferenceKey); }

void CurrentFloor::Set(const std::string& floorGuid) {
  engine::Preferences::Get().SetString(kPreferenceKey, floorGuid);
}

void CurrentFloor::Clear() { engine::Preferences::Get().DeleteKey(kPreferenceKey); }

void CurrentFloor::Restore(const std::string& floorGuid) {
  if (floorGuid.empty())
    Clear();
  else
    Set(floorGuid);
}

int32_t NextFloorNumber(const HomeData& home, FloorNumbering rule) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  switch (rule) {
    case FloorNumbering::CountOfFloors:
      return static_cast<int32_t>(std::min<size_t>(home.Floors.size(), kMax));
    case FloorNumbering::AboveHighest: {
      if (home.Floors.empty()) return 0;
      // Starts from a real floor rather than 0, so negative numbers work: floors -3 and -2 give
      // -1.
      int32_t highest = home.Floors.front().FloorNumber;
      for (const FloorData& f : home.Floors) highest = std::max(highest, f.FloorNumber);
      // At the largest int32_t the number is repeated, because adding one would overflow.
      return highest == kMax ? highest : highest + 1;
    }
  }
  return 0;
}

}  // namespace havrelo

#pragma once
// The floor the app shows, scans into and places devices on: kept across runs as the preference
// "LastUsedFloor" (a floor's guid; none until a floor is scanned or chosen), and the number a new
// floor is given. Frame thread, or a command's own thread while no frame runs.

#include <cstdint>
#include <string>

#include "storage/HomeData.h"

namespace havrelo {

class CurrentFloor {
 public:
  // The preference's name, as preference files hold it.
  static constexpr const char* kPreferenceKey = "LastUsedFloor";

  // The current floor's guid; empty when there is none.
  static std::string Id();
  static void Set(const std::string& floorGuid);
  // No floor is current any more: the preference is removed, not set to an empty guid.
  static void Clear();
  // Sets the guid, or clears the preference when it is empty (what a way back restores).
  static void Restore(const std::string& floorGuid);
};

// How a new floor is numbered.
enum class FloorNumbering {
  // The app: by the count of floors there are. Floors may share a number (the list keeps equal
  // numbers in the order they were saved), and the person sees the number on the details page and
  // corrects it there.
  CountOfFloors,
  // `havrelo scan`: one above the highest number (0 in an empty home), so that a command, with no
  // one to correct the number, never gives a new floor the number of one already there.
  AboveHighest,
};

int32_t NextFloorNumber(const HomeData& home, FloorNumbering rule);

}  // namespace havrelo

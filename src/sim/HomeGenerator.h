#pragma once
// Procedural furnished floors: rooms with floor, ceiling and walls, doorways between neighbouring
// rooms, windows in outside walls, and furniture against the walls. The same preset and seed
// always give the same home.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/Home.h"

namespace sim {

enum class HomePreset { Studio, TwoRoomApartment, LargerFloor };

class HomeGenerator {
 public:
  // Built and ready for queries.
  static std::unique_ptr<Home> Generate(HomePreset preset, uint32_t seed);
  // "studio", "two-room", "larger-floor"; false for any other name.
  static bool ParsePreset(const std::string& name, HomePreset& preset);
  static std::vector<std::string> PresetNames();
};

}  // namespace sim

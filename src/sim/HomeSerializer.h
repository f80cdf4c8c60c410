#pragma once
// A home's geometry and looks (name, vertices, indices, triangle materials, materials, vertex
// colours, texture coordinates and textures) as bytes, to hand a home from the process that
// parsed its mesh file to the one that uses it. Decode checks every count against the bytes
// there are and the limits, every index against the vertices and every material and texture
// reference, so the bytes of a child that went wrong cannot make a home that reads out of range.
// Rooms and doors are not carried (a mesh file has none). Any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Home.h"
#include "sim/MeshFileLimits.h"

namespace sim {

class HomeSerializer {
 public:
  // With the parse's warnings, for the receiving side to log (the parsing child does not).
  static std::vector<uint8_t> Encode(const Home& home, const std::vector<std::string>& warnings = {});
  // The home, not yet built; throws std::runtime_error naming what is wrong.
  static std::unique_ptr<Home> Decode(std::string_view bytes, const MeshFileLimits& limits,
                                      std::vector<std::string>* warnings = nullptr);
};

}  // namespace sim

#pragma once
// What a mesh file may ask of the program that reads it. A home's mesh has a few million
// triangles at most and spans tens of metres; a file past these is refused with a message
// instead of being read until memory or patience runs out (a home drawn in millimetres, as CAD
// programs write it, is a thousand times too large and grew the walk's maps to gigabytes).

#include <cstddef>
#include <cstdint>

namespace sim {

struct MeshFileLimits {
  uint64_t maxFileBytes = uint64_t{512} << 20;
  size_t maxVertices = 20'000'000;
  size_t maxTriangles = 20'000'000;
  size_t maxTextureBytes = size_t{512} << 20;  // decoded, all textures together
  float maxExtentMetres = 300.0f;              // the longest side of the home's bounds
  double maxSeconds = 60.0;                    // reading and parsing, wall clock
  // Address space the parsing process may add: the parser asked for 11 GB on a 64 KiB file. Not
  // under AddressSanitizer, whose shadow memory takes terabytes of it.
  uint64_t maxMemoryBytes = uint64_t{6} << 30;
};

}  // namespace sim

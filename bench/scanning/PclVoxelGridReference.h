#pragma once
// A reference figure for "points into a voxel grid per second": PCL's VoxelGrid filter.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace havrelo::bench {

struct ColouredPoint {
  float x, y, z;
  uint8_t r, g, b;
};

struct VoxelGridRun {
  double seconds = 0.0;
  size_t pointsIn = 0;   // over all repeats
  size_t pointsOut = 0;  // of one run
};

VoxelGridRun PclVoxelGrid(const std::vector<ColouredPoint>& points, float leaf, int repeats);

}  // namespace havrelo::bench

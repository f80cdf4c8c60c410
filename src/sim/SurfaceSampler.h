#pragma once
// Samples a home's surfaces on a regular spacing, each sample standing for an equal share of its
// triangle's area, and tells the ceiling apart: a near-horizontal surface with nothing above it.
// The ground truth behind the tour planner, the coverage figures and the fidelity scorer.
// Thread-safe on a built home.

#include <cstdint>
#include <vector>

#include "sim/Home.h"

namespace sim {

struct SurfaceSample {
  Vector3 position{};
  Vector3 normal{};  // unit, of the triangle as wound (its sign carries no meaning)
  float area = 0.0f;
  uint32_t triangle = 0;
  float u = 0.0f, v = 0.0f;  // barycentric weights of the triangle's corners 1 and 2
  bool ceiling = false;
};

class SurfaceSampler {
 public:
  // Points on a square grid of `spacing` metres laid in each triangle's plane; a triangle too
  // small to hold a grid point gets one sample at its centroid. Degenerate triangles give none.
  // Empty when the home would need more than maxSamples.
  static std::vector<SurfaceSample> Sample(const Home& home, float spacing,
                                           size_t maxSamples = 60'000'000);
  // Per triangle: whether it belongs to the ceiling: within 25 degrees of horizontal, open to
  // the sky straight above its centre, and at a height that holds at least a tenth as much such
  // surface as the most common one (which leaves out lintels). Needs a built home.
  static std::vector<uint8_t> CeilingTriangles(const Home& home);
  // Sets `ceiling` on every sample from CeilingTriangles.
  static void MarkCeiling(const Home& home, std::vector<SurfaceSample>& samples);
};

}  // namespace sim

#pragma once
// How much of a home's surface a walk lets the phone see: the share of the non-ceiling surface
// that came into the depth sensor's view, in range and unhidden, at some moment of the walk, and
// the same share of just the surface that can be seen at all from eye height above the walkable
// floor (the part no tour could do better on). Thread-safe; spreads its rays over TBB workers.

#include <cstdint>
#include <vector>

#include "sim/CameraWalk.h"
#include "sim/Home.h"
#include "sim/SurfaceSampler.h"

namespace sim {

struct CoverageSettings {
  float spacing = 0.05f;               // metres between surface samples
  double posesPerSecond = 6.0;         // of walk
  float range = 5.0f;                  // the scan keeps nothing farther away
  float grazingDegrees = 80.0f;        // surfaces seen more obliquely give no depth
  float tanHalfVertical = 0.57735f;    // the view along the display's long side
  float tanHalfHorizontal = 0.26647f;  // and across it (depth covers what the display shows)
  float placeSpacing = 0.5f;           // walkable places tried for what can be seen at all

  // The depth image's view on a device whose display has this size and vertical field of view
  // (the depth image covers what the display shows).
  static CoverageSettings ForDisplay(float longSideFovDegrees, int screenWidth, int screenHeight);
};

struct Coverage {
  double surface = 0.0;      // square metres of non-ceiling surface
  double seen = 0.0;         // of which the walk saw
  double visible = 0.0;      // of which can be seen from the walkable floor
  double seenVisible = 0.0;  // of which the walk saw
  double share() const { return surface > 0.0 ? seen / surface : 0.0; }
  double shareOfVisible() const { return visible > 0.0 ? seenVisible / visible : 0.0; }
};

class WalkCoverage {
 public:
  // The first `seconds` of the walk's tour (its whole length when 0 or less).
  static Coverage Measure(const Home& home, const CameraWalk& walk, double seconds,
                          const CoverageSettings& settings = {});
  // Per sample, whether the walk saw it (ceiling samples included; `spacing` is not used).
  static std::vector<uint8_t> Seen(const Home& home, const CameraWalk& walk, double seconds,
                                   const CoverageSettings& settings,
                                   const std::vector<SurfaceSample>& samples);
};

}  // namespace sim

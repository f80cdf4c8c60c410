#pragma once
// Fills the points manager with the cloud a scan of a simulated home would leave: every surface
// sampled on the 2 cm grid, coloured by its albedo, ceilings left out (as the post-scan step
// removes them). Also plain planes for tests that need a wall or a floor at a known place.
// Frame thread only.

#include <cstdint>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/PointVertex.h"

namespace sim {
class Home;
}

namespace havrelo {

class PointsManager;

class SyntheticFloor {
 public:
  // Points entered (positions already present are skipped). `copies` repeats the home side by
  // side along x, `gap` metres apart, for clouds larger than one home.
  static int64_t FillFromHome(PointsManager& points, const sim::Home& home, int copies = 1,
                              float gap = 1.0f);
  // An axis-aligned rectangle of grid points: min and max span two axes, the third is constant.
  static int64_t FillRectangle(PointsManager& points, const engine::Vector3& min,
                               const engine::Vector3& max, engine::Color32 color);
  // The manager's points as drawable vertices.
  static std::vector<engine::PointVertex> Vertices(const PointsManager& points);
};

}  // namespace havrelo

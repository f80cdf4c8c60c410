#pragma once
// The three point materials of the point-cloud buffers. A point stands for a cell of surface
// kCellSize across and is drawn that size in the world, so a scanned wall reads closed at every
// distance: Small, Normal and Big are multiples of the cell, and their old fixed sizes in pixels
// are the least they shrink to far away. Shared, never freed; a cleared slot (all zero, alpha 0)
// draws nothing with any of them.

#include "engine/render/Material.h"

namespace engine {

struct PointMaterials {
  static constexpr float kCellSize = 0.02f;  // metres
  static const Material& Small();            // 0.6 cells, at least 1 pixel
  static const Material& Normal();  // 1.3 cells (neighbours overlap a little), at least 2 pixels
  static const Material& Big();     // 2 cells, at least 4 pixels
};

}  // namespace engine

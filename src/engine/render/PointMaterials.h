#pragma once
// The three point materials of the point-cloud buffers, by on-screen point size. Shared, never
// freed; a cleared slot (all zero, alpha 0) draws nothing with any of them.

#include "engine/render/Material.h"

namespace engine {

struct PointMaterials {
  static const Material& Small();   // 1 pixel
  static const Material& Normal();  // 2 pixels
  static const Material& Big();     // 4 pixels
};

}  // namespace engine

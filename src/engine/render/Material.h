#pragma once
// What a renderer draws a mesh with. Point materials differ by point size in pixels.

#include <string>

#include "engine/core/Math.h"

namespace engine {

struct Material {
  std::string name;
  float pointSize = 1.0f;               // pixels, for point meshes
  Color color{1.0f, 1.0f, 1.0f, 1.0f};  // tint (multiplied with vertex colours where they exist)
};

}  // namespace engine

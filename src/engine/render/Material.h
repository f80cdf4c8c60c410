#pragma once
// What a renderer draws a mesh with. Point materials differ by point size: a fixed size in
// pixels, or the size of a patch of surface each point stands for, so that its size on screen
// follows its distance (never below the pixel size, never above a cap the renderer sets from the
// target's height).

#include <string>

#include "engine/core/Math.h"

namespace engine {

struct Material {
  std::string name;
  float pointSize = 1.0f;               // pixels, for point meshes
  Color color{1.0f, 1.0f, 1.0f, 1.0f};  // tint (multiplied with vertex colours where they exist)
  float pointWorldSize = 0.0f;          // metres across; 0: pointSize pixels at every distance
};

}  // namespace engine

#pragma once
// How a mesh file written in other units or with another up axis is brought into the home's
// metres with y up.

namespace sim {

enum class UpAxis { Y, Z };

// For files written otherwise: z up (x stays, z becomes y, y becomes -z) and a scale to metres.
struct MeshFileOptions {
  UpAxis up = UpAxis::Y;
  float scale = 1.0f;
};

}  // namespace sim

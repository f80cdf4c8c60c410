#pragma once
// The vertex of point meshes: position then colour, 16 bytes, no padding. The GPU layout is
// attribute 0 = 3 x float32 at offset 0, attribute 1 = 4 x unsigned normalised byte at offset 12.

#include <cstddef>

#include "engine/core/Math.h"

namespace engine {

struct PointVertex {
  Vector3 position{0.0f};  // offset 0
  Color32 color{};         // offset 12
  PointVertex() = default;
  PointVertex(const Vector3& p, const Color32& c) : position(p), color(c) {}
};
static_assert(sizeof(PointVertex) == 16, "PointVertex must stay 16 bytes");
static_assert(offsetof(PointVertex, color) == 12);

}  // namespace engine

#pragma once
// A vector as stored in the home and frame files (plain value, three float32 members x, y, z).

#include "engine/core/Math.h"

namespace havrelo {

struct Vector3Serializer {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Vector3Serializer() = default;
  constexpr Vector3Serializer(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  explicit Vector3Serializer(const engine::Vector3& v) : x(v.x), y(v.y), z(v.z) {}

  engine::Vector3 ToVector3() const { return {x, y, z}; }
  bool operator==(const Vector3Serializer&) const = default;
};

}  // namespace havrelo

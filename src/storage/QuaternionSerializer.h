#pragma once
// A rotation as stored in the home file (plain value, float32 members x, y, z, w).

#include "engine/core/Math.h"

namespace havrelo {

struct QuaternionSerializer {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;

  constexpr QuaternionSerializer() = default;
  constexpr QuaternionSerializer(float x_, float y_, float z_, float w_)
      : x(x_), y(y_), z(z_), w(w_) {}
  explicit QuaternionSerializer(const engine::Quaternion& q) : x(q.x), y(q.y), z(q.z), w(q.w) {}

  engine::Quaternion ToQuaternion() const { return engine::MakeQuaternion(x, y, z, w); }
  bool operator==(const QuaternionSerializer&) const = default;
};

}  // namespace havrelo

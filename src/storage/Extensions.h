#pragma once
// Conversions between the math layer's values and their stored records, and fixed four-decimal
// text forms of vectors and floats.

#include <span>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "storage/Matrix4Serializer.h"
#include "storage/QuaternionSerializer.h"
#include "storage/Vector3Serializer.h"

namespace havrelo {

class Extensions {
 public:
  static Vector3Serializer ToVector3Serializer(const engine::Vector3& v) {
    return Vector3Serializer(v);
  }
  static QuaternionSerializer ToQuaternionSerializer(const engine::Quaternion& q) {
    return QuaternionSerializer(q);
  }
  static Matrix4Serializer ToMatrix4Serializer(const engine::Matrix4x4& m) {
    return Matrix4Serializer(m);
  }
  static std::vector<Vector3Serializer> ToVector3SerializerList(
      std::span<const engine::Vector3> vectors);

  // "(x, y, z)" and "(x, y)" with four decimals each, period as separator.
  static std::string ToStringVector(const engine::Vector3& v);
  static std::string ToStringVector(const engine::Vector2& v);
  static std::string ToStringFloat(float f);
};

}  // namespace havrelo

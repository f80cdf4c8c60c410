/*
 * Builds stored vector lists and fixed-point text, with both vector forms relying on ToStringFloat
 * for each component.
 */
#include "storage/Extensions.h"

#include <charconv>

namespace havrelo {

std::vector<Vector3Serializer> Extensions::ToVector3SerializerList(
    std::span<const engine::Vector3> vectors) {
  std::vector<Vector3Serializer> out;
  out.reserve(vectors.size());
  for (const auto& v : vectors) out.emplace_back(v);
  return out;
}

std::string Extensions::ToStringFloat(float f) {
  // The longest finite float needs 45 characters here: sign, 39 digits, point and four decimals,
  // so the conversion cannot run out of room.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed, 4);
  return std::string(buf, res.ptr);
}

std::string Extensions::ToStringVector(const engine::Vector3& v) {
  return "(" + ToStringFloat(v.x) + ", " + ToStringFloat(v.y) + ", " + ToStringFloat(v.z) + ")";
}

std::string Extensions::ToStringVector(const engine::Vector2& v) {
  return "(" + ToStringFloat(v.x) + ", " + ToStringFloat(v.y) + ")";
}

}  // namespace havrelo

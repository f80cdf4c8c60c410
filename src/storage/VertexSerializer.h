#pragma once
// A stored form of a point vertex: the position and the red, green and blue bytes; alpha is not
// kept and comes back as 255.

#include <cstdint>

#include "engine/render/PointVertex.h"
#include "storage/Vector3Serializer.h"

namespace havrelo {

struct VertexSerializer {
  Vector3Serializer position;
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;

  VertexSerializer() = default;
  explicit VertexSerializer(const engine::PointVertex& v)
      : position(v.position), r(v.color.r), g(v.color.g), b(v.color.b) {}

  engine::PointVertex ToVertex() const {
    return engine::PointVertex(position.ToVector3(), engine::Color32(r, g, b, 255));
  }
  bool operator==(const VertexSerializer&) const = default;
};

}  // namespace havrelo

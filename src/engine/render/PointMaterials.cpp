/*
 * Each material is built on its first request and kept as a function-local static, so every call
 * returns the same object; Normal comes to 1.3 * 0.02 = 0.026 m.
 */
#include "engine/render/PointMaterials.h"

namespace engine {

const Material& PointMaterials::Small() {
  static const Material m{"PointsSmall", 1.0f, {1.0f, 1.0f, 1.0f, 1.0f}, 0.6f * kCellSize};
  return m;
}
const Material& PointMaterials::Normal() {
  static const Material m{"PointsNormal", 2.0f, {1.0f, 1.0f, 1.0f, 1.0f}, 1.3f * kCellSize};
  return m;
}
const Material& PointMaterials::Big() {
  static const Material m{"PointsBig", 4.0f, {1.0f, 1.0f, 1.0f, 1.0f}, 2.0f * kCellSize};
  return m;
}

}  // namespace engine

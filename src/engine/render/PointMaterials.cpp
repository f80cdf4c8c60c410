/*
 * Hands out three white materials, each a function-local static built on its first call, so
 * callers share one object per size.
 */
#include "engine/render/PointMaterials.h"

namespace engine {

const Material& PointMaterials::Small() {
  static const Material m{"PointsSmall", 1.0f, {1.0f, 1.0f, 1.0f, 1.0f}};
  return m;
}
const Material& PointMaterials::Normal() {
  static const Material m{"PointsNormal", 2.0f, {1.0f, 1.0f, 1.0f, 1.0f}};
  return m;
}
const Material& PointMaterials::Big() {
  static const Material m{"PointsBig", 4.0f, {1.0f, 1.0f, 1.0f, 1.0f}};
  return m;
}

}  // namespace engine

/*
 * Keeps a collider's registration with Physics in step with its enabled state, using registered_
 * to make repeated calls harmless, and derives world bounds from the triangles.
 */
#include "engine/physics/Collider.h"

#include "engine/physics/Physics.h"

namespace engine {

Collider::~Collider() {
  if (registered_) Physics::Unregister(this);
}

void Collider::OnEnable() {
  if (!registered_) {
    registered_ = true;
    Physics::Register(this);
  }
}

void Collider::OnDisable() {
  if (registered_) {
    registered_ = false;
    Physics::Unregister(this);
  }
}

void Collider::GeometryChanged() {
  if (registered_) Physics::MarkDirty(this);
}

Bounds Collider::bounds() const {
  std::vector<Vector3> v;
  std::vector<uint32_t> i;
  AppendWorldTriangles(v, i);
  Bounds b;
  if (v.empty()) return b;
  // Starts from a real vertex, so the box does not stretch to take in the origin.
  b.SetMinMax(v[0], v[0]);
  for (const Vector3& p : v) b.Encapsulate(p);
  return b;
}

}  // namespace engine

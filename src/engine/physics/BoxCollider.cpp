/*
 * Holds a box as centre and size and writes it out as twelve world-space triangles on request.
 * Both setters report the change through GeometryChanged, so a registered box is refreshed before
 * the next query.
 */
#include "engine/physics/BoxCollider.h"

#include "engine/scene/SceneNode.h"

namespace engine {

void BoxCollider::SetCenter(const Vector3& c) {
  center_ = c;
  GeometryChanged();
}

void BoxCollider::SetSize(const Vector3& s) {
  size_ = s;
  GeometryChanged();
}

void BoxCollider::AppendWorldTriangles(std::vector<Vector3>& vertices,
                                       std::vector<uint32_t>& indices) const {
  const Matrix4x4 m = node().localToWorldMatrix();
  const Vector3 h = size_ * 0.5f;
  const auto base = static_cast<uint32_t>(vertices.size());
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the sign on each axis: corner 5 (binary 101) is +x, -y, +z.
    const Vector3 local{(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z};
    vertices.push_back(m.MultiplyPoint3x4(center_ + local));
  }
  // Two triangles per face; queries turn normals towards the ray, so winding does not matter.
  static constexpr uint32_t kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                            {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto& f : kFaces) {
    // Indices are offset past the vertices already in the list: with base 8 the first face gives
    // 8, 10, 14 and 8, 14, 12.
    for (uint32_t k : {f[0], f[1], f[2], f[0], f[2], f[3]}) indices.push_back(base + k);
  }
}

}  // namespace engine

/*
 * Stores a triangle mesh after filtering out bad index triples, and appends it in world space on
 * request. The filtering in SetMesh is what lets AppendWorldTriangles use the indices unchecked.
 */
#include "engine/physics/MeshCollider.h"

#include <string>

#include "engine/core/HostLog.h"
#include "engine/scene/SceneNode.h"

namespace engine {

void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<int32_t> triangles) {
  const auto n = static_cast<int64_t>(vertices.size());
  size_t kept = 0;
  size_t dropped = 0;
  // Rounds down to whole triples: 8 indices give 6, and the last two are cut off by the resize
  // below.
  const size_t whole = triangles.size() / 3 * 3;
  for (size_t t = 0; t < whole; t += 3) {
    const bool ok = triangles[t] >= 0 && triangles[t] < n && triangles[t + 1] >= 0 &&
                    triangles[t + 1] < n && triangles[t + 2] >= 0 && triangles[t + 2] < n;
    if (!ok) {
      ++dropped;
      continue;
    }
    // Compacts in place; kept does not run ahead of t, so no index is overwritten before it has
    // been read.
    for (int k = 0; k < 3; ++k) triangles[kept++] = triangles[t + static_cast<size_t>(k)];
  }
  if (dropped > 0 || whole != triangles.size()) {
    HostLog::Error("MeshCollider: dropped " + std::to_string(dropped) +
                   " triangles with indices outside the vertex list" +
                   (whole != triangles.size() ? " and a trailing partial triangle" : ""));
  }
  triangles.resize(kept);
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  GeometryChanged();
}

void MeshCollider::ClearMesh() { SetMesh({}, {}); }

void MeshCollider::AppendWorldTriangles(std::vector<Vector3>& vertices,
                                        std::vector<uint32_t>& indices) const {
  const Matrix4x4 m = node().localToWorldMatrix();
  const auto base = static_cast<uint32_t>(vertices.size());
  const bool identity = m == Matrix4x4::Identity();
  for (const Vector3& v : vertices_) vertices.push_back(identity ? v : m.MultiplyPoint3x4(v));
  // The cast loses nothing, since SetMesh kept no negative index; base shifts each index past the
  // vertices of earlier colliders.
  for (int32_t i : triangles_) indices.push_back(base + static_cast<uint32_t>(i));
}

}  // namespace engine

#pragma once
// A triangle mesh in its node's local frame. Triangles referring to missing vertices are dropped
// (and logged) when the mesh is set. Frame thread only.

#include <cstdint>
#include <vector>

#include "engine/physics/Collider.h"

namespace engine {

class MeshCollider : public Collider {
 public:
  MeshCollider() = default;

  bool hasMesh() const { return !triangles_.empty(); }
  const std::vector<Vector3>& vertices() const { return vertices_; }
  // Three vertex indices per triangle.
  const std::vector<int32_t>& triangles() const { return triangles_; }
  void SetMesh(std::vector<Vector3> vertices, std::vector<int32_t> triangles);
  void ClearMesh();

  void AppendWorldTriangles(std::vector<Vector3>& vertices,
                            std::vector<uint32_t>& indices) const override;

 private:
  std::vector<Vector3> vertices_;
  std::vector<int32_t> triangles_;
};

}  // namespace engine

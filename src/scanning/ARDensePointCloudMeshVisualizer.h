#pragma once
// Turns the filled part of a point buffer into the node's point mesh and picks the point material
// by size. The mesh refers to the buffer's vertex storage and this component's index buffer (both
// allocated once); an update only records which slots changed. Frame thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/Math.h"
#include "engine/render/Material.h"
#include "engine/render/PointMesh.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/render/PointVertex.h"
#include "engine/scene/Component.h"
#include "scanning/IdentityIndices.h"

namespace havrelo {

class ARDensePointCloudMeshVisualizer : public engine::Component {
 public:
  enum class PointsSize : int { Small = 0, Normal = 1, Big = 2 };

  struct VertexAttributeDescriptor {
    enum class Format { Float32, UNorm8 };
    int attribute;  // 0 position, 1 colour
    Format format;
    int dimension;
    int stream;
    int offset;  // bytes into the vertex
  };
  static constexpr std::array<VertexAttributeDescriptor, 2> vertexAttributeDescriptors{{
      {0, VertexAttributeDescriptor::Format::Float32, 3, 0, 0},
      {1, VertexAttributeDescriptor::Format::UNorm8, 4, 0, 12},
  }};

  // Set by whoever builds the node (the point-cloud template).
  const engine::Material* iOSMaterialSmall = nullptr;
  const engine::Material* iOSMaterial = nullptr;
  const engine::Material* iOSMaterialBig = nullptr;
  // Receives the mesh; the renderer on the node when left unset.
  engine::PointMeshRenderer* meshFilter = nullptr;

  // A new empty mesh named "Point Cloud", handed to the mesh holder.
  void Create();
  // Shows `vertices` (slots 0 .. n-1 of a buffer of `capacity` slots); slots [changedFirst,
  // changedEnd) were rewritten since the last update. Call after Create.
  void MeshUpdate(std::span<const engine::PointVertex> vertices, const engine::Vector3& boundsMin,
                  const engine::Vector3& boundsMax, int32_t capacity, int32_t changedFirst = 0,
                  int32_t changedEnd = 0);
  void UpdateMaterial(PointsSize pointsSize);
  // Index k holds k; only the first `filled` entries are written now, the rest as the buffer fills
  // (a fresh 3,000,000-slot buffer would otherwise write 12 MB in one frame). The list is shared
  // with the other point-cloud meshes (IdentityIndices).
  void InitializeIndices(int32_t capacity, int32_t filled);
  void InitializeIndices(int32_t capacity) { InitializeIndices(capacity, capacity); }
  // The buffer's storage is going away: the mesh must stop referring to it.
  void DetachVertices();

  const std::shared_ptr<engine::PointMesh>& mesh() const { return mesh_; }
  const uint32_t* indices() const { return indices_ ? indices_->data() : nullptr; }
  int32_t indexCapacity() const { return indexCapacity_; }
  // False once the component has been destroyed.
  bool alive() const { return alive_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  engine::PointMeshRenderer* Renderer() const;
  engine::PointMeshRenderer* MeshHolder() const;

  std::shared_ptr<engine::PointMesh> mesh_;
  void WriteIndicesUpTo(int32_t n);

  std::shared_ptr<IdentityIndices> indices_;
  int32_t indexCapacity_ = 0;  // what this mesh asked for; the shared block may hold more
  bool alive_ = true;
};

}  // namespace havrelo

/*
 * Points the node's mesh at vertex and index storage held outside it, so that an update passes
 * pointers, counts and a changed range. Create makes the mesh, and MeshUpdate does nothing before
 * that; the index list is acquired by the first update that needs it. Once OnDestroy has cleared
 * alive_, Create, MeshUpdate and UpdateMaterial return early.
 */
#include "scanning/ARDensePointCloudMeshVisualizer.h"

#include <algorithm>

#include "engine/scene/SceneNode.h"

namespace havrelo {

// The descriptor table states the colour offset as a plain number, so a changed vertex layout must
// stop the build here.
static_assert(ARDensePointCloudMeshVisualizer::vertexAttributeDescriptors[1].offset ==
              offsetof(engine::PointVertex, color));

engine::PointMeshRenderer* ARDensePointCloudMeshVisualizer::Renderer() const {
  return node().GetComponent<engine::PointMeshRenderer>();
}

engine::PointMeshRenderer* ARDensePointCloudMeshVisualizer::MeshHolder() const {
  return meshFilter != nullptr ? meshFilter : Renderer();
}

void ARDensePointCloudMeshVisualizer::Create() {
  if (!alive_) return;
  mesh_ = std::make_shared<engine::PointMesh>("Point Cloud");
  if (engine::PointMeshRenderer* holder = MeshHolder()) holder->SetMesh(mesh_);
}

void ARDensePointCloudMeshVisualizer::InitializeIndices(int32_t capacity, int32_t filled) {
  capacity = std::max(capacity, 0);
  indices_ = IdentityIndices::Acquire(capacity);
  indexCapacity_ = capacity;
  WriteIndicesUpTo(filled);
}

void ARDensePointCloudMeshVisualizer::WriteIndicesUpTo(int32_t n) {
  // Clamped to what this mesh asked for, even if the shared block is larger.
  if (indices_ != nullptr) indices_->WriteUpTo(std::min(n, indexCapacity_));
}

void ARDensePointCloudMeshVisualizer::MeshUpdate(std::span<const engine::PointVertex> vertices,
                                                 const engine::Vector3& boundsMin,
                                                 const engine::Vector3& boundsMax, int32_t capacity,
                                                 int32_t changedFirst, int32_t changedEnd) {
  if (!alive_ || mesh_ == nullptr) return;
  const auto n = static_cast<int32_t>(vertices.size());
  // A buffer created again with a larger capacity needs a larger index buffer.
  if (indices_ == nullptr || indexCapacity_ < std::max(capacity, n))
    InitializeIndices(std::max(capacity, n), n);
  // Needed even when the list is kept: its entries are written lazily, and the mesh is about to
  // use the first n.
  WriteIndicesUpTo(n);
  // The mesh refers to the buffer's storage; only a new storage makes the renderer reallocate.
  if (vertices.data() != mesh_->vertices() || capacity != mesh_->capacity())
    mesh_->SetVertexSource(vertices.data(), capacity);
  mesh_->SetVertexCount(n);
  mesh_->MarkChanged(changedFirst, changedEnd);
  mesh_->SetIndexSource(indices(), n);
  mesh_->SetBounds(boundsMin, boundsMax);
}

// A value outside the enum keeps the current material. The material goes to the renderer on this
// node, even when meshFilter sends the mesh to another one.
void ARDensePointCloudMeshVisualizer::UpdateMaterial(PointsSize pointsSize) {
  if (!alive_) return;
  const engine::Material* material = nullptr;
  switch (pointsSize) {
    case PointsSize::Big:
      material = iOSMaterialBig;
      break;
    case PointsSize::Normal:
      material = iOSMaterial;
      break;
    case PointsSize::Small:
      material = iOSMaterialSmall;
      break;
    default:
      return;
  }
  if (engine::PointMeshRenderer* renderer = Renderer()) renderer->SetMaterial(material);
}

void ARDensePointCloudMeshVisualizer::DetachVertices() {
  // The null source also differs from any real storage, so the next MeshUpdate with vertices sets
  // the source again.
  if (mesh_ != nullptr) mesh_->SetVertexSource(nullptr, 0);
}

void ARDensePointCloudMeshVisualizer::OnEnable() {
  // Enabling goes back to the normal size; a size chosen earlier has to be set again.
  UpdateMaterial(PointsSize::Normal);
  if (engine::PointMeshRenderer* renderer = Renderer()) renderer->SetEnabled(true);
}

void ARDensePointCloudMeshVisualizer::OnDisable() {
  if (engine::PointMeshRenderer* renderer = Renderer()) renderer->SetEnabled(false);
}

// The holder is cleared only while it still shows this mesh, so a mesh put there since then stays.
void ARDensePointCloudMeshVisualizer::OnDestroy() {
  alive_ = false;
  if (engine::PointMeshRenderer* holder = MeshHolder();
      holder != nullptr && holder->mesh() == mesh_)
    holder->SetMesh(nullptr);
  mesh_.reset();
  indices_.reset();
  indexCapacity_ = 0;
}

}  // namespace havrelo

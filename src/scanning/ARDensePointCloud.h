#pragma once
// One fixed-capacity render buffer of grid points. Points are appended to slots in order,
// rewritten in place and blanked, addressed by the slot each point remembers (VertexIndex); a slot
// is never reused or compacted. The vertex storage is allocated once by Create. The buffer tracks
// the slot range touched since the last MeshUpdate so the renderer uploads only that range. A
// large buffer has the pages just past its last slot faulted in on a worker thread.
// Frame thread only. Pass points to it under PointsManager::DrainQueue (or Lock), since the scan
// worker writes the same points.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <type_traits>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "scanning/ARDensePointCloudMeshVisualizer.h"
#include "scanning/FaultInAhead.h"
#include "scanning/MeshPoint.h"

namespace havrelo {

class ARDensePointCloud : public engine::Component {
 public:
  using PointsSize = ARDensePointCloudMeshVisualizer::PointsSize;

  // The mesh builder on the same node, set by whoever builds the node.
  ARDensePointCloudMeshVisualizer* pointCloudVisualizer = nullptr;

  int32_t Capacity = 0;
  int32_t Count = 0;

  // Allocates `capacity` zeroed slots (replacing any earlier storage) and creates the mesh.
  void Create(int32_t capacity);
  // Appends the point's vertex and stores its slot in meshPoint.VertexIndex; ignored when full.
  // The caller then sets meshPoint.PointCloud to this buffer.
  void AddPoint(MeshPoint& meshPoint);
  // Rewrite / blank the point's slot. Throw std::out_of_range, changing nothing, when
  // meshPoint.VertexIndex is not a slot of this buffer.
  void UpdatePoint(const MeshPoint& meshPoint);
  void RemovePoint(const MeshPoint& meshPoint);
  // Hands the filled slots, the bounds and the touched range to the visualizer, if it still
  // exists. At most once per frame, after all of the frame's changes.
  void MeshUpdate();
  void SetDrawBigPoints(PointsSize pointsSize);
  // Rewinds Count; the old vertex data stay until overwritten.
  void Reset();
  // Frees the vertex storage (the mesh stops referring to it).
  void Dispose();

  bool isFull() const { return Count == Capacity; }
  std::span<const MeshPoint::Vertex> Vertices() const {
    return {vertices_.get(), static_cast<size_t>(vertices_ != nullptr ? Count : 0)};
  }
  const engine::Vector3& boundsMin() const { return boundsMin_; }
  const engine::Vector3& boundsMax() const { return boundsMax_; }

  void OnDestroy() override;

 private:
  void CheckSlot(int32_t slot) const;
  void Touch(int32_t slot);
  void Widen(const engine::Vector3& p);
  int32_t Slots() const { return vertices_ != nullptr ? Capacity : 0; }
  void FaultInAheadOfCount();

  // A large block is mapped straight from the kernel as untouched zero pages, so creating a
  // 3,000,000-slot buffer costs nothing up front and each page is zeroed when first written.
  // calloc gives that only when it maps fresh memory: from memory the heap had recycled (a scan
  // after a large floor), it cleared all 48 MB at once, and the drain that created the buffer
  // took up to 5 ms.
  static std::shared_ptr<MeshPoint::Vertex[]> AllocateZeroed(size_t count);
  static_assert(std::is_trivially_copyable_v<MeshPoint::Vertex> &&
                std::is_trivially_destructible_v<MeshPoint::Vertex>);
  std::shared_ptr<MeshPoint::Vertex[]> vertices_;  // shared with a fault-in still running
  // Buffers of fewer slots fault in their own pages; the rest keep kFaultInAhead slots past
  // Count faulted in, topped up every kFaultInEvery slots.
  static constexpr int32_t kFaultInFrom = 1 << 16;
  static constexpr int32_t kFaultInAhead = 1 << 17;
  static constexpr int32_t kFaultInEvery = 1 << 14;
  FaultInAhead faultIn_;
  int32_t faultedInTo_ = 0;
  engine::Vector3 boundsMin_{3.4028235e38f};
  engine::Vector3 boundsMax_{-3.4028235e38f};
  int32_t touchedFirst_ = 0;  // slots [touchedFirst_, touchedEnd_) changed since MeshUpdate
  int32_t touchedEnd_ = 0;
};

}  // namespace havrelo

/*
 * Stores grid points in one fixed block of vertex slots and passes the filled part to the mesh
 * visualizer. Create has to come first: without storage AddPoint does nothing, and UpdatePoint and
 * RemovePoint throw. Adding, rewriting and blanking change the block at once and widen a pending
 * slot range, which MeshUpdate hands over and then empties. The mesh points into the block without
 * owning it, so a live visualizer is detached before the block is released.
 */
#include "scanning/ARDensePointCloud.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include <sys/mman.h>

namespace havrelo {

std::shared_ptr<MeshPoint::Vertex[]> ARDensePointCloud::AllocateZeroed(size_t count) {
  using Vertex = MeshPoint::Vertex;
  constexpr size_t kMapFrom = size_t{1} << 20;
  // At least one element, so that capacity 0 still gives a non-null block; Slots() and Vertices()
  // take null to mean no storage.
  const size_t bytes = std::max<size_t>(count, 1) * sizeof(Vertex);
  if (bytes >= kMapFrom) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // munmap needs the mapped length, so the deleter carries it.
    return {static_cast<Vertex*>(p), [bytes](Vertex* v) { munmap(v, bytes); }};
  }
  void* p = std::calloc(std::max<size_t>(count, 1), sizeof(Vertex));
  if (p == nullptr) throw std::bad_alloc();
  return {static_cast<Vertex*>(p), [](Vertex* v) { std::free(v); }};
}

void ARDensePointCloud::Create(int32_t capacity) {
  capacity = std::max(capacity, 0);
  if (pointCloudVisualizer != nullptr) pointCloudVisualizer->DetachVertices();
  // Every slot starts as all zero bytes, which is the blank vertex.
  vertices_.reset();
  // If this throws, vertices_ stays null and Slots() gives 0, whatever Capacity still says.
  vertices_ = AllocateZeroed(static_cast<size_t>(capacity));
  Capacity = capacity;
  Count = 0;
  // Not faulted in yet: the first drain also allocates the mesh's index list, whose mmap would
  // wait for the fault-in to let go of the address space.
  faultedInTo_ = 0;
  touchedFirst_ = touchedEnd_ = 0;
  if (pointCloudVisualizer != nullptr) pointCloudVisualizer->Create();
}

void ARDensePointCloud::Touch(int32_t slot) {
  // An empty range is replaced rather than merged, or its resting 0 would drag slot 0 into the
  // upload. Slot 500 followed by slot 20 gives [20, 501).
  if (touchedFirst_ >= touchedEnd_) {
    touchedFirst_ = slot;
    touchedEnd_ = slot + 1;
  } else {
    touchedFirst_ = std::min(touchedFirst_, slot);
    touchedEnd_ = std::max(touchedEnd_, slot + 1);
  }
}

// The bounds only grow; moving or blanking a point does not shrink them.
void ARDensePointCloud::Widen(const engine::Vector3& p) {
  for (int i = 0; i < 3; ++i) {
    if (p[i] < boundsMin_[i]) boundsMin_[i] = p[i];
    if (p[i] > boundsMax_[i]) boundsMax_[i] = p[i];
  }
}

void ARDensePointCloud::AddPoint(MeshPoint& meshPoint) {
  if (Count >= Slots()) return;
  const int32_t slot = Count;
  vertices_[static_cast<size_t>(slot)] = meshPoint.VertexValue;
  meshPoint.VertexIndex = slot;
  ++Count;
  Touch(slot);
  Widen(meshPoint.VertexValue.position);
  if (Count % kFaultInEvery == 0 && Capacity >= kFaultInFrom) FaultInAheadOfCount();
}

void ARDensePointCloud::FaultInAheadOfCount() {
  // Subtracting first keeps the sum within Capacity and free of overflow. With Count 16,384 and
  // Capacity 3,000,000, `to` is 147,456.
  const int32_t to = Count + std::min(kFaultInAhead, Capacity - Count);
  // When the worker is busy faultedInTo_ stays put, so a later top-up covers the skipped slots.
  if (to <= faultedInTo_ || faultIn_.Busy()) return;
  const auto base = reinterpret_cast<uintptr_t>(vertices_.get());
  const int32_t from = std::max(faultedInTo_, Count);
  // Only a head start: a point just added must not be undone by a failure here.
  try {
    // Passing vertices_ along shares ownership, so the pages stay mapped if the buffer is disposed
    // meanwhile.
    if (faultIn_.Start({{vertices_, base + static_cast<uintptr_t>(from) * sizeof(MeshPoint::Vertex),
                         base + static_cast<uintptr_t>(to) * sizeof(MeshPoint::Vertex)}}))
      faultedInTo_ = to;
  } catch (const std::exception&) {
  }
}

void ARDensePointCloud::CheckSlot(int32_t slot) const {
  // The limit is Slots(), not Count, so a slot that is not filled yet passes.
  if (slot < 0 || slot >= Slots())
    throw std::out_of_range("meshPoint.VertexIndex " + std::to_string(slot) +
                            " is not in a range of vertices.Length " + std::to_string(Slots()));
}

void ARDensePointCloud::UpdatePoint(const MeshPoint& meshPoint) {
  const int32_t slot = meshPoint.VertexIndex;
  CheckSlot(slot);
  vertices_[static_cast<size_t>(slot)] = meshPoint.VertexValue;
  Touch(slot);
  Widen(meshPoint.VertexValue.position);
}

void ARDensePointCloud::RemovePoint(const MeshPoint& meshPoint) {
  const int32_t slot = meshPoint.VertexIndex;
  CheckSlot(slot);
  vertices_[static_cast<size_t>(slot)] = MeshPoint::Vertex();
  Touch(slot);
}

void ARDensePointCloud::MeshUpdate() {
  if (pointCloudVisualizer == nullptr || !pointCloudVisualizer->alive()) return;
  pointCloudVisualizer->MeshUpdate(Vertices(), boundsMin_, boundsMax_, Slots(), touchedFirst_,
                                   touchedEnd_);
  // Emptied only after the handover; the early return above keeps the range pending.
  touchedFirst_ = touchedEnd_ = 0;
}

void ARDensePointCloud::SetDrawBigPoints(PointsSize pointsSize) {
  if (pointCloudVisualizer == nullptr || !pointCloudVisualizer->alive()) return;
  pointCloudVisualizer->UpdateMaterial(pointsSize);
}

void ARDensePointCloud::Reset() { Count = 0; }

void ARDensePointCloud::Dispose() {
  if (pointCloudVisualizer != nullptr && pointCloudVisualizer->alive())
    pointCloudVisualizer->DetachVertices();
  vertices_.reset();
  touchedFirst_ = touchedEnd_ = 0;
}

void ARDensePointCloud::OnDestroy() {
  Dispose();
  pointCloudVisualizer = nullptr;
}

}  // namespace havrelo

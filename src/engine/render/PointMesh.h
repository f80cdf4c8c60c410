#pragma once
// A CPU-side point mesh: vertices of PointVertex layout, 32-bit indices, point topology, bounds.
// The vertex and index storage belongs to whoever fills the mesh (a point buffer allocates it
// once); the mesh only refers to it and records which slot range changed since the renderer last
// uploaded, so a large buffer touched by a few points costs those points only.
// Frame thread only; the storage must outlive the mesh or be detached with SetVertexSource(null).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/PointVertex.h"

namespace engine {

class PointMesh {
 public:
  explicit PointMesh(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  void SetVertexSource(const PointVertex* vertices, int32_t capacity);
  void SetIndexSource(const uint32_t* indices, int32_t count);
  // Slots 0 .. count-1 are drawn.
  void SetVertexCount(int32_t count);
  // Slots [first, end) changed and must be uploaded again.
  void MarkChanged(int32_t first, int32_t end);
  void MarkAllChanged() { MarkChanged(0, vertexCount_); }
  void SetBounds(const Vector3& min, const Vector3& max);

  const PointVertex* vertices() const { return vertices_; }
  int32_t capacity() const { return capacity_; }
  int32_t vertexCount() const { return vertexCount_; }
  const uint32_t* indices() const { return indices_; }
  int32_t indexCount() const { return indexCount_; }
  const Vector3& boundsMin() const { return boundsMin_; }
  const Vector3& boundsMax() const { return boundsMax_; }

  // Renderer side: the pending changed range (empty when first >= end), then cleared.
  struct Range {
    int32_t first = 0;
    int32_t end = 0;
    bool empty() const { return first >= end; }
  };
  Range TakeChanged();
  // The same pending changes as separate slot ranges, sorted and merged where they touch or lie
  // close together, so scattered edits upload only what they touched; clears them like
  // TakeChanged. Past a few thousand distinct ranges they collapse into one covering range.
  void TakeChangedRanges(std::vector<Range>& out);
  Range PeekChanged() const { return changed_; }
  // Bumped on every change, including a new source or count; lets caches tell the scene changed.
  uint64_t version() const { return version_; }
  // Bumped when the storage itself is replaced, so GPU buffers must be reallocated.
  uint64_t sourceVersion() const { return sourceVersion_; }

 private:
  static constexpr size_t kMaxRanges = 16384;
  static constexpr int32_t kMergeGap = 16;
  std::string name_;
  const PointVertex* vertices_ = nullptr;
  int32_t capacity_ = 0;
  int32_t vertexCount_ = 0;
  const uint32_t* indices_ = nullptr;
  int32_t indexCount_ = 0;
  Vector3 boundsMin_{0.0f};
  Vector3 boundsMax_{0.0f};
  Range changed_;
  std::vector<Range> ranges_;  // the same changes as changed_, kept apart
  bool rangesCollapsed_ = false;
  uint64_t version_ = 0;
  uint64_t sourceVersion_ = 0;
};

}  // namespace engine

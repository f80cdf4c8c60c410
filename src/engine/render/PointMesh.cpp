#include "engine/render/PointMesh.h"

#include <algorithm>

namespace engine {

void PointMesh::SetVertexSource(const PointVertex* vertices, int32_t capacity) {
  vertices_ = vertices;
  capacity_ = vertices != nullptr ? capacity : 0;
  vertexCount_ = std::min(vertexCount_, capacity_);
  changed_ = {0, vertexCount_};
  ++sourceVersion_;
  ++version_;
}

void PointMesh::SetIndexSource(const uint32_t* indices, int32_t count) {
  indices_ = indices;
  indexCount_ = indices != nullptr ? count : 0;
  ++version_;
}

void PointMesh::SetVertexCount(int32_t count) {
  count = std::clamp(count, 0, capacity_);
  if (count == vertexCount_) return;
  if (count > vertexCount_) MarkChanged(vertexCount_, count);
  vertexCount_ = count;
  ++version_;
}

void PointMesh::MarkChanged(int32_t first, int32_t end) {
  first = std::max(first, 0);
  end = std::min(end, capacity_);
  if (first >= end) return;
  if (changed_.empty()) {
    changed_ = {first, end};
  } else {
    changed_.first = std::min(changed_.first, first);
    changed_.end = std::max(changed_.end, end);
  }
  ++version_;
}

void PointMesh::SetBounds(const Vector3& min, const Vector3& max) {
  boundsMin_ = min;
  boundsMax_ = max;
}

PointMesh::Range PointMesh::TakeChanged() {
  Range r = changed_;
  r.end = std::min(r.end, vertexCount_);
  changed_ = {};
  return r;
}

}  // namespace engine

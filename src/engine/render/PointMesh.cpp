/*
 * Tracks which vertex slots still have to reach the GPU, in two forms at once: changed_, one
 * covering range, and ranges_, the separate pieces. Edits enter through MarkChanged, and the
 * renderer empties both forms with either TakeChanged or TakeChangedRanges. A new vertex source or
 * too many pieces sets rangesCollapsed_, and then only the covering range counts until the next
 * take.
 */
#include "engine/render/PointMesh.h"

#include <algorithm>

namespace engine {

void PointMesh::SetVertexSource(const PointVertex* vertices, int32_t capacity) {
  vertices_ = vertices;
  capacity_ = vertices != nullptr ? capacity : 0;
  vertexCount_ = std::min(vertexCount_, capacity_);
  changed_ = {0, vertexCount_};
  ranges_.clear();
  rangesCollapsed_ = true;  // everything goes up again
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
  // Growing from 100 to 150 marks slots 100 to 149, because takes clip at the count and may have
  // dropped earlier marks there. Shrinking marks nothing.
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
  if (!rangesCollapsed_) {
    // Only the newest range is tried, which suits sequential edits: [10, 20) then [20, 25) becomes
    // [10, 25). Other overlaps wait for the sort in TakeChangedRanges.
    if (!ranges_.empty() && first <= ranges_.back().end && end >= ranges_.back().first) {
      ranges_.back().first = std::min(ranges_.back().first, first);
      ranges_.back().end = std::max(ranges_.back().end, end);
    } else if (ranges_.size() < kMaxRanges) {
      ranges_.push_back({first, end});
    } else {
      ranges_.clear();
      rangesCollapsed_ = true;
    }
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
  ranges_.clear();
  rangesCollapsed_ = false;
  return r;
}

void PointMesh::TakeChangedRanges(std::vector<Range>& out) {
  out.clear();
  if (rangesCollapsed_) {
    const Range r = TakeChanged();
    if (!r.empty()) out.push_back(r);
    return;
  }
  std::sort(ranges_.begin(), ranges_.end(),
            [](const Range& a, const Range& b) { return a.first < b.first; });
  // With kMergeGap at 16, [0, 10) and [26, 30) go out as [0, 30), while [27, 30) would stay
  // separate.
  for (Range r : ranges_) {
    r.end = std::min(r.end, vertexCount_);
    if (r.empty()) continue;
    // A gap of a few slots costs less to send than another upload call.
    if (!out.empty() && r.first <= out.back().end + kMergeGap) {
      out.back().end = std::max(out.back().end, r.end);
    } else {
      out.push_back(r);
    }
  }
  changed_ = {};
  ranges_.clear();
}

}  // namespace engine

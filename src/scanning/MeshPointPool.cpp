#include "scanning/MeshPointPool.h"

#include <stdexcept>

namespace havrelo {

uint32_t MeshPointPool::Add(const engine::Vector3& position, engine::Color32 color,
                            bool isDensityPoint) {
  if (size_ == kNone) throw std::length_error("MeshPointPool is full");
  const uint32_t index = size_;
  if ((index >> kChunkBits) == chunks_.size()) {
    // Left uninitialised: every entry is constructed before it is first read.
    chunks_.emplace_back(
        static_cast<Entry*>(large_pages::Allocate(sizeof(Entry) * kChunkSize, alignof(Entry))));
  }
  Entry& e = EntryAt(index);
  ::new (static_cast<void*>(e.storage)) MeshPoint(position, color, isDensityPoint);
  ++size_;
  return index;
}

void MeshPointPool::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  size_ = 0;
}

}  // namespace havrelo

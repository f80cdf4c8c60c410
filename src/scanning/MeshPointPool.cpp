#include "scanning/MeshPointPool.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace havrelo {

MeshPointPool::~MeshPointPool() = default;

void MeshPointPool::AddChunk() {
  // Left uninitialised: every entry is constructed before it is first read.
  chunks_.emplace_back(
      static_cast<Entry*>(large_pages::Allocate(sizeof(Entry) * kChunkSize, alignof(Entry))),
      ChunkDeleter{});
}

uint32_t MeshPointPool::Add(const engine::Vector3& position, engine::Color32 color,
                            bool isDensityPoint) {
  if (size_ == kNone) throw std::length_error("MeshPointPool is full");
  const uint32_t index = size_;
  if ((index >> kChunkBits) >= chunks_.size()) AddChunk();
  Entry& e = EntryAt(index);
  ::new (static_cast<void*>(e.storage)) MeshPoint(position, color, isDensityPoint);
  ++size_;
  if (size_ >= kPopulateFrom && size_ % kPopulateEvery == 0) PopulateAhead();
  return index;
}

void MeshPointPool::PopulateAhead() {
  const uint64_t wanted = std::min<uint64_t>(uint64_t{size_} + kPopulateAhead, kNone);
  // One fault-in at a time; a pool that outruns it simply faults in its own pages.
  if (wanted <= populatedTo_ || faultIn_.Busy()) return;
  const auto from = std::max(populatedTo_, size_);
  const auto to = static_cast<uint32_t>(wanted);
  // Only a head start: the point is already in, so running out of memory here must not undo it
  // (the next chunk is then taken when a point first needs it).
  try {
    std::vector<FaultInAhead::Range> ranges;
    for (uint32_t at = from; at < to;) {
      const uint32_t chunk = at >> kChunkBits;
      while (chunk >= chunks_.size()) AddChunk();
      const uint32_t chunkEnd = std::min<uint64_t>((uint64_t{chunk} + 1) << kChunkBits, to);
      const auto base = reinterpret_cast<uintptr_t>(chunks_[chunk].get());
      ranges.push_back(
          {chunks_[chunk], base + (at & (kChunkSize - 1)) * sizeof(Entry),
           base + ((chunkEnd - 1) & (kChunkSize - 1)) * sizeof(Entry) + sizeof(Entry)});
      at = chunkEnd;
    }
    if (faultIn_.Start(std::move(ranges))) populatedTo_ = to;
  } catch (const std::exception&) {
  }
}

void MeshPointPool::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  size_ = 0;
  populatedTo_ = 0;
}

}  // namespace havrelo

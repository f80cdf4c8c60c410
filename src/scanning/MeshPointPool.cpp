#include "scanning/MeshPointPool.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include <sys/mman.h>

#include "engine/core/WorkerPool.h"

namespace havrelo {

namespace {

// Faults in without writing: the memory may already hold points written meanwhile.
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14; older kernels answer EINVAL and nothing happens
#endif

constexpr uintptr_t kSmallPage = 4096;

}  // namespace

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
  if (wanted <= populatedTo_) return;
  // One fault-in at a time; a pool that outruns it simply faults in its own pages.
  if (populating_.valid() &&
      populating_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return;
  const auto from = std::max(populatedTo_, size_);
  const auto to = static_cast<uint32_t>(wanted);
  struct Range {
    Chunk chunk;
    uintptr_t begin, end;
  };
  std::vector<Range> ranges;
  for (uint32_t at = from; at < to;) {
    const uint32_t chunk = at >> kChunkBits;
    while (chunk >= chunks_.size()) AddChunk();
    const uint32_t chunkEnd = std::min<uint64_t>((uint64_t{chunk} + 1) << kChunkBits, to);
    const auto base = reinterpret_cast<uintptr_t>(chunks_[chunk].get());
    // Whole small pages only: the first one may be partly in use, which faulting in leaves as is.
    const uintptr_t begin = (base + (at & (kChunkSize - 1)) * sizeof(Entry)) & ~(kSmallPage - 1);
    const uintptr_t end = base + ((chunkEnd - 1) & (kChunkSize - 1)) * sizeof(Entry) + sizeof(Entry);
    ranges.push_back({chunks_[chunk], begin, end});
    at = chunkEnd;
  }
  populatedTo_ = to;
  populating_ = engine::WorkerPool::Shared().Run([ranges = std::move(ranges)] {
    for (const Range& r : ranges)
      (void)madvise(reinterpret_cast<void*>(r.begin), r.end - r.begin, kPopulateWrite);
  });
}

void MeshPointPool::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  size_ = 0;
  populatedTo_ = 0;
}

}  // namespace havrelo

#pragma once
// Stable storage for the points of one PointsManager: 10 MiB chunks (huge pages where the system
// has them), so a point never moves and creating one allocates only once per chunk. Points are
// addressed by a 32-bit index in creation order. Not thread-safe: its PointsManager serialises
// access.
//
// A growing pool has the pages ahead of its last point faulted in on a worker thread
// (FaultInAhead).

#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "scanning/FaultInAhead.h"
#include "scanning/LargePageAllocator.h"
#include "scanning/MeshPoint.h"

namespace havrelo {

class MeshPointPool {
 public:
  static constexpr uint32_t kNone = 0xffffffffu;

  MeshPointPool() = default;
  ~MeshPointPool();
  MeshPointPool(const MeshPointPool&) = delete;
  MeshPointPool& operator=(const MeshPointPool&) = delete;

  // Index of the new point (always the current Size()).
  uint32_t Add(const engine::Vector3& position, engine::Color32 color, bool isDensityPoint);
  MeshPoint& operator[](uint32_t index) { return EntryAt(index).point(); }
  const MeshPoint& operator[](uint32_t index) const {
    return const_cast<MeshPointPool&>(*this).EntryAt(index).point();
  }
  // For prefetching: the cache line of the point.
  const void* Address(uint32_t index) const {
    return &const_cast<MeshPointPool&>(*this).EntryAt(index);
  }
  uint32_t Size() const { return size_; }
  // Takes back the point just added (its chunk stays for the next one).
  void RemoveLast() {
    if (size_ > 0) --size_;
  }
  // Frees every point: pointers into the pool dangle afterwards.
  void Clear();

  // Creation order.
  template <class Pool, class Point>
  class BasicIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = MeshPoint;
    using difference_type = std::ptrdiff_t;
    using pointer = Point*;
    using reference = Point&;
    BasicIterator() = default;
    BasicIterator(Pool* pool, uint32_t index) : pool_(pool), index_(index) {}
    reference operator*() const { return (*pool_)[index_]; }
    pointer operator->() const { return &(*pool_)[index_]; }
    BasicIterator& operator++() {
      ++index_;
      return *this;
    }
    BasicIterator operator++(int) {
      BasicIterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const BasicIterator& o) const { return index_ == o.index_; }

   private:
    Pool* pool_ = nullptr;
    uint32_t index_ = 0;
  };
  using Iterator = BasicIterator<MeshPointPool, MeshPoint>;
  using ConstIterator = BasicIterator<const MeshPointPool, const MeshPoint>;
  Iterator begin() { return {this, 0}; }
  Iterator end() { return {this, size_}; }
  ConstIterator begin() const { return {this, 0}; }
  ConstIterator end() const { return {this, size_}; }

 private:
  static_assert(std::is_trivially_destructible_v<MeshPoint>,
                "chunks are freed without running point destructors");

  // 40 bytes rather than a cache line each: at millions of points the memory matters more than
  // the second line some points straddle (the two lines are adjacent).
  struct Entry {
    alignas(MeshPoint) unsigned char storage[sizeof(MeshPoint)];
    MeshPoint& point() { return *std::launder(reinterpret_cast<MeshPoint*>(storage)); }
  };
  static_assert(sizeof(Entry) == 40);
  static constexpr uint32_t kChunkBits = 18;
  static constexpr uint32_t kChunkSize = 1u << kChunkBits;
  // A chunk is a whole number of large pages (five), so none is left partly used.
  static_assert(sizeof(Entry) * kChunkSize % large_pages::kPageSize == 0);

  struct ChunkDeleter {
    void operator()(Entry* p) const noexcept {
      large_pages::Free(p, sizeof(Entry) * kChunkSize, alignof(Entry));
    }
  };
  // Shared with a fault-in still running, which keeps a cleared pool's chunk alive until it ends
  // instead of making Clear wait for a worker thread.
  using Chunk = std::shared_ptr<Entry>;

  // Faulting in starts once a pool is this large (a small one never needs it), runs this far
  // ahead of the last point, and is looked at every kPopulateEvery points.
  static constexpr uint32_t kPopulateFrom = 1u << 16;
  static constexpr uint32_t kPopulateAhead = 1u << 17;  // 5 MiB of points
  static constexpr uint32_t kPopulateEvery = 1u << 14;

  Entry& EntryAt(uint32_t index) {
    return chunks_[index >> kChunkBits].get()[index & (kChunkSize - 1)];
  }
  void AddChunk();
  void PopulateAhead();

  std::vector<Chunk> chunks_;
  uint32_t size_ = 0;
  uint32_t populatedTo_ = 0;  // points whose pages were handed to a fault-in
  FaultInAhead faultIn_;
};

}  // namespace havrelo

#pragma once
// The point map of a PointsManager: exact grid positions to pool indices, kept by 10 cm brick.
// The cells one camera frame sees belong to a few thousand bricks, so an observation touches a
// small, hot set of brick records instead of a random slot of a table of millions.
//
// A position on the 2 cm grid (each coordinate exactly n / 50 for an integer n, up to about 20 km
// from the origin) is one of the 5 x 5 x 5 cells of its brick: a bit of the brick's mask and, by
// rank, an entry of its sorted cell list. Any other position (unsnapped, NaN, very far) is an
// exact key in a side table and still belongs to the brick its 10 cm snap names. A brick is the
// ray march's 10 cm bucket: it exists exactly while some point, in a cell or not, is in it.
//
// Not thread-safe: its PointsManager serialises access.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "engine/core/Math.h"
#include "scanning/LargePageAllocator.h"
#include "scanning/MeshPointPool.h"

namespace havrelo {

// A position as a map key: exact float equality per component, with +0 and -0 (and every NaN)
// folded together so that equal keys hash alike.
struct GridKey {
  uint32_t x = 0, y = 0, z = 0;
  static GridKey Of(const engine::Vector3& p);
  bool operator==(const GridKey&) const = default;
  template <class H>
  friend H AbslHashValue(H h, const GridKey& k) {
    return H::combine(std::move(h), (static_cast<uint64_t>(k.x) << 32) | k.y, k.z);
  }
};

class PointGrid {
 public:
  static constexpr uint32_t kNone = MeshPointPool::kNone;
  static constexpr int kBrickCells = 5;  // per axis: 10 cm of 2 cm cells
  static constexpr int kCellsPerBrick = kBrickCells * kBrickCells * kBrickCells;

  // Where a position is kept.
  struct Location {
    GridKey brick;  // its 10 cm bucket, the key SnapToGrid(position, 10) gives
    int32_t cell;   // 0 .. 124 within the brick, or -1: kept in the side table
  };

  // One 10 cm brick. A pointer to it stays valid while BrickGeneration stays the same (records
  // move only when the table grows); entering a point into an existing brick keeps it.
  struct Brick {
    bool Has(int c) const { return (mask[c >> 5] >> (c & 31)) & 1u; }
    // Position of cell c in the list.
    int Rank(int c) const;
    // The pool index of cell c, or kNone.
    uint32_t Find(int c) const { return Has(c) ? cells.get()[Rank(c)] : kNone; }

    struct FreeDeleter {
      void operator()(uint32_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<uint32_t, FreeDeleter> cells;  // pool indices, sorted by cell
    uint32_t mask[4] = {0, 0, 0, 0};               // bit c: cell c is in the list
    uint8_t before[4] = {0, 0, 0, 0};              // cells in the mask words before word w
    uint8_t count = 0;
    uint8_t capacity = 0;
    bool hasOthers = false;  // points outside the cells are listed in othersByBrick_
  };

  explicit PointGrid(const MeshPointPool& pool);
  PointGrid(const PointGrid&) = delete;
  PointGrid& operator=(const PointGrid&) = delete;

  static Location Locate(const engine::Vector3& position);
  // Starts loading the record of this brick.
  void Prefetch(const GridKey& brick) const { bricks_.prefetch(brick); }
  // The pool index of the point at exactly `position`, located at `at`, or kNone.
  uint32_t Find(const Location& at, const engine::Vector3& position) const;
  uint32_t Find(const engine::Vector3& position) const { return Find(Locate(position), position); }
  const Brick* FindBrick(const GridKey& brick) const {
    const auto it = bricks_.find(brick);
    return it == bricks_.end() ? nullptr : &it->second;
  }
  Brick* FindBrick(const GridKey& brick) {
    const auto it = bricks_.find(brick);
    return it == bricks_.end() ? nullptr : &it->second;
  }
  uint64_t BrickGeneration() const { return brickGeneration_; }
  // Enters the pool's point `index`, located at `at`, whose position must be absent. Changes
  // nothing when it throws.
  void Insert(const Location& at, uint32_t index);
  // The same, given the record of at.brick if it exists (FindBrick), saving the lookup.
  void Insert(const Location& at, uint32_t index, Brick* brick) {
    if (brick == nullptr || at.cell < 0) return Insert(at, index);
    InsertCell(*brick, at.cell, index);
    ++size_;
  }

  bool HasBrick(const GridKey& brick) const { return bricks_.contains(brick); }
  // Calls f(index) for each point of the brick: its cells in cell order, then the others in the
  // order they were entered. False when the brick does not exist.
  template <class F>
  bool ForEachInBrick(const GridKey& brick, F&& f) const;

  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  // Forgets every point; the pool is left alone.
  void Clear();
  // Room for this many points in cells, at an expected 25 points a brick.
  void Reserve(size_t points);

 private:
  // Exact keys outside the cells: pool indices hashed and compared by their point's position.
  struct IndexHash {
    using is_transparent = void;
    const MeshPointPool* pool;
    size_t operator()(const GridKey& k) const { return absl::Hash<GridKey>{}(k); }
    size_t operator()(uint32_t index) const {
      return (*this)(GridKey::Of((*pool)[index].VertexValue.position));
    }
  };
  struct IndexEq {
    using is_transparent = void;
    const MeshPointPool* pool;
    bool operator()(uint32_t a, uint32_t b) const {
      return GridKey::Of((*pool)[a].VertexValue.position) ==
             GridKey::Of((*pool)[b].VertexValue.position);
    }
    bool operator()(uint32_t index, const GridKey& k) const {
      return GridKey::Of((*pool)[index].VertexValue.position) == k;
    }
    bool operator()(const GridKey& k, uint32_t index) const { return (*this)(index, k); }
  };
  using BrickMap = absl::flat_hash_map<GridKey, Brick, absl::Hash<GridKey>, std::equal_to<GridKey>,
                                       LargePageAllocator<std::pair<const GridKey, Brick>>>;

  static void InsertCell(Brick& brick, int cell, uint32_t index);
  void InsertOther(Brick& brick, const GridKey& brickKey, uint32_t index);

  BrickMap bricks_;
  absl::flat_hash_set<uint32_t, IndexHash, IndexEq> others_;
  absl::flat_hash_map<GridKey, std::vector<uint32_t>> othersByBrick_;
  size_t size_ = 0;
  uint64_t brickGeneration_ = 0;
  bool erased_ = false;  // the table has held erased slots since the last Clear
};

inline int PointGrid::Brick::Rank(int c) const {
  // Without a popcount instruction in the baseline target: the bit-parallel count.
  uint32_t x = mask[c >> 5] & ((1u << (c & 31)) - 1u);
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0fu;
  return before[c >> 5] + static_cast<int>((x * 0x01010101u) >> 24);
}

inline uint32_t PointGrid::Find(const Location& at, const engine::Vector3& position) const {
  if (at.cell < 0) {
    const auto it = others_.find(GridKey::Of(position));
    return it == others_.end() ? kNone : *it;
  }
  const Brick* brick = FindBrick(at.brick);
  return brick == nullptr ? kNone : brick->Find(at.cell);
}

template <class F>
bool PointGrid::ForEachInBrick(const GridKey& brickKey, F&& f) const {
  const auto it = bricks_.find(brickKey);
  if (it == bricks_.end()) return false;
  const Brick& brick = it->second;
  for (int i = 0; i < brick.count; ++i) f(brick.cells.get()[i]);
  if (brick.hasOthers)
    for (uint32_t index : othersByBrick_.at(brickKey)) f(index);
  return true;
}

}  // namespace havrelo

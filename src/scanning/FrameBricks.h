#pragma once
// One camera frame's candidate positions grouped by 10 cm brick, so that the observation takes a
// brick's cells together: one brick lookup for all of them, and neighbouring pixels of the camera
// and depth images one after the other. Grouping is stable: candidates of one cell keep their
// order. A position on the grid is kept as its brick and a 16-bit cell record, from which it is
// rebuilt bit for bit (-0 included); any other position (unsnapped, NaN, very far) is listed
// apart by its index.
//
// Keeps its buffers between frames; not thread-safe (one per worker).

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/Math.h"
#include "scanning/PointGrid.h"

namespace havrelo {

class FrameBricks {
 public:
  struct Brick {
    GridKey key;                  // as PointGrid::Locate gives it
    int32_t x = 0, y = 0, z = 0;  // the brick covers cells 5 b - 2 .. 5 b + 2 on each axis
    uint32_t begin = 0;           // its records in Records()
    uint32_t end = 0;
  };
  // Low 7 bits: the cell (0 .. 124); bits 7, 8, 9: the x, y, z coordinate is -0.
  using Record = uint16_t;

  // Groups the positions; the spans below stay valid until the next call. The bricks come in the
  // order their first candidate came.
  void Group(std::span<const engine::Vector3> positions) {
    Collect(positions);
    Finish(nullptr);
  }
  // The same, with the bricks ordered by orderOf(brick), a 32-bit key (ties in first-seen order).
  template <class OrderOf>
  void Group(std::span<const engine::Vector3> positions, OrderOf&& orderOf) {
    Collect(positions);
    keys_.resize(bricks_.size());
    for (size_t b = 0; b < bricks_.size(); ++b) keys_[b] = orderOf(bricks_[b]);
    Finish(keys_.data());
  }

  std::span<const Brick> Bricks() const { return bricks_; }
  std::span<const Record> Records() const { return grouped_; }
  // Indices of the positions kept outside the cells, in order.
  std::span<const uint32_t> OffGrid() const { return offGrid_; }

  static int CellOf(Record r) { return r & 0x7f; }
  // The positions of `count` records of the brick, bit for bit as they were given, as coordinate
  // arrays.
  static void PositionsOf(const Brick& brick, const Record* records, size_t count, float* x,
                          float* y, float* z);

 private:
  struct Slot {
    uint64_t key;  // kEmpty, or the packed brick coordinates
    uint32_t brick;
  };
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  void Collect(std::span<const engine::Vector3> positions);
  void Finish(const uint32_t* keys);
  uint32_t Find(uint64_t packed, int32_t x, int32_t y, int32_t z);
  void Rehash(size_t slots);

  std::vector<Brick> bricks_;
  std::vector<Record> grouped_;
  std::vector<uint32_t> offGrid_;
  std::vector<uint32_t> brickOf_;  // per position: its brick, or kOff
  std::vector<Record> recordOf_;   // per position
  std::vector<uint32_t> counts_;   // per brick
  std::vector<uint32_t> keys_;     // per brick, when ordered
  std::vector<uint32_t> order_;    // bricks by key
  std::vector<uint32_t> spare_;
  std::vector<Brick> sorted_;
  std::vector<Slot> slots_;
  uint64_t mask_ = 0;
};

}  // namespace havrelo

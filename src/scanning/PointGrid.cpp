#include "scanning/PointGrid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include <emmintrin.h>

#include "scanning/GridAxis.h"
#include "scanning/MeshPoint.h"

namespace havrelo {

using engine::Vector3;

namespace {

uint32_t CanonicalBits(float f) {
  if (f == 0.0f) return 0;                // +0 and -0 are one cell
  if (std::isnan(f)) return 0x7fc00000u;  // so that a NaN key can be found again
  return std::bit_cast<uint32_t>(f);
}

}  // namespace

GridKey GridKey::Of(const Vector3& p) {
  return {CanonicalBits(p.x), CanonicalBits(p.y), CanonicalBits(p.z)};
}

PointGrid::PointGrid(const MeshPointPool& pool)
    : others_(0, IndexHash{&pool}, IndexEq{&pool}) {}

using grid_axis::AxisOf;
using grid_axis::AxisOfFour;

PointGrid::Location PointGrid::Locate(const Vector3& position) {
  // The three axes side by side (the fourth lane repeats z).
  const AxisOfFour a = AxisOf(_mm_setr_ps(position.x, position.y, position.z, position.z));
  if ((_mm_movemask_ps(a.onGrid) & 7) != 7)
    return {GridKey::Of(MeshPoint::SnapToGrid(position, MeshPoint::SNAP_PRECISION_10cm)), -1};
  alignas(16) uint32_t keyBits[4];
  alignas(16) int32_t offsets[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(keyBits), _mm_castps_si128(a.bucket));
  _mm_store_si128(reinterpret_cast<__m128i*>(offsets), a.offset);
  // Whole numbers over ten are never -0 or NaN: the bits are the key.
  return {{keyBits[0], keyBits[1], keyBits[2]},
          offsets[0] + kBrickCells * (offsets[1] + kBrickCells * offsets[2])};
}

void PointGrid::Insert(const Location& at, uint32_t index) {
  const size_t capacity = bricks_.capacity();
  const auto [it, created] = bricks_.try_emplace(at.brick);
  if (created) {
    // Records move when the table grows, and may when it reuses erased slots.
    if (bricks_.capacity() != capacity || erased_) ++brickGeneration_;
  }
  try {
    if (at.cell >= 0)
      InsertCell(it->second, at.cell, index);
    else
      InsertOther(it->second, at.brick, index);
  } catch (...) {
    if (created) {
      bricks_.erase(it);
      erased_ = true;
      ++brickGeneration_;
    }
    throw;
  }
  ++size_;
}

void PointGrid::InsertCell(Brick& brick, int cell, uint32_t index) {
  if (brick.Has(cell)) throw std::logic_error("PointGrid::Insert: the cell is taken");
  if (brick.count == brick.capacity) {
    // Doubling from 8 up to every cell of the brick: a wall through a brick fills about 25.
    const int grown = brick.capacity == 0 ? 8 : std::min(2 * brick.capacity, kCellsPerBrick);
    void* p = std::realloc(brick.cells.get(), sizeof(uint32_t) * static_cast<size_t>(grown));
    if (p == nullptr) throw std::bad_alloc();
    (void)brick.cells.release();  // realloc has freed or kept it
    brick.cells.reset(static_cast<uint32_t*>(p));
    brick.capacity = static_cast<uint8_t>(grown);
  }
  const int rank = brick.Rank(cell);
  uint32_t* cells = brick.cells.get();
  std::memmove(cells + rank + 1, cells + rank,
               sizeof(uint32_t) * static_cast<size_t>(brick.count - rank));
  cells[rank] = index;
  ++brick.count;
  brick.mask[cell >> 5] |= 1u << (cell & 31);
  for (int w = (cell >> 5) + 1; w < 4; ++w) ++brick.before[w];
}

void PointGrid::InsertOther(Brick& brick, const GridKey& brickKey, uint32_t index) {
  const auto [it, inserted] = others_.insert(index);
  if (!inserted) throw std::logic_error("PointGrid::Insert: the position is taken");
  try {
    othersByBrick_[brickKey].push_back(index);
  } catch (...) {
    others_.erase(it);
    throw;
  }
  brick.hasOthers = true;
}

void PointGrid::Clear() {
  bricks_.clear();
  others_.clear();
  othersByBrick_.clear();
  size_ = 0;
  erased_ = false;
  ++brickGeneration_;
}

void PointGrid::Reserve(size_t points) { bricks_.reserve(points / 25 + 1); }

}  // namespace havrelo

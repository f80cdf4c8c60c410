#include "scanning/FrameBricks.h"

#include <algorithm>
#include <bit>

#include <emmintrin.h>

#include "scanning/GridAxis.h"

namespace havrelo {

using engine::Vector3;

namespace {

constexpr uint32_t kOff = ~uint32_t{0};
// Brick coordinates are below 2^18 in magnitude inside the cells' range: 20 bits each, biased.
constexpr int32_t kBias = 1 << 19;

uint64_t Pack(int32_t x, int32_t y, int32_t z) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x + kBias)) |
         static_cast<uint64_t>(static_cast<uint32_t>(y + kBias)) << 20 |
         static_cast<uint64_t>(static_cast<uint32_t>(z + kBias)) << 40;
}

size_t SlotOf(uint64_t packed, uint64_t mask) {
  return static_cast<size_t>((packed * 0x9e3779b97f4a7c15ull) >> 32) & mask;
}

// Offsets of cell c on each axis.
struct CellOffsets {
  int8_t x[PointGrid::kCellsPerBrick], y[PointGrid::kCellsPerBrick], z[PointGrid::kCellsPerBrick];
  constexpr CellOffsets() : x(), y(), z() {
    for (int c = 0; c < PointGrid::kCellsPerBrick; ++c) {
      x[c] = static_cast<int8_t>(c % 5);
      y[c] = static_cast<int8_t>(c / 5 % 5);
      z[c] = static_cast<int8_t>(c / 25);
    }
  }
};
constexpr CellOffsets kOffsets;

// n / 50 as the grid computes it (see GridAxis.h); -0 where the record says so.
float Coordinate(int32_t n, bool negativeZero) {
  return negativeZero ? -0.0f : static_cast<float>(static_cast<double>(n) * 0.02);
}

}  // namespace

Vector3 FrameBricks::PositionOf(const Brick& brick, Record r) {
  const int c = CellOf(r);
  return {Coordinate(5 * brick.x - 2 + kOffsets.x[c], (r >> 7) & 1),
          Coordinate(5 * brick.y - 2 + kOffsets.y[c], (r >> 8) & 1),
          Coordinate(5 * brick.z - 2 + kOffsets.z[c], (r >> 9) & 1)};
}

void FrameBricks::PositionsOf(const Brick& brick, const Record* records, size_t count, float* x,
                              float* y, float* z) {
  const __m128i base = _mm_setr_epi32(5 * brick.x - 2, 5 * brick.y - 2, 5 * brick.z - 2, 0);
  const __m128i bx = _mm_shuffle_epi32(base, 0x00);
  const __m128i by = _mm_shuffle_epi32(base, 0x55);
  const __m128i bz = _mm_shuffle_epi32(base, 0xaa);
  const __m128 negativeZero = _mm_set1_ps(-0.0f);
  for (size_t i = 0; i < count; i += 4) {
    Record r[4];
    for (size_t k = 0; k < 4; ++k) r[k] = records[std::min(i + k, count - 1)];
    const int c0 = CellOf(r[0]), c1 = CellOf(r[1]), c2 = CellOf(r[2]), c3 = CellOf(r[3]);
    auto axis = [&](const int8_t* offsets, __m128i b, int bit) {
      const __m128i n =
          _mm_add_epi32(b, _mm_setr_epi32(offsets[c0], offsets[c1], offsets[c2], offsets[c3]));
      // Where the record says -0, n is 0 and the sign bit is all that is missing.
      const __m128i negative = _mm_setr_epi32(-((r[0] >> bit) & 1), -((r[1] >> bit) & 1),
                                              -((r[2] >> bit) & 1), -((r[3] >> bit) & 1));
      return _mm_or_ps(grid_axis::TimesDouble(n, 0.02),
                       _mm_and_ps(_mm_castsi128_ps(negative), negativeZero));
    };
    _mm_storeu_ps(x + i, axis(kOffsets.x, bx, 7));
    _mm_storeu_ps(y + i, axis(kOffsets.y, by, 8));
    _mm_storeu_ps(z + i, axis(kOffsets.z, bz, 9));
  }
}

void FrameBricks::Rehash(size_t slots) {
  slots_.assign(slots, Slot{kEmpty, 0});
  mask_ = slots - 1;
  for (uint32_t i = 0; i < bricks_.size(); ++i) {
    const Brick& b = bricks_[i];
    const uint64_t packed = Pack(b.x, b.y, b.z);
    size_t s = SlotOf(packed, mask_);
    while (slots_[s].key != kEmpty) s = (s + 1) & mask_;
    slots_[s] = {packed, i};
  }
}

inline uint32_t FrameBricks::Find(uint64_t packed, int32_t x, int32_t y, int32_t z) {
  size_t s = SlotOf(packed, mask_);
  for (;; s = (s + 1) & mask_) {
    if (slots_[s].key == packed) return slots_[s].brick;
    if (slots_[s].key == kEmpty) break;
  }
  const auto index = static_cast<uint32_t>(bricks_.size());
  // The key as the snap to 10 cm gives it (see GridAxis.h); never -0 or NaN.
  auto bits = [](int32_t b) {
    return std::bit_cast<uint32_t>(static_cast<float>(static_cast<double>(b) * 0.1));
  };
  bricks_.push_back({{bits(x), bits(y), bits(z)}, x, y, z, 0, 0});
  counts_.push_back(0);
  slots_[s] = {packed, index};
  // At most half full, so probes stay short.
  if (2 * bricks_.size() > slots_.size()) Rehash(2 * slots_.size());
  return index;
}

void FrameBricks::Group(std::span<const Vector3> positions) {
  bricks_.clear();
  counts_.clear();
  offGrid_.clear();
  // A frame sees a few thousand bricks: the table starts at a size that holds them in L2.
  constexpr size_t kInitialSlots = 8192;
  if (slots_.size() != kInitialSlots) {
    bricks_.reserve(kInitialSlots / 2);
    Rehash(kInitialSlots);
  } else {
    std::fill(slots_.begin(), slots_.end(), Slot{kEmpty, 0});
  }
  const size_t n = positions.size();
  brickOf_.resize(n);
  recordOf_.resize(n);

  // `lanes` of the four are positions i.., the rest repeat the last of them.
  auto locateFour = [&](size_t i, const Vector3* p[4], int lanes) {
    using namespace grid_axis;
    const __m128 px = _mm_setr_ps(p[0]->x, p[1]->x, p[2]->x, p[3]->x);
    const __m128 py = _mm_setr_ps(p[0]->y, p[1]->y, p[2]->y, p[3]->y);
    const __m128 pz = _mm_setr_ps(p[0]->z, p[1]->z, p[2]->z, p[3]->z);
    const AxisOfFour x = AxisOf(px), y = AxisOf(py), z = AxisOf(pz);
    const int onGrid = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(x.onGrid, y.onGrid), z.onGrid));
    // Sign bits of the coordinates that are zero: -0.
    const __m128 zero = _mm_setzero_ps();
    const int negX = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(px, zero), px));
    const int negY = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(py, zero), py));
    const int negZ = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(pz, zero), pz));
    alignas(16) int32_t bx[4], by[4], bz[4], cell[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bx), x.brick);
    _mm_store_si128(reinterpret_cast<__m128i*>(by), y.brick);
    _mm_store_si128(reinterpret_cast<__m128i*>(bz), z.brick);
    _mm_store_si128(reinterpret_cast<__m128i*>(cell), grid_axis::CellOf(x, y, z));
    for (int k = 0; k < lanes; ++k) {
      if (!((onGrid >> k) & 1)) {
        brickOf_[i + k] = kOff;
        offGrid_.push_back(static_cast<uint32_t>(i + k));
        continue;
      }
      const uint32_t b = Find(Pack(bx[k], by[k], bz[k]), bx[k], by[k], bz[k]);
      brickOf_[i + k] = b;
      recordOf_[i + k] = static_cast<Record>(cell[k] | ((negX >> k) & 1) << 7 |
                                             ((negY >> k) & 1) << 8 | ((negZ >> k) & 1) << 9);
      ++counts_[b];
    }
  };
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Vector3* four[4] = {&positions[i], &positions[i + 1], &positions[i + 2],
                              &positions[i + 3]};
    locateFour(i, four, 4);
  }
  if (i < n) {
    const size_t rest = n - i;
    const Vector3* four[4];
    for (size_t k = 0; k < 4; ++k) four[k] = &positions[i + std::min(k, rest - 1)];
    locateFour(i, four, static_cast<int>(rest));
  }

  // counts_ becomes each brick's cursor: a small array, where the records scatter from.
  uint32_t start = 0;
  for (size_t b = 0; b < bricks_.size(); ++b) {
    bricks_[b].begin = start;
    start += counts_[b];
    bricks_[b].end = start;
    counts_[b] = bricks_[b].begin;
  }
  grouped_.resize(start);
  for (size_t k = 0; k < n; ++k)
    if (const uint32_t b = brickOf_[k]; b != kOff) grouped_[counts_[b]++] = recordOf_[k];
}

}  // namespace havrelo

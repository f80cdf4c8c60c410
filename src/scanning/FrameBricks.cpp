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

}  // namespace

void FrameBricks::PositionsOf(const Brick& brick, const Record* records, size_t count, float* x,
                              float* y, float* z) {
  // The brick's five coordinates on each axis, n / 50 as the grid computes it (see GridAxis.h),
  // then a look-up per record.
  float along[3][5];
  const int32_t base[3] = {brick.x, brick.y, brick.z};
  for (int a = 0; a < 3; ++a)
    for (int o = 0; o < 5; ++o)
      along[a][o] = static_cast<float>(static_cast<double>(5 * base[a] - 2 + o) * 0.02);
  for (size_t i = 0; i < count; ++i) {
    const Record r = records[i];
    const int c = CellOf(r);
    x[i] = along[0][kOffsets.x[c]];
    y[i] = along[1][kOffsets.y[c]];
    z[i] = along[2][kOffsets.z[c]];
    // Where the record says -0, the coordinate is 0 and the sign bit is all that is missing.
    if (r >> 7) [[unlikely]] {
      if ((r >> 7) & 1) x[i] = -0.0f;
      if ((r >> 8) & 1) y[i] = -0.0f;
      if ((r >> 9) & 1) z[i] = -0.0f;
    }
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

void FrameBricks::Collect(std::span<const Vector3> positions) {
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

  // Positions i .. i + lanes - 1, given as coordinate registers (lanes past `lanes` unused).
  auto locateFour = [&](size_t i, __m128 px, __m128 py, __m128 pz, int lanes) {
    using namespace grid_axis;
    const AxisOfFour x = AxisOf(px), y = AxisOf(py), z = AxisOf(pz);
    const int onGrid = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(x.onGrid, y.onGrid), z.onGrid));
    // The record: the cell, and a bit for each coordinate that is -0 (zero with the sign set).
    const __m128 zero = _mm_setzero_ps();
    auto negativeZero = [&](__m128 p, int bit) {
      return _mm_and_si128(
          _mm_srai_epi32(_mm_castps_si128(_mm_and_ps(_mm_cmpeq_ps(p, zero), p)), 31),
          _mm_set1_epi32(1 << bit));
    };
    const __m128i record =
        _mm_or_si128(_mm_or_si128(grid_axis::CellOf(x, y, z), negativeZero(px, 7)),
                     _mm_or_si128(negativeZero(py, 8), negativeZero(pz, 9)));
    alignas(16) int32_t bx[4], by[4], bz[4], rec[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bx), x.brick);
    _mm_store_si128(reinterpret_cast<__m128i*>(by), y.brick);
    _mm_store_si128(reinterpret_cast<__m128i*>(bz), z.brick);
    _mm_store_si128(reinterpret_cast<__m128i*>(rec), record);
    for (int k = 0; k < lanes; ++k) {
      if (!((onGrid >> k) & 1)) [[unlikely]] {
        brickOf_[i + k] = kOff;
        offGrid_.push_back(static_cast<uint32_t>(i + k));
        continue;
      }
      const uint32_t b = Find(Pack(bx[k], by[k], bz[k]), bx[k], by[k], bz[k]);
      brickOf_[i + k] = b;
      recordOf_[i + k] = static_cast<Record>(rec[k]);
      ++counts_[b];
    }
  };
  static_assert(sizeof(Vector3) == 12, "positions are packed float triples");
  const float* const raw = n > 0 ? &positions[0].x : nullptr;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // Four positions are 12 floats: three loads, then x0 x1 x2 x3 and so on by shuffles.
    const __m128 a = _mm_loadu_ps(raw + 3 * i);                        // x0 y0 z0 x1
    const __m128 b = _mm_loadu_ps(raw + 3 * i + 4);                    // y1 z1 x2 y2
    const __m128 c = _mm_loadu_ps(raw + 3 * i + 8);                    // z2 x3 y3 z3
    const __m128 x23 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(0, 1, 0, 2));  // x2 y1 x3 z2
    const __m128 y23 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(0, 2, 0, 3));  // y2 y1 y3 z2
    const __m128 z01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 1, 0, 2));  // z0 x0 z1 y1
    const __m128 x = _mm_shuffle_ps(a, x23, _MM_SHUFFLE(2, 0, 3, 0));
    const __m128 y =
        _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 0, 1)), y23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 z = _mm_shuffle_ps(z01, c, _MM_SHUFFLE(3, 0, 2, 0));
    locateFour(i, x, y, z, 4);
  }
  if (i < n) {
    const size_t rest = n - i;
    float x[4], y[4], z[4];
    for (size_t k = 0; k < 4; ++k) {
      const Vector3& p = positions[i + std::min(k, rest - 1)];
      x[k] = p.x;
      y[k] = p.y;
      z[k] = p.z;
    }
    locateFour(i, _mm_loadu_ps(x), _mm_loadu_ps(y), _mm_loadu_ps(z), static_cast<int>(rest));
  }
}

void FrameBricks::Finish(const uint32_t* keys) {
  if (keys != nullptr) {
    // A stable radix sort of the brick indices by key, a byte at a time; a byte that all keys
    // share costs only its count.
    const size_t count = bricks_.size();
    order_.resize(count);
    spare_.resize(count);
    for (size_t b = 0; b < count; ++b) order_[b] = static_cast<uint32_t>(b);
    for (int shift = 0; shift < 32; shift += 8) {
      uint32_t histogram[257] = {};
      for (size_t b = 0; b < count; ++b) ++histogram[((keys[b] >> shift) & 0xffu) + 1];
      if (std::find(histogram + 1, histogram + 257, count) != histogram + 257) continue;
      for (int d = 1; d < 257; ++d) histogram[d] += histogram[d - 1];
      for (const uint32_t b : order_) spare_[histogram[(keys[b] >> shift) & 0xffu]++] = b;
      order_.swap(spare_);
    }
    sorted_.resize(count);
    for (size_t j = 0; j < count; ++j) sorted_[j] = bricks_[order_[j]];
  }
  // counts_ becomes each brick's cursor: a small array, where the records scatter from.
  uint32_t start = 0;
  for (size_t j = 0; j < bricks_.size(); ++j) {
    const uint32_t b = keys != nullptr ? order_[j] : static_cast<uint32_t>(j);
    Brick& brick = keys != nullptr ? sorted_[j] : bricks_[j];
    brick.begin = start;
    start += counts_[b];
    brick.end = start;
    counts_[b] = brick.begin;
  }
  if (keys != nullptr) bricks_.swap(sorted_);
  grouped_.resize(start);
  const size_t n = brickOf_.size();
  for (size_t k = 0; k < n; ++k)
    if (const uint32_t b = brickOf_[k]; b != kOff) grouped_[counts_[b]++] = recordOf_[k];
}

}  // namespace havrelo

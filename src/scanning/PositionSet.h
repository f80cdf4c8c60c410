#pragma once
// Turns a list of grid positions into a set in place: repeated positions (compared as floats, so
// +0 and -0 are one) are removed, the first of each kept in its place.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "engine/core/Math.h"

namespace havrelo {

namespace position_set {

struct Bits {
  uint32_t x, y, z;
  bool operator==(const Bits&) const = default;
};

// An open-addressing table of the kept positions, kept per caller and reused: a slot belongs to
// the current call when its stamp is the call's, so starting a call clears nothing. A fresh hash
// set per frame of 50,000 positions cost more in allocation and first touches than in lookups.
// Key and stamp share a 16-byte slot, so a probe is one cache line; the caller hashes ahead and
// prefetches, since the table is larger than the caches hold between frames.
class Table {
 public:
  void Start(size_t n) {
    size_t capacity = 1024;
    while (capacity < n * 2) capacity *= 2;
    if (capacity > slots_.size() || ++stamp_ == 0) {
      slots_.assign(std::max(capacity, slots_.size()), Slot{});
      stamp_ = 1;
    }
    mask_ = slots_.size() - 1;
  }
  static uint64_t Hash(const Bits& b) {
    uint64_t h = (uint64_t{b.x} << 32 | b.y) ^ (uint64_t{b.z} * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;  // the 64-bit finaliser of MurmurHash3: every input bit reaches the low bits
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
  }
  void Prefetch(uint64_t hash) const {
    __builtin_prefetch(&slots_[static_cast<size_t>(hash) & mask_], 1);
  }
  // True when b (whose Hash is `hash`) was not in the table yet (it is now).
  bool Insert(const Bits& b, uint64_t hash) {
    for (size_t i = static_cast<size_t>(hash) & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.stamp != stamp_) {
        slot.stamp = stamp_;
        slot.key = b;
        return true;
      }
      if (slot.key == b) return false;
    }
  }
  bool Insert(const Bits& b) { return Insert(b, Hash(b)); }

 private:
  struct alignas(16) Slot {
    Bits key{};
    uint32_t stamp = 0;
  };
  std::vector<Slot> slots_;
  uint32_t stamp_ = 0;
  size_t mask_ = 0;
};

}  // namespace position_set

// `seen` is scratch that keeps its memory between calls; keep one per caller that runs often
// (a pool task lands on any pool thread, so a per-thread table would start cold and empty).
inline void MakePositionSet(std::vector<engine::Vector3>& positions, position_set::Table& seen) {
  using position_set::Bits;
  // Adding +0 turns -0 into +0, so equal floats have equal bits (NaNs with equal bits merge).
  auto bits = [](const engine::Vector3& p) {
    return Bits{std::bit_cast<uint32_t>(p.x + 0.0f), std::bit_cast<uint32_t>(p.y + 0.0f),
                std::bit_cast<uint32_t>(p.z + 0.0f)};
  };
  seen.Start(positions.size());
  // Hashes run kAhead positions in front of the inserts, whose slots are fetched meanwhile.
  constexpr size_t kAhead = 16;
  const size_t n = positions.size();
  uint64_t hashes[kAhead] = {};
  for (size_t i = 0; i < std::min(n, kAhead); ++i) {
    hashes[i] = position_set::Table::Hash(bits(positions[i]));
    seen.Prefetch(hashes[i]);
  }
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t hash = hashes[i % kAhead];
    if (i + kAhead < n) {
      const uint64_t ahead = position_set::Table::Hash(bits(positions[i + kAhead]));
      hashes[i % kAhead] = ahead;
      seen.Prefetch(ahead);
    }
    // positions[i] is read before positions[kept] is written: kept <= i.
    const engine::Vector3 p = positions[i];
    if (seen.Insert(bits(p), hash)) positions[kept++] = p;
  }
  positions.resize(kept);
}

inline void MakePositionSet(std::vector<engine::Vector3>& positions) {
  thread_local position_set::Table seen;
  MakePositionSet(positions, seen);
}

}  // namespace havrelo

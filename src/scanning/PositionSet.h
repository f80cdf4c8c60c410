#pragma once
// Turns a list of grid positions into a set in place: repeated positions (compared as floats, so
// +0 and -0 are one) are removed, the first of each kept in its place.

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "engine/core/Math.h"

namespace havrelo {

namespace position_set {
struct Bits {
  uint32_t x, y, z;
  bool operator==(const Bits&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const Bits& b) {
    return H::combine(std::move(h), b.x, b.y, b.z);
  }
};
}  // namespace position_set

inline void MakePositionSet(std::vector<engine::Vector3>& positions) {
  using position_set::Bits;
  // Adding +0 turns -0 into +0, so equal floats have equal bits (NaNs with equal bits merge).
  auto bits = [](const engine::Vector3& p) {
    return Bits{std::bit_cast<uint32_t>(p.x + 0.0f), std::bit_cast<uint32_t>(p.y + 0.0f),
                std::bit_cast<uint32_t>(p.z + 0.0f)};
  };
  thread_local absl::flat_hash_set<Bits> seen;
  seen.clear();
  seen.reserve(positions.size());
  size_t kept = 0;
  for (size_t i = 0; i < positions.size(); ++i)
    if (seen.insert(bits(positions[i])).second) positions[kept++] = positions[i];
  positions.resize(kept);
}

}  // namespace havrelo

/*
 * Shares one index block, replaced when too small, and fills it on demand from where the last
 * write stopped.
 */
#include "scanning/IdentityIndices.h"

#include <algorithm>

namespace havrelo {

IdentityIndices::IdentityIndices(int32_t capacity)
    // Default-initialised: the pages stay untouched until their indices are written.
    : data_(std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(capacity))),
      capacity_(capacity) {}

std::shared_ptr<IdentityIndices> IdentityIndices::Acquire(int32_t capacity) {
  static std::shared_ptr<IdentityIndices> current;
  // A negative capacity would become a huge size_t in the constructor.
  capacity = std::max(capacity, 0);
  if (current == nullptr || current->capacity_ < capacity)
    current.reset(new IdentityIndices(capacity));
  return current;
}

void IdentityIndices::WriteUpTo(int32_t n) {
  n = std::min(n, capacity_);
  for (int32_t k = written_; k < n; ++k) data_[static_cast<size_t>(k)] = static_cast<uint32_t>(k);
  // A smaller n must not lower the mark: after 100, WriteUpTo(40) leaves 100.
  written_ = std::max(written_, n);
}

}  // namespace havrelo

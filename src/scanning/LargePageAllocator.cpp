#include "scanning/LargePageAllocator.h"

#include <cstdlib>
#include <sys/mman.h>

namespace havrelo::large_pages {

void* Allocate(size_t bytes, size_t align) {
  if (bytes < kPageSize) return ::operator new (bytes, std::align_val_t{align});
  const size_t rounded = (bytes + kPageSize - 1) / kPageSize * kPageSize;
  void* p = std::aligned_alloc(kPageSize, rounded);
  if (p == nullptr) throw std::bad_alloc();
  // Only advice: without transparent huge pages the block simply stays in small pages.
  (void)madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

void Free(void* p, size_t bytes, size_t align) noexcept {
  if (p == nullptr) return;
  if (bytes < kPageSize) {
    ::operator delete (p, std::align_val_t{align});
    return;
  }
  std::free(p);
}

}  // namespace havrelo::large_pages

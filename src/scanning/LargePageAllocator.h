#pragma once
// An allocator for the point map's large tables: blocks of 2 MiB and more are 2 MiB aligned and
// marked for transparent huge pages, so random probes into millions of points do not pay a page
// walk each. Smaller blocks come from the ordinary heap.

#include <cstddef>
#include <new>

namespace havrelo {

namespace large_pages {
inline constexpr size_t kPageSize = size_t{2} << 20;
// At least `bytes`, aligned to `align`; 2 MiB aligned when bytes >= kPageSize. Throws bad_alloc.
void* Allocate(size_t bytes, size_t align);
void Free(void* p, size_t bytes, size_t align) noexcept;
}  // namespace large_pages

template <class T>
class LargePageAllocator {
 public:
  using value_type = T;
  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) {}  // NOLINT: converting, as allocators are

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(large_pages::Allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { large_pages::Free(p, n * sizeof(T), alignof(T)); }

  template <class U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }
};

}  // namespace havrelo

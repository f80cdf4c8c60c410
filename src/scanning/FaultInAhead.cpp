#include "scanning/FaultInAhead.h"

#include <algorithm>
#include <chrono>

#include <sys/mman.h>

#include "engine/core/WorkerPool.h"

namespace havrelo {

namespace {

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14; older kernels answer EINVAL and nothing happens
#endif

constexpr uintptr_t kSmallPage = 4096;
// Faulting in holds the address-space lock, which the owner's next mmap or munmap must wait for:
// in steps, the owner waits for one step at most (a fresh 2 MiB huge page is still one step).
constexpr uintptr_t kStep = uintptr_t{256} << 10;

}  // namespace

void FaultInAhead::Now(const void* begin, size_t bytes) {
  const auto start = reinterpret_cast<uintptr_t>(begin);
  const uintptr_t end = start + bytes;
  for (uintptr_t at = start & ~(kSmallPage - 1); at < end; at += kStep)
    (void)madvise(reinterpret_cast<void*>(at), std::min(kStep, end - at), kPopulateWrite);
}

bool FaultInAhead::Busy() const {
  return running_.valid() &&
         running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

bool FaultInAhead::Start(std::vector<Range> ranges) {
  if (Busy()) return false;
  running_ = engine::WorkerPool::Shared().Run([ranges = std::move(ranges)] {
    // Whole pages: the first one may be partly in use, which faulting in leaves as it is.
    for (const Range& r : ranges) Now(reinterpret_cast<const void*>(r.begin), r.end - r.begin);
  });
  return true;
}

}  // namespace havrelo

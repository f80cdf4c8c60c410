#include "scanning/FaultInAhead.h"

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

}  // namespace

bool FaultInAhead::Busy() const {
  return running_.valid() &&
         running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

bool FaultInAhead::Start(std::vector<Range> ranges) {
  if (Busy()) return false;
  running_ = engine::WorkerPool::Shared().Run([ranges = std::move(ranges)] {
    for (const Range& r : ranges) {
      // Whole pages: the first one may be partly in use, which faulting in leaves as it is.
      const uintptr_t begin = r.begin & ~(kSmallPage - 1);
      if (r.end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), r.end - begin, kPopulateWrite);
    }
  });
  return true;
}

}  // namespace havrelo

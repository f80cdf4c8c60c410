#pragma once
// Faults in, on a worker thread, pages that a growing block is about to be written through: the
// first write to a fresh page makes the kernel clear it, which cost the scan worker and the frame
// thread milliseconds whenever the point pool or a render buffer crossed into new memory. The
// pages are populated without being written, so the owner may write them meanwhile. One fault-in
// runs at a time; its ranges keep their memory alive until it ends, so an owner that frees a block
// need not wait. Not thread-safe: one owner calls it.

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

namespace havrelo {

class FaultInAhead {
 public:
  struct Range {
    std::shared_ptr<const void> owner;  // the block [begin, end) lies in
    uintptr_t begin = 0;
    uintptr_t end = 0;
  };
  // Whether the last fault-in handed out has not finished yet.
  bool Busy() const;
  // Hands the ranges (whole small pages of them) to a worker thread; false, and nothing done, while
  // busy.
  bool Start(std::vector<Range> ranges);
  // The same on the calling thread, for memory about to be written while a lock is held.
  static void Now(const void* begin, size_t bytes);

 private:
  std::future<void> running_;
};

}  // namespace havrelo

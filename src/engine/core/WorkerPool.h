#pragma once
// Background threads for pool-thread tasks (a scan frame, a floor save). Jobs must not touch the
// scene; they hand results back through a concurrent queue or the MainThreadQueue.
// Thread-safe.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "engine/core/Mutex.h"

namespace engine {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();  // finishes queued jobs, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The future carries the job's exception, if it throws.
  std::future<void> Run(std::function<void()> job);
  unsigned ThreadCount() const { return static_cast<unsigned>(threads_.size()); }
  // Jobs waiting for a thread (not those running).
  size_t QueuedJobs() const;

  // The process-wide pool (hardware threads, at least 2).
  static WorkerPool& Shared();

 private:
  void Loop();
  mutable Mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::packaged_task<void()>> jobs_ ABSL_GUARDED_BY(mutex_);
  bool stopping_ ABSL_GUARDED_BY(mutex_) = false;
  std::vector<std::thread> threads_;
};

}  // namespace engine

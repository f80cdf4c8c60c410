/*
 * Hands queued jobs, oldest first, to a fixed set of threads that sleep on one condition while the
 * queue is empty.
 */
#include "engine/core/WorkerPool.h"

#include <algorithm>

namespace engine {

WorkerPool::WorkerPool(unsigned threads) {
  threads = std::max(1u, threads);
  threads_.reserve(threads);
  // Loop may run at once: threads_ is declared last, so the members it uses already exist.
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

WorkerPool::~WorkerPool() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

size_t WorkerPool::QueuedJobs() const {
  MutexLock lock(mutex_);
  return jobs_.size();
}

std::future<void> WorkerPool::Run(std::function<void()> job) {
  std::packaged_task<void()> task(std::move(job));
  auto future = task.get_future();
  {
    MutexLock lock(mutex_);
    jobs_.push_back(std::move(task));
  }
  wake_.notify_one();
  return future;
}

void WorkerPool::Loop() {
  for (;;) {
    std::packaged_task<void()> job;
    {
      MutexLock lock(mutex_);
      // The wait lets go of the lock and takes it back before the predicate runs.
      wake_.wait(mutex_,
                 [this]() ABSL_NO_THREAD_SAFETY_ANALYSIS { return stopping_ || !jobs_.empty(); });
      // Tested instead of stopping_ so that jobs still queued at shutdown run first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Run unlocked so other threads can take jobs meanwhile; an exception goes into the future.
    job();
  }
}

WorkerPool& WorkerPool::Shared() {
  // hardware_concurrency may return 0, which also gives 2.
  static WorkerPool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace engine

/*
 * Collects actions from any thread under a mutex and runs them in posting order on the thread that
 * calls Drain.
 */
#include "engine/core/MainThreadQueue.h"

#include <exception>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "engine/core/HostLog.h"
#include "engine/core/Mutex.h"

namespace engine {
namespace {

struct Queue {
  Mutex mutex;
  std::vector<std::function<void()>> actions ABSL_GUARDED_BY(mutex);
};

Queue& queue() {
  static Queue q;
  return q;
}

}  // namespace

void MainThreadQueue::Post(std::function<void()> action) {
  Queue& q = queue();
  MutexLock lock(q.mutex);
  q.actions.push_back(std::move(action));
}

void MainThreadQueue::Drain() {
  std::vector<std::function<void()>> batch;
  {
    Queue& q = queue();
    MutexLock lock(q.mutex);
    // Taking the whole batch empties the queue in one step. Actions then run without the lock, so
    // an action can call Post without deadlocking.
    batch.swap(q.actions);
  }
  for (auto& action : batch) {
    // The try block sits inside the loop so that one failing action does not end the batch.
    try {
      action();
    } catch (const std::exception& e) {
      HostLog::Exception(e.what());
    } catch (...) {
      HostLog::Exception("unknown exception");
    }
  }
}

size_t MainThreadQueue::Pending() {
  Queue& q = queue();
  MutexLock lock(q.mutex);
  return q.actions.size();
}

}  // namespace engine

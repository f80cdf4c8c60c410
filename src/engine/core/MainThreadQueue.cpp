#include "engine/core/MainThreadQueue.h"

#include <exception>
#include <mutex>
#include <vector>

#include "engine/core/HostLog.h"

namespace engine {
namespace {
std::mutex& queueMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::function<void()>>& queue() {
  static std::vector<std::function<void()>> q;
  return q;
}
}  // namespace

void MainThreadQueue::Post(std::function<void()> action) {
  std::lock_guard lock(queueMutex());
  queue().push_back(std::move(action));
}

void MainThreadQueue::Drain() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(queueMutex());
    batch.swap(queue());
  }
  for (auto& action : batch) {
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
  std::lock_guard lock(queueMutex());
  return queue().size();
}

}  // namespace engine

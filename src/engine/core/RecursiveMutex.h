#pragma once
// A recursive mutex that clang's thread-safety analysis knows (std::recursive_mutex carries no
// annotations), and its scoped lock. For state whose operations call each other under the lock;
// anything else uses absl::Mutex.

#include <mutex>

#include "absl/base/thread_annotations.h"

namespace engine {

class ABSL_LOCKABLE RecursiveMutex {
 public:
  void lock() ABSL_EXCLUSIVE_LOCK_FUNCTION() { m_.lock(); }
  void unlock() ABSL_UNLOCK_FUNCTION() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

class ABSL_SCOPED_LOCKABLE RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex& m) ABSL_EXCLUSIVE_LOCK_FUNCTION(m) : m_(m) {
    m_.lock();
  }
  ~RecursiveMutexLock() ABSL_UNLOCK_FUNCTION() { m_.unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  RecursiveMutex& m_;
};

}  // namespace engine

#pragma once
// Mutexes that clang's thread-safety analysis knows (the standard ones carry no annotations), and
// their scoped lock: state they guard is marked ABSL_GUARDED_BY(mutex), functions that need it
// held ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex). Underneath they are the standard mutexes, so
// ThreadSanitizer sees them (it does not see inside this machine's Abseil). RecursiveMutex is for
// state whose operations call each other under the lock.

#include <mutex>

#include "absl/base/thread_annotations.h"

namespace engine {

template <class Native>
class ABSL_LOCKABLE BasicMutex {
 public:
  void lock() ABSL_EXCLUSIVE_LOCK_FUNCTION() { native_.lock(); }
  void unlock() ABSL_UNLOCK_FUNCTION() { native_.unlock(); }

 private:
  Native native_;
};

template <class Native>
class ABSL_SCOPED_LOCKABLE BasicMutexLock {
 public:
  explicit BasicMutexLock(BasicMutex<Native>& m) ABSL_EXCLUSIVE_LOCK_FUNCTION(m) : m_(m) {
    m_.lock();
  }
  ~BasicMutexLock() ABSL_UNLOCK_FUNCTION() { m_.unlock(); }
  BasicMutexLock(const BasicMutexLock&) = delete;
  BasicMutexLock& operator=(const BasicMutexLock&) = delete;

 private:
  BasicMutex<Native>& m_;
};

using Mutex = BasicMutex<std::mutex>;
using MutexLock = BasicMutexLock<std::mutex>;
using RecursiveMutex = BasicMutex<std::recursive_mutex>;
using RecursiveMutexLock = BasicMutexLock<std::recursive_mutex>;

}  // namespace engine

#pragma once
// Where code must run on the frame thread (the scene, the renderer, a device's frame calls), a
// guard says so: it belongs to the first thread that checks it (or the one that binds it) and
// logs every call from another thread, naming the call. The caller decides what such a call does
// (most refuse it). Any thread may check.

#include <atomic>
#include <thread>

namespace engine {

class FrameThreadGuard {
 public:
  // Makes the calling thread the frame thread.
  void Bind() { owner_.store(std::this_thread::get_id()); }
  // True on the frame thread; otherwise logs "<what> called off the frame thread; post it to the
  // main-thread queue" and returns false.
  bool Check(const char* what) const;
  bool OnFrameThread() const;

 private:
  mutable std::atomic<std::thread::id> owner_{};
};

}  // namespace engine

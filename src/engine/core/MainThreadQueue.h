#pragma once
// Hands work from any thread back to the frame thread; the frame loop drains it once per frame.
// Post is thread-safe; Drain runs on the frame thread.

#include <functional>

namespace engine {

class MainThreadQueue {
 public:
  static void Post(std::function<void()> action);
  // Runs everything posted before the call; actions posted while draining wait for the next frame.
  // An exception from an action is logged and the rest still run.
  static void Drain();
  static size_t Pending();
};

}  // namespace engine

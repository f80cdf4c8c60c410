#pragma once
// One frame: clock, input hooks, component updates, task resumption, main-thread queue, deferred
// destruction, render hooks. Whatever a component or task throws is logged and the loop goes on.
// Frame thread only.

#include <functional>
#include <vector>

#include "engine/scene/Scene.h"

namespace engine {

class FrameLoop {
 public:
  explicit FrameLoop(Scene& scene) : scene_(scene) {}

  void AddInputHook(std::function<void()> hook) { input_.push_back(std::move(hook)); }
  void AddLateHook(std::function<void()> hook) { late_.push_back(std::move(hook)); }
  void AddRenderHook(std::function<void()> hook) { render_.push_back(std::move(hook)); }

  void Tick();
  // Ticks `frames` times; with the driven clock each frame advances it by `secondsPerFrame`.
  void Run(int frames, double secondsPerFrame = 0.0);

  Scene& scene() { return scene_; }

 private:
  Scene& scene_;
  std::vector<std::function<void()>> input_, late_, render_;
};

}  // namespace engine

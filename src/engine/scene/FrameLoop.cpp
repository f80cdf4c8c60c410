/*
 * Runs the steps of a frame in a fixed order, with a separate try around each hook so that one
 * throwing does not stop the rest.
 */
#include "engine/scene/FrameLoop.h"

#include <exception>

#include "engine/core/HostLog.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Time.h"

namespace engine {
namespace {
void RunHooks(const std::vector<std::function<void()>>& hooks) {
  for (const auto& h : hooks) {
    try {
      h();
    } catch (const std::exception& e) {
      HostLog::Exception(e.what());
    } catch (...) {
      HostLog::Exception("unknown exception");
    }
  }
}
}  // namespace

void FrameLoop::Tick() {
  Time::BeginFrame();
  scene_.SetInFrame(true);
  RunHooks(input_);
  scene_.UpdateComponents();
  scene_.ResumeTasks();
  MainThreadQueue::Drain();
  RunHooks(late_);
  // Last step inside the frame, so Destroy calls from updates and late hooks take effect before
  // the render hooks; those run with the flag off, where Destroy acts at once.
  scene_.FlushDestroyed();
  scene_.SetInFrame(false);
  RunHooks(render_);
}

void FrameLoop::Run(int frames, double secondsPerFrame) {
  for (int i = 0; i < frames; ++i) {
    if (Time::IsDriven()) Time::Advance(secondsPerFrame);
    Tick();
  }
}

}  // namespace engine

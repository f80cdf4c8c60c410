#pragma once
// Application time. The frame loop advances the frame clock once per frame; in driven mode (tests,
// headless scripts) time moves only when told to, so "wait 10 seconds" takes no real time.
// Thread-safe reads from any thread; Advance/BeginFrame from the frame thread only.

#include <cstdint>

namespace engine {

class Time {
 public:
  // Whole milliseconds since start-up (or since the driven clock was reset).
  static int64_t Milliseconds();
  // Seconds since start-up at the beginning of the current frame.
  static double time();
  // Seconds between the last two frames.
  static float deltaTime();
  static int64_t frameCount();

  // Called by the frame loop at the start of each frame. In driven mode the clock advances by the
  // driven frame step (0 unless set).
  static void BeginFrame();

  // Driven clock: time stands still except through Advance and the frame step.
  static void UseDrivenClock(bool driven);
  static bool IsDriven();
  static void Advance(double seconds);
  static void SetDrivenFrameStep(double seconds);
  // Back to zero time and frame count; for tests.
  static void Reset();
};

}  // namespace engine

/*
 * Now() gives live seconds, from the steady clock or from a stored driven value. BeginFrame
 * samples it once, so time() and deltaTime() hold still through a frame, while Milliseconds()
 * reads Now() directly and can move within one.
 */
#include "engine/core/Time.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

struct State {
  Clock::time_point start = Clock::now();
  std::atomic<bool> driven{false};
  std::atomic<double> drivenNow{0.0};  // seconds
  std::atomic<double> frameStep{0.0};
  std::atomic<double> frameTime{0.0};
  std::atomic<float> delta{0.0f};
  std::atomic<int64_t> frames{0};
};

State& state() {
  static State s;
  return s;
}

double Now() {
  State& s = state();
  if (s.driven.load()) return s.drivenNow.load();
  return std::chrono::duration<double>(Clock::now() - s.start).count();
}

}  // namespace

int64_t Time::Milliseconds() { return static_cast<int64_t>(std::floor(Now() * 1000.0)); }
double Time::time() { return state().frameTime.load(); }
float Time::deltaTime() { return state().delta.load(); }
int64_t Time::frameCount() { return state().frames.load(); }

void Time::BeginFrame() {
  State& s = state();
  // The driven clock steps before it is sampled: with a step of 0.5 and a last frame at 1.0, the
  // new frame is at 1.5 with a delta of 0.5.
  if (s.driven.load()) s.drivenNow.store(s.drivenNow.load() + s.frameStep.load());
  const double now = Now();
  s.delta.store(static_cast<float>(now - s.frameTime.load()));
  s.frameTime.store(now);
  s.frames.fetch_add(1);
}

void Time::UseDrivenClock(bool driven) {
  State& s = state();
  // Seeded before the flag flips, while Now() still reads the steady clock, so time continues
  // without a jump.
  if (driven && !s.driven.load()) s.drivenNow.store(Now());
  s.driven.store(driven);
}

bool Time::IsDriven() { return state().driven.load(); }

void Time::Advance(double seconds) {
  State& s = state();
  s.drivenNow.store(s.drivenNow.load() + seconds);
}

void Time::SetDrivenFrameStep(double seconds) { state().frameStep.store(seconds); }

// Driven mode and the frame step survive a reset.
void Time::Reset() {
  State& s = state();
  s.start = Clock::now();
  s.drivenNow.store(0.0);
  s.frameTime.store(0.0);
  s.delta.store(0.0f);
  s.frames.store(0);
}

}  // namespace engine

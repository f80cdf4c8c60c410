#pragma once
// Resumable tasks as C++20 coroutines, resumed by the frame loop on the frame thread.
//
//   engine::Task Blink(Light* light) {
//     for (;;) { light->Toggle(); co_await engine::WaitSeconds{0.5f}; }
//   }
//   component->StartTask(Blink(light));
//
// A task starts running at once when it is started (up to its first suspension) and is then
// resumed once per frame while it waits. A task belongs to the component that started it and is
// destroyed with it, so a task may use that component's `this` freely.
//
// Two traps with g++ 12:
//  - a lambda that is itself a coroutine must not capture: its captures live in the lambda object,
//    which dies before the coroutine runs. Pass state as parameters instead.
//  - chains of awaits that complete at once are resumed from a loop in the scheduler, never by
//    nested resumption, so they do not grow the stack in unoptimised or sanitizer builds.
//
// Frame thread only.

#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

namespace engine {

class Task {
 public:
  struct promise_type {
    std::exception_ptr exception;
    Task get_return_object() noexcept {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { exception = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      Reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Reset(); }

  bool Valid() const { return static_cast<bool>(handle_); }
  bool Done() const { return !handle_ || handle_.done(); }
  Handle GetHandle() const { return handle_; }

  // Awaiting a task runs it to its end (across frames if it waits); an exception it lets escape
  // is rethrown in the awaiting task.
  struct Awaiter {
    Handle child;
    bool await_ready() const noexcept { return !child || child.done(); }
    void await_suspend(std::coroutine_handle<>) const;
    void await_resume() const {
      if (child && child.promise().exception) std::rethrow_exception(child.promise().exception);
    }
  };
  Awaiter operator co_await() const& noexcept { return Awaiter{handle_}; }

 private:
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// Suspends until the next frame's task pass.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<>) const;
  void await_resume() const noexcept {}
};

// Suspends for a number of seconds of application time (at least until the next frame).
struct WaitSeconds {
  float seconds = 0.0f;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<>) const;
  void await_resume() const noexcept {}
};

// Continues at once when the condition already holds, otherwise checks it once per frame.
struct WaitUntil {
  std::function<bool()> predicate;
  bool await_ready() const { return predicate(); }
  void await_suspend(std::coroutine_handle<>) const;
  void await_resume() const noexcept {}
};

// Waits `seconds` of application time, then runs `action` once.
Task WaitAndDo(float seconds, std::function<void()> action);

}  // namespace engine

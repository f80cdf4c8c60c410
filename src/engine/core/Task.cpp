/*
 * Drives coroutines from a loop instead of nested resumes. Each started task has a Running record
 * whose stack holds the chain of awaited coroutines; Step resumes the innermost one, and the
 * await_suspend methods find the record through tlsCurrent and note in it what to wait for. Start
 * takes the first step at once, and ResumeAll steps the unfinished tasks once per pass. Stopping
 * only sets a flag; Collect frees finished records later.
 */
#include "engine/core/Task.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/HostLog.h"
#include "engine/core/TaskScheduler.h"
#include "engine/core/Time.h"

namespace engine {

struct TaskScheduler::Running {
  enum class Wait { None, Frame, Seconds, Until };
  TaskId id = 0;
  const void* owner = nullptr;
  // Owns the root coroutine's frame; the handles in stack own nothing.
  Task root;
  std::vector<Task::Handle> stack;  // stack[0] is the root; the back is the innermost awaited task
  Wait wait = Wait::None;
  int64_t readyFrame = 0;
  double until = 0.0;
  std::function<bool()> predicate;
  bool stopped = false;
  bool stepping = false;

  bool Finished() const { return stopped || stack.empty(); }
  bool Ready() const {
    switch (wait) {
      case Wait::None:
        return true;
      case Wait::Frame:
        return Time::frameCount() >= readyFrame;
      case Wait::Seconds:
        return Time::time() >= until;
      case Wait::Until:
        return predicate();
    }
    return true;
  }
};

namespace {
thread_local TaskScheduler::Running* tlsCurrent = nullptr;

TaskScheduler::Running& Current() {
  if (tlsCurrent == nullptr) {
    // A coroutine resumed outside the scheduler has nobody to resume it again.
    std::fputs("engine::Task awaited outside a running task; start it with StartTask\n", stderr);
    std::abort();
  }
  return *tlsCurrent;
}

std::string DescribeException(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}
}  // namespace

void Task::Awaiter::await_suspend(std::coroutine_handle<>) const {
  auto& t = Current();
  // With the child on top and no wait set, Step's loop runs the child next within the same step.
  // The awaiting coroutine continues once the child has been popped.
  t.stack.push_back(child);
  t.wait = TaskScheduler::Running::Wait::None;
}

void NextFrame::await_suspend(std::coroutine_handle<>) const {
  auto& t = Current();
  t.wait = TaskScheduler::Running::Wait::Frame;
  t.readyFrame = Time::frameCount() + 1;
}

void WaitSeconds::await_suspend(std::coroutine_handle<>) const {
  auto& t = Current();
  t.wait = TaskScheduler::Running::Wait::Seconds;
  t.until = Time::time() + static_cast<double>(seconds);
  // Never within the same frame, even for a wait of zero.
  t.readyFrame = Time::frameCount() + 1;
}

void WaitUntil::await_suspend(std::coroutine_handle<>) const {
  auto& t = Current();
  t.wait = TaskScheduler::Running::Wait::Until;
  t.predicate = predicate;
}

Task WaitAndDo(float seconds, std::function<void()> action) {
  co_await WaitSeconds{seconds};
  if (action) action();
}

TaskScheduler::TaskScheduler() = default;

TaskScheduler::~TaskScheduler() {
  // Destroy innermost frames last-in first: the root's frame owns the awaited tasks' frames.
  tasks_.clear();
}

TaskId TaskScheduler::Start(const void* owner, Task task) {
  // Ids start at 1, so 0 tells the caller that nothing was kept.
  if (!task.Valid() || task.Done()) return 0;
  auto r = std::make_unique<Running>();
  r->id = nextId_++;
  r->owner = owner;
  r->stack.push_back(task.GetHandle());
  r->root = std::move(task);
  Running* raw = r.get();
  // Copied now because Collect below may free the record if the task ended in its first step.
  const TaskId id = raw->id;
  tasks_.push_back(std::move(r));
  Step(*raw);
  if (depth_ == 0) Collect();
  return id;
}

void TaskScheduler::Step(Running& t) {
  if (t.Finished()) return;
  // A running task can call Start, which nests another Step. Restoring the pointer lets the outer
  // task's later awaits find their own record.
  Running* previous = tlsCurrent;
  tlsCurrent = &t;
  t.stepping = true;
  ++depth_;
  const int64_t frame = Time::frameCount();
  while (!t.stack.empty() && !t.stopped) {
    Task::Handle h = t.stack.back();
    if (h.done()) {
      t.stack.pop_back();
      if (t.stack.empty() && h.promise().exception) {
        HostLog::Exception(DescribeException(h.promise().exception));
      }
      continue;  // the awaiting task resumes now; its await_resume rethrows a child's exception
    }
    // A zero wait made in frame 7 has readyFrame 8; Ready() compares only the time and would let
    // it through in frame 7.
    if (t.wait == Running::Wait::Seconds && frame < t.readyFrame) break;
    if (!t.Ready()) break;
    // Cleared before resuming, so a wait found afterwards was set by this run.
    t.wait = Running::Wait::None;
    t.predicate = nullptr;
    h.resume();
    // A wait set during the run ends the step. A finished coroutine is popped on the next turn,
    // and one that awaited a child leaves None, so the loop goes on to the child.
    if (!h.done() && t.wait != Running::Wait::None) break;
  }
  --depth_;
  t.stepping = false;
  tlsCurrent = previous;
}

void TaskScheduler::ResumeAll() {
  ++depth_;
  // Index loop: tasks started during the pass are appended and have already run their first step.
  const size_t n = tasks_.size();
  for (size_t i = 0; i < n && i < tasks_.size(); ++i) {
    // The record sits behind a unique_ptr, so the reference survives when a Start inside Step
    // makes tasks_ reallocate.
    Running& t = *tasks_[i];
    if (!t.Finished()) Step(t);
  }
  --depth_;
  if (depth_ == 0) Collect();
}

// Callers first check that depth_ is 0, because erasing would shift the entries ResumeAll walks by
// index.
void TaskScheduler::Collect() {
  std::erase_if(tasks_,
                [](const std::unique_ptr<Running>& t) { return t->Finished() && !t->stepping; });
}

bool TaskScheduler::IsRunning(TaskId id) const {
  for (const auto& t : tasks_)
    if (t->id == id) return !t->Finished();
  return false;
}

void TaskScheduler::Stop(TaskId id) {
  for (auto& t : tasks_)
    if (t->id == id) t->stopped = true;
  if (depth_ == 0) Collect();
}

void TaskScheduler::StopAll(const void* owner) {
  for (auto& t : tasks_)
    if (t->owner == owner) t->stopped = true;
  if (depth_ == 0) Collect();
}

size_t TaskScheduler::Count() const {
  size_t n = 0;
  for (const auto& t : tasks_)
    if (!t->Finished()) ++n;
  return n;
}

}  // namespace engine

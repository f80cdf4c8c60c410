#pragma once
// Runs started tasks: steps each one until it waits, and resumes waiting ones once per frame when
// their condition holds. An exception escaping a task is logged as a host-log message of kind
// "Exception" and ends that task only. Frame thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Task.h"

namespace engine {

using TaskId = uint64_t;

class TaskScheduler {
 public:
  TaskScheduler();
  ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // Runs the task up to its first suspension and keeps it until it ends or its owner stops it.
  TaskId Start(const void* owner, Task task);
  // One pass: resumes every task whose wait is over. Tasks started during the pass run at once.
  void ResumeAll();
  bool IsRunning(TaskId id) const;
  void Stop(TaskId id);
  // Ends every task of the owner; safe from inside one of them (they end after the current step).
  void StopAll(const void* owner);
  size_t Count() const;

  struct Running;

 private:
  void Step(Running& t);
  void Collect();
  std::vector<std::unique_ptr<Running>> tasks_;
  TaskId nextId_ = 1;
  int depth_ = 0;
};

}  // namespace engine

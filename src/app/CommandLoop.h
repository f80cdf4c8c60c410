#pragma once
// The frame loop of a command-line command: one scene, the HTTP client pumped each frame, the
// wall clock. Tasks of the device services run in it exactly as they do in the app. Frame thread
// (the caller's) only.

#include <memory>
#include <string>

#include "engine/core/Task.h"
#include "engine/core/TaskScheduler.h"

namespace engine {
class Component;
class FrameLoop;
class Scene;
}  // namespace engine

namespace havrelo {

class CommandLoop {
 public:
  CommandLoop();
  ~CommandLoop();

  // Points the stores at the data folder ("" for the default) and, unless `verbose`, keeps the
  // host log off the terminal (the commands print what matters themselves).
  static void Configure(const std::string& dataDir, bool verbose);
  CommandLoop(const CommandLoop&) = delete;
  CommandLoop& operator=(const CommandLoop&) = delete;

  engine::TaskId Start(engine::Task task);
  bool IsRunning(engine::TaskId id) const;
  // One frame, after waiting up to 10 ms for network work.
  void Step();
  // Steps until the task ends; false (and the task stopped) when `seconds` pass first.
  bool Run(engine::Task task, double seconds);
  // Steps until every started task has ended or `seconds` pass; false on the time limit.
  bool RunAll(double seconds);

 private:
  std::unique_ptr<engine::Scene> scene_;
  std::unique_ptr<engine::FrameLoop> loop_;
  engine::Component* owner_ = nullptr;
};

}  // namespace havrelo

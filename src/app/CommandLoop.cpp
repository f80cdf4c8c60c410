/*
 * Runs coroutine tasks for a command by ticking the frame loop of a private scene. Tasks are
 * started on one owner component, an input hook pumps the HTTP client, and Run and RunAll repeat
 * Step until the work ends or a steady-clock deadline passes. The deadline is checked between
 * steps, so a long step can overrun it.
 */
#include "app/CommandLoop.h"

#include <chrono>
#include <thread>

#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/platform/http/HttpClient.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"

namespace havrelo {

CommandLoop::CommandLoop()
    : scene_(std::make_unique<engine::Scene>()),
      loop_(std::make_unique<engine::FrameLoop>(*scene_)) {
  engine::Time::UseDrivenClock(false);
  loop_->AddInputHook([] { engine::HttpClient::Get().Pump(); });
  owner_ = scene_->CreateNode("command")->AddComponent<engine::Component>();
}

void CommandLoop::Configure(const std::string& dataDir, bool verbose) {
  engine::Application::Configure(dataDir, {});
  engine::Preferences::Reload();
  engine::CredentialStore::Reload();
  engine::HostLog::SetConsoleEnabled(verbose);
}

// Members go in reverse order of declaration, so the loop, which refers to the scene, is destroyed
// before it.
CommandLoop::~CommandLoop() {
  scene_->Clear();
  engine::HttpClient::Get().CloseIdleConnections();
}

engine::TaskId CommandLoop::Start(engine::Task task) { return owner_->StartTask(std::move(task)); }

bool CommandLoop::IsRunning(engine::TaskId id) const { return scene_->tasks().IsRunning(id); }

void CommandLoop::Step() {
  // With requests active the wait is spent on the network; otherwise a short sleep keeps the loop
  // from spinning.
  if (engine::HttpClient::Get().ActiveCount() > 0) {
    engine::HttpClient::Get().Wait(10);
  } else {
    // Tasks that wait for time (a pace, a retry, a countdown) need no busy loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  loop_->Tick();
}

bool CommandLoop::Run(engine::Task task, double seconds) {
  const engine::TaskId id = Start(std::move(task));
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  while (IsRunning(id)) {
    if (std::chrono::steady_clock::now() > deadline) {
      // Stopping matters because callers give tasks pointers to their own locals, which may be
      // gone after this returns.
      owner_->StopTask(id);
      return false;
    }
    Step();
  }
  return true;
}

bool CommandLoop::RunAll(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  while (scene_->tasks().Count() > 0) {
    // Unlike Run, this stops nothing: unfinished tasks stay in the scheduler.
    if (std::chrono::steady_clock::now() > deadline) return false;
    Step();
  }
  return true;
}

}  // namespace havrelo

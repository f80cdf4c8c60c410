/*
 * Checks how coroutine tasks started through a component advance with the frame loop. A test
 * starts a task on owner, calls Frame to step the driven clock and the scene by one frame, then
 * reads what the coroutine left in trace or in a counter. StartTask runs the body up to its first
 * suspension, so some effects are expected before Frame is called. The coroutines hold raw
 * pointers to the test's variables, which must outlive the last resumption.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Time::UseDrivenClock(true);
    Time::Reset();
    owner = scene.CreateNode("owner")->AddComponent<Component>();
  }
  // Time is static, so without this the driven clock would stay on for later tests in the same
  // process.
  void TearDown() override { Time::UseDrivenClock(false); }
  // One frame of `dt` seconds.
  void Frame(double dt = 0.0) { loop.Run(1, dt); }

  Scene scene;
  // Refers to scene, so it must stay declared after it.
  FrameLoop loop{scene};
  Component* owner = nullptr;
  std::vector<std::string> trace;
};

// The name is taken by value so that the coroutine frame owns a copy; a reference to the caller's
// temporary would dangle after the suspension.
Task Record(std::vector<std::string>* trace, std::string name) {
  trace->push_back(name + ":start");
  co_await NextFrame{};
  trace->push_back(name + ":frame" + std::to_string(Time::frameCount()));
}

TEST_F(TaskTest, RunsToFirstSuspensionAtOnceThenResumesNextFrame) {
  Frame();
  owner->StartTask(Record(&trace, "a"));
  EXPECT_EQ(trace, (std::vector<std::string>{"a:start"}));
  Frame();
  // One frame ran before the task started, so its resumption falls in frame 2.
  EXPECT_EQ(trace, (std::vector<std::string>{"a:start", "a:frame2"}));
  EXPECT_EQ(scene.tasks().Count(), 0u);
}

Task Waiter(std::vector<std::string>* trace, float seconds) {
  co_await WaitSeconds{seconds};
  trace->push_back("waited " + std::to_string(Time::time()));
}

TEST_F(TaskTest, WaitSecondsFollowsTheDrivenClock) {
  owner->StartTask(Waiter(&trace, 10.0f));
  // Nine steps of 1.0 reach 9 s, one short of the wait; the tenth reaches 10 s.
  for (int i = 0; i < 9; ++i) Frame(1.0);
  EXPECT_TRUE(trace.empty());
  Frame(1.0);
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0], "waited 10.000000");
}

TEST_F(TaskTest, WaitSecondsOfZeroStillWaitsForTheNextFrame) {
  owner->StartTask(Waiter(&trace, 0.0f));
  EXPECT_TRUE(trace.empty());
  Frame();
  EXPECT_EQ(trace.size(), 1u);
}

Task Until(std::vector<std::string>* trace, const bool* flag) {
  // The lambda captures the pointer, not the value, so each check sees the test's latest change to
  // flag.
  co_await WaitUntil{[flag] { return *flag; }};
  trace->push_back("until");
}

TEST_F(TaskTest, WaitUntilChecksOncePerFrameAndPassesAtOnceWhenTrue) {
  bool flag = false;
  owner->StartTask(Until(&trace, &flag));
  Frame();
  EXPECT_TRUE(trace.empty());
  flag = true;
  Frame();
  EXPECT_EQ(trace.size(), 1u);
  owner->StartTask(Until(&trace, &flag));  // already true: no suspension
  EXPECT_EQ(trace.size(), 2u);
}

Task Child(std::vector<std::string>* trace, int frames) {
  trace->push_back("child:start");
  for (int i = 0; i < frames; ++i) co_await NextFrame{};
  trace->push_back("child:end");
}

Task Parent(std::vector<std::string>* trace) {
  trace->push_back("parent:start");
  co_await Child(trace, 2);
  trace->push_back("parent:after");
  Task already = Child(trace, 0);
  // This child has no frame to wait for, so the parent runs on to its end within the same frame.
  co_await already;
  trace->push_back("parent:end");
}

TEST_F(TaskTest, AwaitingATaskContinuesWhenItEnds) {
  owner->StartTask(Parent(&trace));
  EXPECT_EQ(trace, (std::vector<std::string>{"parent:start", "child:start"}));
  Frame();
  EXPECT_EQ(trace.size(), 2u);
  Frame();
  EXPECT_EQ(trace,
            (std::vector<std::string>{"parent:start", "child:start", "child:end", "parent:after",
                                      "child:start", "child:end", "parent:end"}));
}

Task Immediate(int* count) {
  ++*count;
  co_return;
}

Task LongChain(int* count, int n) {
  for (int i = 0; i < n; ++i) co_await Immediate(count);
}

TEST_F(TaskTest, LongChainsOfImmediateAwaitsDoNotGrowTheStack) {
  int count = 0;
  owner->StartTask(LongChain(&count, 1'000'000));
  // The whole chain finishes inside StartTask; if each await left a nested call behind, a million
  // of them would exhaust the stack.
  EXPECT_EQ(count, 1'000'000);
}

Task Forever(int* ticks) {
  for (;;) {
    ++*ticks;
    co_await NextFrame{};
  }
}

TEST_F(TaskTest, TaskEndsWithItsComponentsNode) {
  int ticks = 0;
  owner->StartTask(Forever(&ticks));
  Frame();
  EXPECT_EQ(ticks, 2);
  scene.Destroy(&owner->node());
  // The task is gone as soon as its node is destroyed, before another frame could resume it.
  EXPECT_EQ(scene.tasks().Count(), 0u);
  Frame();
  EXPECT_EQ(ticks, 2);
}

Task Thrower(std::vector<std::string>* trace) {
  co_await NextFrame{};
  trace->push_back("before throw");
  throw std::runtime_error("boom in task");
}

Task CatchesChild(std::vector<std::string>* trace) {
  try {
    co_await Thrower(trace);
  } catch (const std::exception& e) {
    trace->push_back(std::string("caught ") + e.what());
  }
}

TEST_F(TaskTest, EscapingExceptionIsLoggedAndTheLoopGoesOn) {
  LogCapture log;
  int ticks = 0;
  owner->StartTask(Thrower(&trace));
  owner->StartTask(Forever(&ticks));
  Frame();
  Frame();
  EXPECT_EQ(log.Count(LogType::Exception, "boom in task"), 1);
  EXPECT_EQ(ticks, 3);
  owner->StartTask(CatchesChild(&trace));
  Frame();
  EXPECT_EQ(trace.back(), "caught boom in task");
  // The total stays at one because CatchesChild receives the child's exception at its co_await and
  // handles it, so nothing escapes to the log.
  EXPECT_EQ(log.Count(LogType::Exception), 1);
}

Task WithCallback(std::function<void(bool)> callback, const bool* fail) {
  co_await NextFrame{};
  if (*fail) {
    callback(false);
    // Without this return the callback would run a second time, with true.
    co_return;
  }
  callback(true);
}

TEST_F(TaskTest, WaitAndDoRunsOnceAfterTheDelayAndCallbacksRunAtMostOnce) {
  int calls = 0;
  owner->StartTask(WaitAndDo(5.0f, [&calls] { ++calls; }));
  for (int i = 0; i < 4; ++i) Frame(1.0);
  EXPECT_EQ(calls, 0);
  for (int i = 0; i < 4; ++i) Frame(1.0);
  EXPECT_EQ(calls, 1);

  std::vector<bool> results;
  bool fail = true;
  owner->StartTask(WithCallback([&results](bool ok) { results.push_back(ok); }, &fail));
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(results, std::vector<bool>{false});
}

}  // namespace
}  // namespace engine

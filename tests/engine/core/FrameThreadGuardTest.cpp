/*
 * Checks that a guard belongs to one thread and that calls from other threads are logged as
 * errors, both directly and through a scene.
 */
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/FrameThreadGuard.h"
#include "engine/core/HostLog.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

bool CheckFromAnotherThread(const FrameThreadGuard& guard, const char* what) {
  // The join ends the thread before ok is read, so the plain bool needs no lock.
  bool ok = true;
  std::thread([&] { ok = guard.Check(what); }).join();
  return ok;
}

TEST(FrameThreadGuardTest, TheFirstThreadToAskOwnsItAndOthersAreLoggedByName) {
  LogCapture log;
  FrameThreadGuard guard;
  EXPECT_TRUE(guard.Check("Thing.Step"));
  EXPECT_FALSE(CheckFromAnotherThread(guard, "Thing.Step"));
  EXPECT_EQ(log.Count(LogType::Error, "Thing.Step called off the frame thread"), 1);
  // The refused call from the other thread must not have taken over ownership.
  EXPECT_TRUE(guard.Check("Thing.Step"));

  // Bound elsewhere, the first thread is now the stranger.
  std::thread([&] { guard.Bind(); }).join();
  EXPECT_FALSE(guard.Check("Thing.Other"));
  EXPECT_EQ(log.Count(LogType::Error, "Thing.Other called off the frame thread"), 1);
}

TEST(FrameThreadGuardTest, ASceneBuiltOnOneThreadLogsNodesCreatedFromAnother) {
  LogCapture log;
  Scene scene;
  scene.CreateNode("here");
  std::thread([&] { scene.CreateNode("there"); }).join();
  // The node made on the building thread logs nothing, so exactly one error is expected.
  EXPECT_EQ(log.Count(LogType::Error, "Scene.CreateNode called off the frame thread"), 1);
  EXPECT_NE(scene.Find("there"), nullptr);  // logged, not refused
  scene.Clear();
}

}  // namespace
}  // namespace engine

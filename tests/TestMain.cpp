#include <cstdlib>

#include <gtest/gtest.h>

#include "engine/core/HostLog.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Tests assert on log messages through subscriptions; the console copy is only noise unless
  // asked.
  if (std::getenv("HAVRELO_TEST_LOG") == nullptr) engine::HostLog::SetConsoleEnabled(false);
  // No test depends on the Hue bridges of the network it runs on, nor announces to it; the test of
  // LAN discovery switches it on inside a network of its own. Inherited by the app runs.
  ::setenv("HAVRELO_HUE_LAN_DISCOVERY", "off", 0);
  return RUN_ALL_TESTS();
}

#include <cstdlib>

#include <gtest/gtest.h>

#include "engine/core/HostLog.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Tests assert on log messages through subscriptions; the console copy is only noise unless
  // asked.
  if (std::getenv("HAVRELO_TEST_LOG") == nullptr) engine::HostLog::SetConsoleEnabled(false);
  return RUN_ALL_TESTS();
}

/*
 * Checks which message levels pass at each current level, and that passing messages reach the host
 * log with the right type.
 */
#include <gtest/gtest.h>

#include "diagnostics/Logger.h"
#include "engine/core/HostLog.h"

namespace havrelo {
namespace {

using L = Logger::LogLevel;

TEST(LoggerTest, LevelFilterTable) {
  // Rows: current level; columns: message level DEBUG, VERBOSE, PERF, CUSTOM.
  const struct {
    L current;
    // DEBUG, VERBOSE and PERF build on each other, while CUSTOM lets through only its own
    // messages. The column index is cast to a level, so the enumerators must keep the values 0 to
    // 3 in this order.
    bool written[4];
  } table[] = {
      {L::DEBUG, {true, false, false, false}},
      {L::VERBOSE, {true, true, false, false}},
      {L::PERF, {true, true, true, false}},
      {L::CUSTOM, {false, false, false, true}},
  };
  for (const auto& row : table)
    for (int level = 0; level < 4; ++level)
      EXPECT_EQ(Logger::Passes(row.current, static_cast<L>(level)), row.written[level])
          << "current " << static_cast<int>(row.current) << " level " << level;
}

TEST(LoggerTest, WritesThroughHostLogWithTheRightKind) {
  engine::LogCapture capture;
  Logger::Log(L::VERBOSE, "verbose line");
  Logger::Log(L::PERF, "perf line");
  Logger::Log(L::DEBUG, "debug line");
  Logger::LogError("error line");
  // The verbose and perf lines are filtered out at the level in force here, which leaves the debug
  // line and the error.
  const auto messages = capture.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].condition, "debug line");
  EXPECT_EQ(messages[0].type, engine::LogType::Log);
  EXPECT_EQ(messages[1].condition, "error line");
  EXPECT_EQ(messages[1].type, engine::LogType::Error);
}

}  // namespace
}  // namespace havrelo

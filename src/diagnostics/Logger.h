#pragma once
// Levelled logging into the host log. Callable from any thread.

#include <string_view>

namespace havrelo {

class Logger {
 public:
  enum class LogLevel : int { DEBUG = 0, VERBOSE = 1, PERF = 2, CUSTOM = 3 };

  // Writes `log` as a message of kind "Log" when the level passes the filter against
  // CurrentLogLevel: below CUSTOM, levels up to the current one pass; at CUSTOM, only CUSTOM.
  static void Log(LogLevel logLevel, std::string_view log);
  // Writes `log` as a message of kind "Error", always.
  static void LogError(std::string_view log);

  static bool Passes(LogLevel current, LogLevel level);

  // Fixed for the run; only read.
  static constexpr LogLevel CurrentLogLevel = LogLevel::DEBUG;
};

}  // namespace havrelo

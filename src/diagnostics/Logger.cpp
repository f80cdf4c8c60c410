/*
 * Filters levelled messages against a compile-time level and passes them to the host log; errors
 * skip the filter.
 */
#include "diagnostics/Logger.h"

#include "engine/core/HostLog.h"

namespace havrelo {

bool Logger::Passes(LogLevel current, LogLevel level) {
  if (current == LogLevel::CUSTOM) return level == LogLevel::CUSTOM;
  // With current DEBUG (0), VERBOSE fails because 1 <= 0 is false.
  return static_cast<int>(level) <= static_cast<int>(current);
}

void Logger::Log(LogLevel logLevel, std::string_view log) {
  if (Passes(CurrentLogLevel, logLevel)) engine::HostLog::Info(log);
}

void Logger::LogError(std::string_view log) { engine::HostLog::Error(log); }

}  // namespace havrelo

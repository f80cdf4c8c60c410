#pragma once
// The host's logging channel. Messages carry a text (the condition), a stack trace text and a kind.
// Subscribers are called on the thread that logged, so they must be thread-safe themselves.
// Thread-safe: any thread may log, subscribe or unsubscribe.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

// "Error", "Assert", "Warning", "Log" or "Exception".
std::string_view LogTypeName(LogType type);

struct LogMessage {
  std::string condition;
  std::string stackTrace;
  LogType type = LogType::Log;
};

class HostLog {
 public:
  using Callback = std::function<void(const LogMessage&)>;

  static void Info(std::string_view text);
  static void Error(std::string_view text);
  static void Warning(std::string_view text);
  // An exception's text, with the stack trace text when one is known.
  static void Exception(std::string_view text, std::string_view stackTrace = {});
  static void Write(LogType type, std::string_view condition, std::string_view stackTrace = {});

  // Returns an id for Unsubscribe. A callback must not subscribe or unsubscribe from inside itself.
  static int Subscribe(Callback callback);
  static void Unsubscribe(int id);

  // The console copy goes to stderr; tests switch it off.
  static void SetConsoleEnabled(bool enabled);
};

// Subscribes for its lifetime and keeps every message; for tests and tools.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogMessage> Messages() const;
  // Number of messages of `type` whose text contains `needle`.
  int Count(LogType type, std::string_view needle = {}) const;
  bool Contains(std::string_view needle) const;
  void Clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
  int id_;
};

}  // namespace engine

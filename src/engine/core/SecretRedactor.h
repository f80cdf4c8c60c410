#pragma once
// Secret values this run has seen (service tokens, bridge user names) and their removal from text
// that leaves the process: the log file, error and crash reports, their attachments. The
// credential store registers every value it stores or returns. Thread-safe; Redact is cheap while
// nothing is registered.

#include <string>
#include <string_view>

namespace engine {

class SecretRedactor {
 public:
  static constexpr std::string_view Replacement = "[redacted]";
  // Values shorter than this are too likely to be ordinary words to be searched for.
  static constexpr size_t MinimumLength = 6;

  static void Register(std::string_view secret);
  // `text` with every registered value replaced by Replacement.
  static std::string Redact(std::string_view text);
  static void RedactInPlace(std::string& text);
  // Forgets every value; for tests.
  static void Clear();
};

}  // namespace engine

#pragma once
// Text rules the device services share: the user's collation order for lists, culture-invariant
// case-insensitive comparison, and the positional message format of the log texts.

#include <initializer_list>
#include <string>
#include <string_view>

namespace havrelo {

class DeviceText {
 public:
  // Collation order of the user's locale (LC_ALL, LC_COLLATE, LANG; the root order for C, POSIX
  // or none): negative, zero or positive like strcmp.
  static int Collate(std::string_view a, std::string_view b);
  // Equal under Unicode default case folding (culture-invariant).
  static bool EqualsIgnoreCase(std::string_view a, std::string_view b);
  // ASCII letters in lower case, other bytes as they are (bridge ids).
  static std::string LowerAscii(std::string text);
  // Whether `text` contains `needle` (case-sensitive).
  static bool Contains(std::string_view text, std::string_view needle);
  // Replaces {0}, {1}, ... by the arguments; other text is kept as it is.
  static std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);
  // Percent-encodes everything but RFC 3986 unreserved characters, for one path segment.
  static std::string EncodePathSegment(std::string_view text);
  // Re-reads the locale from the environment; for tests that change it.
  static void ResetLocale();
};

}  // namespace havrelo

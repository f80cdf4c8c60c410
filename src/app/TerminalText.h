#pragma once
// Text from a service or from a home file that may have come from elsewhere can hold anything:
// the commands print it with control characters replaced, so none of it reaches the terminal as
// an escape sequence.

#include <string>

namespace havrelo {

inline std::string TerminalText(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

}  // namespace havrelo

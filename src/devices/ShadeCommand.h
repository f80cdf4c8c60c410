#pragma once

#include <cstdint>

namespace havrelo {

// Lower-case names are the command words the services use.
enum class ShadeCommand : int32_t { close = 0, open = 1, pause = 2 };

}  // namespace havrelo

namespace havrelo {

// The command word: "close", "open" or "pause".
constexpr const char* ShadeCommandName(ShadeCommand command) {
  switch (command) {
    case ShadeCommand::close:
      return "close";
    case ShadeCommand::open:
      return "open";
    case ShadeCommand::pause:
      return "pause";
  }
  return "";
}

}  // namespace havrelo

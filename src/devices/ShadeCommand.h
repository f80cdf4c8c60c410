#pragma once

#include <cstdint>

namespace havrelo {

// Lower-case names are the command words the services use.
enum class ShadeCommand : int32_t { close = 0, open = 1, pause = 2 };

}  // namespace havrelo

#pragma once
// What a device can do, as bit flags.

#include <cstdint>

namespace havrelo {

enum class Capability : int32_t {
  None = 0,
  Switch = 1,
  SwitchLevel = 2,
  WindowShade = 4,
  WindowShadeLevel = 8,
  SwitchLevelColorTemperature = 16,
};

constexpr Capability operator|(Capability a, Capability b) {
  return static_cast<Capability>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
constexpr Capability operator&(Capability a, Capability b) {
  return static_cast<Capability>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}
constexpr Capability& operator|=(Capability& a, Capability b) { return a = a | b; }
// True when every flag of `flag` is set in `value` (HasFlag semantics; None is always set).
constexpr bool HasFlag(Capability value, Capability flag) { return (value & flag) == flag; }

}  // namespace havrelo

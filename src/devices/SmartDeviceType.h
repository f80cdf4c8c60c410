/*
 * Numbers the kinds of device; Unknown is the zero value.
 */
#pragma once

#include <cstdint>

namespace havrelo {

enum class SmartDeviceType : int32_t {
  Unknown = 0,
  SmartThingsDevice = 1,
  HueLightDevice = 2,
  Sonos = 3,
  DemoDevice = 4,
};

}  // namespace havrelo

#pragma once
// One device placed on a floor: where its widget stands, how it looks, and which device it is.

#include <cstdint>
#include <optional>
#include <string>

#include "devices/Capability.h"
#include "devices/SmartDeviceType.h"
#include "storage/QuaternionSerializer.h"
#include "storage/Vector3Serializer.h"

namespace havrelo {

struct DeviceAnchor {
  Vector3Serializer Position;
  QuaternionSerializer Rotation;
  int32_t DeviceIconStyle = 0;
  std::optional<std::string> DeviceId;
  std::optional<std::string> Label;
  std::optional<std::string> ComponentID;
  Capability DeviceCapability = Capability::None;
  ::havrelo::SmartDeviceType SmartDeviceType = ::havrelo::SmartDeviceType::Unknown;

  bool operator==(const DeviceAnchor&) const = default;
};

}  // namespace havrelo

/*
 * Builds a placement by taking over the shared device pointer and storing the pose and icon style
 * as given, without checks.
 */
#include "devices/SmartDeviceWithPlacement.h"

namespace havrelo {

SmartDeviceWithPlacement::SmartDeviceWithPlacement(
    std::shared_ptr<havrelo::SmartDevice> smartDevice, engine::Vector3 position,
    engine::Quaternion rotation, int deviceIconStyle)
    : smartDevice_(std::move(smartDevice)),
      position_(position),
      rotation_(rotation),
      deviceIconStyle_(deviceIconStyle) {}

}  // namespace havrelo

/*
 * Ties a shared device to a position, a rotation and an icon style that can each be changed on
 * their own. The object only stores these values; changing them sends nothing to the device.
 */
#pragma once
// A device together with the pose and style of its widget in the 3D home.

#include <memory>

#include "devices/SmartDevice.h"
#include "engine/core/Math.h"

namespace havrelo {

class SmartDeviceWithPlacement {
 public:
  SmartDeviceWithPlacement(std::shared_ptr<havrelo::SmartDevice> smartDevice,
                           engine::Vector3 position, engine::Quaternion rotation,
                           int deviceIconStyle);

  // The accessor hides the type name inside this class, hence the havrelo:: qualifier. Copy the
  // pointer to keep the device beyond a later SetSmartDevice.
  const std::shared_ptr<havrelo::SmartDevice>& SmartDevice() const { return smartDevice_; }
  void SetSmartDevice(std::shared_ptr<havrelo::SmartDevice> device) {
    smartDevice_ = std::move(device);
  }
  const engine::Vector3& Position() const { return position_; }
  void SetPosition(const engine::Vector3& position) { position_ = position; }
  const engine::Quaternion& Rotation() const { return rotation_; }
  void SetRotation(const engine::Quaternion& rotation) { rotation_ = rotation; }
  int DeviceIconStyle() const { return deviceIconStyle_; }
  void SetDeviceIconStyle(int style) { deviceIconStyle_ = style; }

 private:
  std::shared_ptr<havrelo::SmartDevice> smartDevice_;
  engine::Vector3 position_;
  engine::Quaternion rotation_;
  int deviceIconStyle_ = 0;
};

}  // namespace havrelo

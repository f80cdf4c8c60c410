#pragma once
// The identity every device carries (service id, label, component, type, capability), with the
// accessors of SmartDevice that only read it. Devices derive from this and add their operations.

#include <string>
#include <utility>

#include "devices/SmartDevice.h"

namespace havrelo {

class IdentifiedSmartDevice : public SmartDevice {
 public:
  const std::string& DeviceId() const override { return deviceId_; }
  const std::string& Label() const override { return label_; }
  const std::string& ComponentID() const override { return componentID_; }
  havrelo::SmartDeviceType SmartDeviceType() const override { return smartDeviceType_; }
  Capability DeviceCapability() const override { return deviceCapability_; }
  std::string GetDeviceName() const override { return label_; }

  void SetDeviceId(std::string v) { deviceId_ = std::move(v); }
  void SetLabel(std::string v) { label_ = std::move(v); }
  void SetComponentID(std::string v) { componentID_ = std::move(v); }
  void SetSmartDeviceType(havrelo::SmartDeviceType v) { smartDeviceType_ = v; }
  void SetDeviceCapability(Capability v) { deviceCapability_ = v; }

 protected:
  IdentifiedSmartDevice(std::string deviceId, std::string label, std::string componentID,
                        havrelo::SmartDeviceType type, Capability deviceCapability)
      : deviceId_(std::move(deviceId)),
        label_(std::move(label)),
        componentID_(std::move(componentID)),
        smartDeviceType_(type),
        deviceCapability_(deviceCapability) {}

 private:
  std::string deviceId_;
  std::string label_;
  std::string componentID_;
  havrelo::SmartDeviceType smartDeviceType_;
  Capability deviceCapability_;
};

}  // namespace havrelo

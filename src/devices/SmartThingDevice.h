#pragma once
// A device of a SmartThings account. It keeps no state: every read asks the service, through
// SmartThingsConnect with the stored token. Frame thread only.

#include <string>

#include "devices/SmartDevice.h"

namespace havrelo {

class SmartThingDevice : public SmartDevice {
 public:
  using ShadeCommand = havrelo::ShadeCommand;

  SmartThingDevice(std::string deviceId, std::string label, std::string componentID,
                   Capability deviceCapability);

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

  // Sends the level only; the service's level command has no on-state.
  engine::Task SetSwitchLevel(int dimLevelToSet, bool isSwitchOn, ResultCallback callback) override;
  engine::Task SetSwitch(bool turnOn, ResultCallback callback) override;
  engine::Task SetShade(ShadeCommand shadeCommand, ResultCallback callback) override;
  engine::Task GetSwitchLevel(LevelCallback callback) override;

  // Command bodies, exactly as the service is sent them.
  std::string SetSwitchTemplate(bool turnOn) const;
  std::string SetSwitchLevelTemplate(int dimLevel) const;
  std::string SetShadeTemplate(ShadeCommand shadeCommand) const;

 private:
  std::string deviceId_;
  std::string label_;
  std::string componentID_;
  havrelo::SmartDeviceType smartDeviceType_ = havrelo::SmartDeviceType::SmartThingsDevice;
  Capability deviceCapability_ = Capability::None;
};

}  // namespace havrelo

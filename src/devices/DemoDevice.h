#pragma once
// A simulated device: each operation waits one second of application time, then applies its
// change and calls back. Every construction draws a new state. Frame thread only.

#include <string>

#include "devices/SmartDevice.h"

namespace havrelo {

class DemoDevice : public SmartDevice {
 public:
  DemoDevice(std::string deviceId, std::string label, std::string componentID,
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

  engine::Task SetSwitchLevel(int switchLevel, bool isSwitchOn, ResultCallback callback) override;
  engine::Task SetSwitch(bool turnOn, ResultCallback callback) override;
  engine::Task SetShade(ShadeCommand shadeCommand, ResultCallback callback) override;
  engine::Task GetSwitchLevel(LevelCallback callback) override;

  // The simulated state, for tests and diagnostics.
  bool isSwitchOn() const { return isSwitchOn_; }
  int switchLevel() const { return switchLevel_; }
  ShadeCommand shadeCommand() const { return shadeCommand_; }

  static constexpr float kResponseSeconds = 1.0f;

 private:
  std::string deviceId_;
  std::string label_;
  std::string componentID_;
  havrelo::SmartDeviceType smartDeviceType_ = havrelo::SmartDeviceType::DemoDevice;
  Capability deviceCapability_ = Capability::None;
  bool isSwitchOn_ = false;
  int switchLevel_ = 50;
  ShadeCommand shadeCommand_ = ShadeCommand::close;
};

}  // namespace havrelo

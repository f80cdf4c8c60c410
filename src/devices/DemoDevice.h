#pragma once
// A simulated device: each operation waits one second of application time, then applies its
// change and calls back. Every construction draws a new state. Frame thread only.

#include <string>

#include "devices/IdentifiedSmartDevice.h"

namespace havrelo {

class DemoDevice : public IdentifiedSmartDevice {
 public:
  DemoDevice(std::string deviceId, std::string label, std::string componentID,
             Capability deviceCapability);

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
  bool isSwitchOn_ = false;
  int switchLevel_ = 50;
  ShadeCommand shadeCommand_ = ShadeCommand::close;
};

}  // namespace havrelo

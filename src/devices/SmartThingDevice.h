#pragma once
// A device of a SmartThings account. It keeps no state: every read asks the service, through
// SmartThingsConnect with the stored token. Frame thread only.

#include <string>

#include "devices/IdentifiedSmartDevice.h"

namespace havrelo {

class SmartThingDevice : public IdentifiedSmartDevice {
 public:
  using ShadeCommand = havrelo::ShadeCommand;

  SmartThingDevice(std::string deviceId, std::string label, std::string componentID,
                   Capability deviceCapability);

  // Sends the level only; the service's level command has no on-state. A device with
  // windowShadeLevel and no switchLevel gets windowShadeLevel.setShadeLevel.
  engine::Task SetSwitchLevel(int dimLevelToSet, bool isSwitchOn, ResultCallback callback) override;
  engine::Task SetSwitch(bool turnOn, ResultCallback callback) override;
  engine::Task SetShade(ShadeCommand shadeCommand, ResultCallback callback) override;
  engine::Task GetSwitchLevel(LevelCallback callback) override;

  // Command bodies as the service documents them: {"commands":[{"component":..., ...}]}.
  std::string SetSwitchTemplate(bool turnOn) const;
  std::string SetSwitchLevelTemplate(int dimLevel) const;
  std::string SetShadeTemplate(ShadeCommand shadeCommand) const;
  std::string SetShadeLevelTemplate(int shadeLevel) const;
  // Whether the level this device is set to and reports is windowShadeLevel's.
  bool LevelIsShadeLevel() const;
};

}  // namespace havrelo

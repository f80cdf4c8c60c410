#pragma once
// The interface of every controllable device, whatever service it belongs to.
//
// Contract of the four operations: each returns a task that does nothing until it is started
// (StartTask) or awaited from another task. Its outcome comes only through the callback, on the
// frame thread, at most once, before the task ends; a task may end without calling back (a failed
// exchange, a command the device does not have). The device must outlive the task. Frame thread
// only.

#include <functional>
#include <string>

#include "devices/Capability.h"
#include "devices/ShadeCommand.h"
#include "devices/SmartDeviceType.h"
#include "engine/core/Task.h"

namespace havrelo {

class SmartDevice {
 public:
  using ResultCallback = std::function<void(bool success)>;
  using LevelCallback = std::function<void(bool isOn, int level)>;

  virtual ~SmartDevice() = default;

  // The identifier the device's service uses for it.
  virtual const std::string& DeviceId() const = 0;
  // The name shown to the user.
  virtual const std::string& Label() const = 0;
  // The part of the device that commands address ("" for Hue lights).
  virtual const std::string& ComponentID() const = 0;
  virtual havrelo::SmartDeviceType SmartDeviceType() const = 0;
  virtual Capability DeviceCapability() const = 0;
  virtual std::string GetDeviceName() const = 0;

  // Level in percent together with the on-state (services that have no on-state in their level
  // command send the level only).
  virtual engine::Task SetSwitchLevel(int switchLevel, bool isSwitchOn,
                                      ResultCallback callback) = 0;
  virtual engine::Task SetSwitch(bool turnOn, ResultCallback callback) = 0;
  virtual engine::Task SetShade(ShadeCommand shadeCommand, ResultCallback callback) = 0;
  // level is a percentage, or -1 where the device reports none.
  virtual engine::Task GetSwitchLevel(LevelCallback callback) = 0;
};

}  // namespace havrelo

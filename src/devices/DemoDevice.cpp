/*
 * Imitates a device that is slow to answer: each operation is a coroutine that waits, then changes
 * or reads the members and calls back if a callback was given. The set operations report success
 * without a failure path. Parameters are taken by value so that they survive the wait, but the
 * object itself is not kept alive, so it must outlive its pending operations.
 */
#include "devices/DemoDevice.h"

#include "engine/platform/Application.h"

namespace havrelo {

DemoDevice::DemoDevice(std::string deviceId, std::string label, std::string componentID,
                       Capability deviceCapability)
    : IdentifiedSmartDevice(std::move(deviceId), std::move(label), std::move(componentID),
                            havrelo::SmartDeviceType::DemoDevice, deviceCapability) {
  // Just the parity of the draw counts: 2 or 4 means on, 1 or 3 means off.
  const int draw = engine::Application::RandomRange(1, 6);
  isSwitchOn_ = draw % 2 == 0;
  switchLevel_ = engine::Application::RandomRange(0, 100);
}

engine::Task DemoDevice::SetSwitchLevel(int switchLevel, bool isSwitchOn, ResultCallback callback) {
  co_await engine::WaitSeconds{kResponseSeconds};
  isSwitchOn_ = isSwitchOn;
  switchLevel_ = switchLevel;
  if (callback) callback(true);
}

engine::Task DemoDevice::SetSwitch(bool turnOn, ResultCallback callback) {
  co_await engine::WaitSeconds{kResponseSeconds};
  isSwitchOn_ = turnOn;
  if (callback) callback(true);
}

engine::Task DemoDevice::SetShade(ShadeCommand shadeCommand, ResultCallback callback) {
  co_await engine::WaitSeconds{kResponseSeconds};
  shadeCommand_ = shadeCommand;
  if (callback) callback(true);
}

engine::Task DemoDevice::GetSwitchLevel(LevelCallback callback) {
  co_await engine::WaitSeconds{kResponseSeconds};
  if (callback) callback(isSwitchOn_, switchLevel_);
}

}  // namespace havrelo

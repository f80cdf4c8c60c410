#include "devices/SmartThingDevice.h"

#include <optional>

#include "devices/DeviceText.h"
#include "devices/SmartThingsConnect.h"
#include "diagnostics/Logger.h"

namespace havrelo {

SmartThingDevice::SmartThingDevice(std::string deviceId, std::string label, std::string componentID,
                                   Capability deviceCapability)
    : IdentifiedSmartDevice(std::move(deviceId), std::move(label), std::move(componentID),
                            havrelo::SmartDeviceType::SmartThingsDevice, deviceCapability) {}

std::string SmartThingDevice::SetSwitchTemplate(bool turnOn) const {
  return "[{'component':'" + ComponentID() + "','capability':'switch','command':'" +
         (turnOn ? "on" : "off") + "'}]";
}

std::string SmartThingDevice::SetSwitchLevelTemplate(int dimLevel) const {
  return "[{'component':'" + ComponentID() +
         "','capability':'switchLevel','command':'setLevel','arguments': [" +
         std::to_string(dimLevel) + "]}]";
}

std::string SmartThingDevice::SetShadeTemplate(ShadeCommand shadeCommand) const {
  return "[{'component':'" + ComponentID() + "','capability':'windowShade','command':'" +
         ShadeCommandName(shadeCommand) + "','arguments': []}]";
}

engine::Task SmartThingDevice::SetSwitch(bool turnOn, ResultCallback callback) {
  co_await SmartThingsConnect::ExecuteCall(DeviceId(), SetSwitchTemplate(turnOn),
                                           std::move(callback));
}

engine::Task SmartThingDevice::SetSwitchLevel(int dimLevelToSet, bool /*isSwitchOn*/,
                                              ResultCallback callback) {
  co_await SmartThingsConnect::ExecuteCall(DeviceId(), SetSwitchLevelTemplate(dimLevelToSet),
                                           std::move(callback));
}

engine::Task SmartThingDevice::SetShade(ShadeCommand shadeCommand, ResultCallback callback) {
  co_await SmartThingsConnect::ExecuteCall(DeviceId(), SetShadeTemplate(shadeCommand),
                                           std::move(callback));
}

engine::Task SmartThingDevice::GetSwitchLevel(LevelCallback callback) {
  Logger::Log(Logger::LogLevel::VERBOSE, "SetSwitchLevel, DeviceId: " + DeviceId());
  bool answered = false;
  std::optional<std::string> switchValue, windowShade;
  int level = -1;
  co_await SmartThingsConnect::GetDeviceStatus(
      DeviceId(), [&](std::optional<std::string> s, int l, std::optional<std::string> w) {
        answered = true;
        switchValue = std::move(s);
        level = l;
        windowShade = std::move(w);
      });
  if (!answered) co_return;
  Logger::Log(Logger::LogLevel::VERBOSE,
              DeviceText::Format(
                  "SetSwitchLevel - lightStr: {0},  switchLevelStr: {1}, windowShade: {2}",
                  {switchValue.value_or(""), std::to_string(level), windowShade.value_or("")}));
  bool isOn = false;
  if (switchValue && !switchValue->empty()) {
    isOn = !DeviceText::Contains(*switchValue, "off");
  } else if (HasFlag(DeviceCapability(), Capability::WindowShade)) {
    // The service reports a shut shade as "closed"; "close" is the command word some devices echo.
    const bool closed = windowShade && (DeviceText::EqualsIgnoreCase(
                                            *windowShade, ShadeCommandName(ShadeCommand::close)) ||
                                        DeviceText::EqualsIgnoreCase(*windowShade, "closed"));
    isOn = !closed;
  } else {
    Logger::Log(Logger::LogLevel::DEBUG, "Missing switch value on unknown device");
    isOn = false;
  }
  if (callback) callback(isOn, level);
}

}  // namespace havrelo

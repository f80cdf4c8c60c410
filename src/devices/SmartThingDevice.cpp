#include "devices/SmartThingDevice.h"

#include <optional>

#include "devices/DeviceText.h"
#include "devices/SmartThingsConnect.h"
#include "diagnostics/Logger.h"
#include "engine/platform/http/JsonMapper.h"

namespace havrelo {

SmartThingDevice::SmartThingDevice(std::string deviceId, std::string label, std::string componentID,
                                   Capability deviceCapability)
    : IdentifiedSmartDevice(std::move(deviceId), std::move(label), std::move(componentID),
                            havrelo::SmartDeviceType::SmartThingsDevice, deviceCapability) {}

namespace {

// The service's command document, {"commands":[{...}]} with members in the documented order,
// written by the JSON library so that a component id is always quoted correctly.
std::string CommandBody(const std::string& component, const char* capability, const char* command,
                        const nlohmann::ordered_json* arguments) {
  nlohmann::ordered_json c = nlohmann::ordered_json::object();
  c["component"] = component;
  c["capability"] = capability;
  c["command"] = command;
  // A null pointer leaves the member out altogether, which differs from passing an empty array.
  if (arguments != nullptr) c["arguments"] = *arguments;
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["commands"] = nlohmann::ordered_json::array({c});
  return body.dump();
}

}  // namespace

// For component "main" and true this gives
// {"commands":[{"component":"main","capability":"switch","command":"on"}]}.
std::string SmartThingDevice::SetSwitchTemplate(bool turnOn) const {
  return CommandBody(ComponentID(), "switch", turnOn ? "on" : "off", nullptr);
}

// The level is the single argument, so 40 becomes "arguments":[40]. It is sent as given, without
// clamping.
std::string SmartThingDevice::SetSwitchLevelTemplate(int dimLevel) const {
  const nlohmann::ordered_json arguments = nlohmann::ordered_json::array({dimLevel});
  return CommandBody(ComponentID(), "switchLevel", "setLevel", &arguments);
}

std::string SmartThingDevice::SetShadeLevelTemplate(int shadeLevel) const {
  const nlohmann::ordered_json arguments = nlohmann::ordered_json::array({shadeLevel});
  return CommandBody(ComponentID(), "windowShadeLevel", "setShadeLevel", &arguments);
}

bool SmartThingDevice::LevelIsShadeLevel() const {
  return !HasFlag(DeviceCapability(), Capability::SwitchLevel) &&
         HasFlag(DeviceCapability(), Capability::WindowShadeLevel);
}

std::string SmartThingDevice::SetShadeTemplate(ShadeCommand shadeCommand) const {
  // Shade commands carry "arguments":[] explicitly, unlike the switch commands.
  const nlohmann::ordered_json arguments = nlohmann::ordered_json::array();
  return CommandBody(ComponentID(), "windowShade", ShadeCommandName(shadeCommand), &arguments);
}

engine::Task SmartThingDevice::SetSwitch(bool turnOn, ResultCallback callback) {
  co_await SmartThingsConnect::ExecuteCall(DeviceId(), SetSwitchTemplate(turnOn),
                                           std::move(callback), RecordOutcome());
}

engine::Task SmartThingDevice::SetSwitchLevel(int dimLevelToSet, bool /*isSwitchOn*/,
                                              ResultCallback callback) {
  // A shade without switchLevel refuses setLevel; its position is its shade level.
  std::string body = LevelIsShadeLevel() ? SetShadeLevelTemplate(dimLevelToSet)
                                         : SetSwitchLevelTemplate(dimLevelToSet);
  co_await SmartThingsConnect::ExecuteCall(DeviceId(), std::move(body), std::move(callback),
                                           RecordOutcome());
}

engine::Task SmartThingDevice::SetShade(ShadeCommand shadeCommand, ResultCallback callback) {
  co_await SmartThingsConnect::ExecuteCall(DeviceId(), SetShadeTemplate(shadeCommand),
                                           std::move(callback), RecordOutcome());
}

engine::Task SmartThingDevice::GetSwitchLevel(LevelCallback callback) {
  Logger::Log(Logger::LogLevel::VERBOSE, "SetSwitchLevel, DeviceId: " + DeviceId());
  // Tells a status that arrived from a failed exchange; in the latter case the task ends without
  // calling back.
  bool answered = false;
  std::optional<std::string> switchValue, windowShade;
  int level = -1;
  co_await SmartThingsConnect::GetDeviceStatus(
      DeviceId(),
      [&](std::optional<std::string> s, int l, std::optional<std::string> w) {
        answered = true;
        switchValue = std::move(s);
        level = l;
        windowShade = std::move(w);
      },
      RecordOutcome());
  if (!answered) co_return;
  Logger::Log(Logger::LogLevel::VERBOSE,
              DeviceText::Format(
                  "SetSwitchLevel - lightStr: {0},  switchLevelStr: {1}, windowShade: {2}",
                  {switchValue.value_or(""), std::to_string(level), windowShade.value_or("")}));
  // A switch value decides first, and only a device without one is judged by its shade. So "on"
  // with level 40 calls back (true, 40), and a shade reporting "closed" without a level calls back
  // (false, -1).
  bool isOn = false;
  if (switchValue && !switchValue->empty()) {
    isOn = !DeviceText::Contains(*switchValue, "off");
  } else if (HasFlag(DeviceCapability(), Capability::WindowShade)) {
    // The service reports a shut shade as "closed"; "close" is the command word some devices echo.
    const bool closed = windowShade && (DeviceText::EqualsIgnoreCase(
                                            *windowShade, ShadeCommandName(ShadeCommand::close)) ||
                                        DeviceText::EqualsIgnoreCase(*windowShade, "closed"));
    // Anything but closed counts as on, including a partly open shade or one that reported no
    // value.
    isOn = !closed;
  } else {
    Logger::Log(Logger::LogLevel::DEBUG, "Missing switch value on unknown device");
    isOn = false;
  }
  if (callback) callback(isOn, level);
}

}  // namespace havrelo

/*
 * Turns switch and level requests for one light into JSON state bodies and reads its state back,
 * converting between percent and the bridge's brightness on the way. Commands go through
 * HueHubDiscovery::ExecuteCall and reads through GetDeviceStatus, each given RecordOutcome() for
 * its outcome. Callers deal in percent only; the raw value appears in the bodies and the log.
 */
#include "devices/HueLightDevice.h"

#include <algorithm>
#include <cmath>

#include "devices/DeviceText.h"
#include "devices/HueHubDiscovery.h"
#include "diagnostics/Logger.h"

namespace havrelo {

HueLightDevice::HueLightDevice(std::string id, std::string label, std::string type,
                               Capability deviceCapability)
    : IdentifiedSmartDevice(std::move(id), std::move(label), "",
                            havrelo::SmartDeviceType::HueLightDevice, deviceCapability),
      type_(std::move(type)) {}

std::string HueLightDevice::SetSwitchTemplate(bool turnOn) {
  return std::string("{\"on\":") + (turnOn ? "true" : "false") + " }";
}

// dimLevel is raw brightness, not percent. HueHub::Command looks for the exact text "on":false in
// the body to accept a refused brightness change, so a space after that colon would break the
// match.
std::string HueLightDevice::SetSwitchLevelTemplate(bool turnOn, int dimLevel) {
  return std::string("{\"on\":") + (turnOn ? "true" : "false") +
         ", \"bri\":" + std::to_string(dimLevel) + " }";
}

int HueLightDevice::PercentToBrightness(int switchLevel) {
  // The bridge's range is 1..254: 100 % is 254, and the lowest level still lit is 1.
  const int percent = std::clamp(switchLevel, 0, 100);
  // 50 % gives 127 and 1 % gives 2.54, rounded to 3; 0 % gives 0, which is raised to 1.
  return std::max(kMinBrightness, static_cast<int>(std::lround(percent * kMaxBrightness / 100.0)));
}

int HueLightDevice::BrightnessToPercent(int bri) {
  // Steps of 2.54 per percent: every percent sent reads back as itself.
  const int brightness = std::clamp(bri, 0, kMaxBrightness);
  // 3 is 1.18 %, read as 1, and the minimum 1 is 0.39 %, read as 0, so a sent 0 % also returns as
  // 0.
  return static_cast<int>(std::lround(brightness * 100.0 / kMaxBrightness));
}

Capability HueLightDevice::CapabilityForType(const std::string& type) {
  if (DeviceText::EqualsIgnoreCase(type, "Dimmable light")) return Capability::SwitchLevel;
  for (const char* colour : {"Color temperature light", "Color light", "Extended Color light"}) {
    if (DeviceText::EqualsIgnoreCase(type, colour)) return Capability::SwitchLevelColorTemperature;
  }
  // A type not named above is treated as a plain switch.
  return Capability::Switch;
}

engine::Task HueLightDevice::SetSwitch(bool turnOn, ResultCallback callback) {
  co_await HueHubDiscovery::ExecuteCall(DeviceId(), SetSwitchTemplate(turnOn), std::move(callback),
                                        RecordOutcome());
}

engine::Task HueLightDevice::SetSwitchLevel(int switchLevel, bool isSwitchOn,
                                            ResultCallback callback) {
  co_await HueHubDiscovery::ExecuteCall(
      DeviceId(), SetSwitchLevelTemplate(isSwitchOn, PercentToBrightness(switchLevel)),
      std::move(callback), RecordOutcome());
}

engine::Task HueLightDevice::SetShade(ShadeCommand, ResultCallback) { co_return; }

engine::Task HueLightDevice::GetSwitchLevel(LevelCallback callback) {
  // Stays false when no state arrives; the caller's callback is then not called, rather than given
  // a made-up "off, 0".
  bool answered = false;
  bool on = false;
  int bri = 0;
  co_await HueHubDiscovery::GetDeviceStatus(
      DeviceId(),
      [&](bool o, int b) {
        answered = true;
        on = o;
        bri = b;
      },
      RecordOutcome());
  if (answered) {
    Logger::Log(Logger::LogLevel::VERBOSE,
                DeviceText::Format("GetSwitchLevel Hue Light - switchOnOff: {0},  switchLevel: {1}",
                                   {on ? "True" : "False", std::to_string(bri)}));
    if (callback) callback(on, BrightnessToPercent(bri));
  }
}

}  // namespace havrelo

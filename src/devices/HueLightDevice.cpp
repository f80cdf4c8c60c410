#include "devices/HueLightDevice.h"

#include <cmath>
#include <limits>

#include "devices/DeviceText.h"
#include "devices/HueHubDiscovery.h"
#include "diagnostics/Logger.h"

namespace havrelo {
namespace {

int TruncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

HueLightDevice::HueLightDevice(std::string id, std::string label, std::string type,
                               Capability deviceCapability)
    : IdentifiedSmartDevice(std::move(id), std::move(label), "",
                            havrelo::SmartDeviceType::HueLightDevice, deviceCapability),
      type_(std::move(type)) {}

std::string HueLightDevice::SetSwitchTemplate(bool turnOn) {
  return std::string("{\"on\":") + (turnOn ? "true" : "false") + " }";
}

std::string HueLightDevice::SetSwitchLevelTemplate(bool turnOn, int dimLevel) {
  return std::string("{\"on\":") + (turnOn ? "true" : "false") +
         ", \"bri\":" + std::to_string(dimLevel) + " }";
}

int HueLightDevice::PercentToBrightness(int switchLevel) {
  // 32-bit float, multiply first: 50 % gives 127, never 128.
  const float brightness = static_cast<float>(switchLevel) * 255.0f / 100.0f;
  return TruncateToInt(static_cast<double>(brightness));
}

int HueLightDevice::BrightnessToPercent(int bri) {
  return TruncateToInt(static_cast<double>(bri) / 255.0 * 100.0);
}

Capability HueLightDevice::CapabilityForType(const std::string& type) {
  if (DeviceText::EqualsIgnoreCase(type, "Dimmable light")) return Capability::SwitchLevel;
  for (const char* colour : {"Color temperature light", "Color light", "Extended Color light"}) {
    if (DeviceText::EqualsIgnoreCase(type, colour)) return Capability::SwitchLevelColorTemperature;
  }
  return Capability::Switch;
}

engine::Task HueLightDevice::SetSwitch(bool turnOn, ResultCallback callback) {
  co_await HueHubDiscovery::ExecuteCall(DeviceId(), SetSwitchTemplate(turnOn), std::move(callback));
}

engine::Task HueLightDevice::SetSwitchLevel(int switchLevel, bool isSwitchOn,
                                            ResultCallback callback) {
  co_await HueHubDiscovery::ExecuteCall(
      DeviceId(), SetSwitchLevelTemplate(isSwitchOn, PercentToBrightness(switchLevel)),
      std::move(callback));
}

engine::Task HueLightDevice::SetShade(ShadeCommand, ResultCallback) { co_return; }

engine::Task HueLightDevice::GetSwitchLevel(LevelCallback callback) {
  bool answered = false;
  bool on = false;
  int bri = 0;
  co_await HueHubDiscovery::GetDeviceStatus(DeviceId(), [&](bool o, int b) {
    answered = true;
    on = o;
    bri = b;
  });
  if (!answered) co_return;
  Logger::Log(Logger::LogLevel::VERBOSE,
              DeviceText::Format("GetSwitchLevel Hue Light - switchOnOff: {0},  switchLevel: {1}",
                                 {on ? "True" : "False", std::to_string(bri)}));
  if (callback) callback(on, BrightnessToPercent(bri));
}

}  // namespace havrelo

#pragma once
// A light on the paired Hue bridge, addressed by its number. It keeps no state: every read asks
// the bridge through HueHubDiscovery. Frame thread only.

#include <string>

#include "devices/SmartDevice.h"

namespace havrelo {

class HueLightDevice : public SmartDevice {
 public:
  HueLightDevice(std::string id, std::string label, std::string type, Capability deviceCapability);

  const std::string& DeviceId() const override { return deviceId_; }
  const std::string& Label() const override { return label_; }
  const std::string& ComponentID() const override { return componentID_; }
  const std::string& Type() const { return type_; }
  havrelo::SmartDeviceType SmartDeviceType() const override { return smartDeviceType_; }
  Capability DeviceCapability() const override { return deviceCapability_; }
  std::string GetDeviceName() const override { return label_; }

  void SetDeviceId(std::string v) { deviceId_ = std::move(v); }
  void SetLabel(std::string v) { label_ = std::move(v); }
  void SetType(std::string v) { type_ = std::move(v); }
  void SetSmartDeviceType(havrelo::SmartDeviceType v) { smartDeviceType_ = v; }
  void SetDeviceCapability(Capability v) { deviceCapability_ = v; }

  engine::Task SetSwitchLevel(int switchLevel, bool isSwitchOn, ResultCallback callback) override;
  engine::Task SetSwitch(bool turnOn, ResultCallback callback) override;
  // Lights have no shade: ends at once, without a request or a callback.
  engine::Task SetShade(ShadeCommand shadeCommand, ResultCallback callback) override;
  engine::Task GetSwitchLevel(LevelCallback callback) override;

  static std::string SetSwitchTemplate(bool turnOn);
  static std::string SetSwitchLevelTemplate(bool turnOn, int dimLevel);
  // Percent to the bridge's brightness (0..255 for 0..100) and back, truncating.
  static int PercentToBrightness(int switchLevel);
  static int BrightnessToPercent(int bri);
  // The capability a light type gives (one flag).
  static Capability CapabilityForType(const std::string& type);

 private:
  std::string deviceId_;
  std::string label_;
  std::string componentID_;
  std::string type_;
  havrelo::SmartDeviceType smartDeviceType_ = havrelo::SmartDeviceType::HueLightDevice;
  Capability deviceCapability_ = Capability::None;
};

}  // namespace havrelo

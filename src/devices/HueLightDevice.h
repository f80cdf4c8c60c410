#pragma once
// A light on the paired Hue bridge, addressed by its number. It keeps no state: every read asks
// the bridge through HueHubDiscovery. Frame thread only.

#include <string>

#include "devices/IdentifiedSmartDevice.h"

namespace havrelo {

class HueLightDevice : public IdentifiedSmartDevice {
 public:
  HueLightDevice(std::string id, std::string label, std::string type, Capability deviceCapability);

  const std::string& Type() const { return type_; }
  void SetType(std::string v) { type_ = std::move(v); }

  engine::Task SetSwitchLevel(int switchLevel, bool isSwitchOn, ResultCallback callback) override;
  engine::Task SetSwitch(bool turnOn, ResultCallback callback) override;
  // Lights have no shade: ends at once, without a request or a callback.
  engine::Task SetShade(ShadeCommand shadeCommand, ResultCallback callback) override;
  engine::Task GetSwitchLevel(LevelCallback callback) override;

  static std::string SetSwitchTemplate(bool turnOn);
  static std::string SetSwitchLevelTemplate(bool turnOn, int dimLevel);
  static constexpr int kMinBrightness = 1;
  static constexpr int kMaxBrightness = 254;
  // Percent (clamped to 0..100) to the bridge's brightness 1..254 and back, rounding, so that
  // 100 % is 254 and each percent reads back unchanged.
  static int PercentToBrightness(int switchLevel);
  static int BrightnessToPercent(int bri);
  // The capability a light type gives (one flag).
  static Capability CapabilityForType(const std::string& type);

 private:
  std::string type_;
};

}  // namespace havrelo

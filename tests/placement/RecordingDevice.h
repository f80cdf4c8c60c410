#pragma once
// A device that answers at once (in the frame it is asked) and records what it was told, so tests
// can count status reads and see the commands a widget sent.

#include <optional>
#include <string>
#include <vector>

#include "devices/IdentifiedSmartDevice.h"

namespace havrelo::testing {

class RecordingDevice : public IdentifiedSmartDevice {
 public:
  RecordingDevice(std::string id, std::string label, Capability caps,
                  ::havrelo::SmartDeviceType type = ::havrelo::SmartDeviceType::DemoDevice)
      : IdentifiedSmartDevice(std::move(id), std::move(label), "main", type, caps) {}

  bool on = false;
  int level = 50;
  int reads = 0;
  float readSeconds = 0;  // how long a status read takes to answer
  std::vector<std::string> commands;

  engine::Task SetSwitchLevel(int switchLevel, bool isSwitchOn, ResultCallback cb) override {
    commands.push_back("level " + std::to_string(switchLevel) + (isSwitchOn ? " on" : " off"));
    level = switchLevel;
    on = isSwitchOn;
    if (cb) cb(true);
    co_return;
  }
  engine::Task SetSwitch(bool turnOn, ResultCallback cb) override {
    commands.push_back(turnOn ? "switch on" : "switch off");
    on = turnOn;
    if (cb) cb(true);
    co_return;
  }
  engine::Task SetShade(ShadeCommand c, ResultCallback cb) override {
    commands.push_back(c == ShadeCommand::open ? "shade open" : "shade close");
    on = c == ShadeCommand::open;
    if (cb) cb(true);
    co_return;
  }
  engine::Task GetSwitchLevel(LevelCallback cb) override {
    ++reads;
    if (readSeconds > 0) co_await engine::WaitSeconds{readSeconds};
    if (cb) cb(on, level);
  }
};

}  // namespace havrelo::testing

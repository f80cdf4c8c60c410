#pragma once
// The fixed set of demo devices and the demo-mode flag.

#include <memory>
#include <vector>

#include "devices/DemoDevice.h"

namespace havrelo {

class DemoManager {
 public:
  // Preferences key of the demo-mode flag (int; 1 means demo mode).
  static constexpr const char* DemoModeKey = "DemoMode";

  // Five new devices with freshly drawn states, in a fixed order.
  static std::vector<std::shared_ptr<DemoDevice>> GetDemoDevices();
  // The package identifier contains "demo", or the flag equals 1.
  static bool IsInDemoMode();
};

}  // namespace havrelo

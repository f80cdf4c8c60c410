/*
 * Builds the hard-coded list of demo devices anew on each call and decides whether the application
 * runs in demo mode, from its identifier first and then from a stored preference.
 */
#include "devices/DemoManager.h"

#include "engine/platform/Application.h"
#include "engine/platform/PreferencesStore.h"

namespace havrelo {

std::vector<std::shared_ptr<DemoDevice>> DemoManager::GetDemoDevices() {
  const Capability dimmer = Capability::Switch | Capability::SwitchLevel;
  std::vector<std::shared_ptr<DemoDevice>> devices;
  devices.push_back(
      std::make_shared<DemoDevice>("1", "DEMO Kitchen Light", "main", Capability::Switch));
  devices.push_back(
      std::make_shared<DemoDevice>("2", "DEMO Outdoor Light with Dimmer", "main", dimmer));
  devices.push_back(
      std::make_shared<DemoDevice>("3", "DEMO Hallway Light with Dimmer", "main", dimmer));
  devices.push_back(
      std::make_shared<DemoDevice>("4", "DEMO Bedroom Light", "main", Capability::Switch));
  // The shade also carries the switch and level flags, 1 | 2 | 4 = 7, so checks for those
  // capabilities succeed on it too.
  devices.push_back(
      std::make_shared<DemoDevice>("5", "DEMO Shade", "main", dimmer | Capability::WindowShade));
  return devices;
}

bool DemoManager::IsInDemoMode() {
  // A case-sensitive match anywhere in the identifier; it wins over the preference, so the flag
  // cannot turn demo mode off there.
  if (engine::Application::Identifier().find("demo") != std::string::npos) return true;
  return engine::Preferences::Get().GetInt(DemoModeKey) == 1;
}

}  // namespace havrelo

#pragma once
// The service onboarding pages built in code: the service choice with demo mode, the SmartThings
// token page and the Philips Hue page with its three states. Frame thread only.

namespace engine {
class SceneNode;
}  // namespace engine

namespace havrelo {

class AddDevicesManufacturesManager;
class UIManager;

struct OnboardingPages {
  AddDevicesManufacturesManager* manager = nullptr;
  // For the page switch's fields of the same names.
  engine::SceneNode* addDevicesManufacturesPage = nullptr;
  engine::SceneNode* addSmartThingsDevicesManufacturesPage = nullptr;
  engine::SceneNode* addHuePhilipsDevicesManufacturesPage = nullptr;
};

// Creates the three pages under `parent` (the safe area), hidden, and the manager (on the
// service choice page) with its fields set.
OnboardingPages BuildOnboardingPages(engine::SceneNode& parent);

// Connects the pages and the page switch both ways: the switch's three entry actions and the way
// on to the place-device page. (The three page fields of the switch are the caller's to set.)
void ConnectOnboarding(AddDevicesManufacturesManager& manager, UIManager& ui);

}  // namespace havrelo

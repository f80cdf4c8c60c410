#pragma once
// The screens' placement port over PlaceDevicesManager, which also follows the home's events: its
// widgets go when the home is wiped, and the current floor's are built when it changes. Created
// once by the scene description, on the screens' node. Frame thread only.

#include "engine/scene/Component.h"
#include "storage/HomeEvents.h"
#include "ui/PlacementPort.h"

namespace havrelo {

class PlaceDevicesManager;

class PlacementScreens : public engine::Component, public PlacementPort, public HomeEventsListener {
 public:
  explicit PlacementScreens(PlaceDevicesManager& place) : place_(place) {}

  void OnNavigatedTo() override;
  void EnableRemovalMode() override;
  void DisableRemovalMode() override;
  void FindBridgeAddress() override;
  void UnplaceExistingDevices() override;
  void LoadPlacedDevices() override;

  void OnHomeEvent(HomeEvent event) override;

 private:
  PlaceDevicesManager& place_;
};

}  // namespace havrelo

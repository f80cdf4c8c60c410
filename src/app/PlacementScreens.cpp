/*
 * Forwards the screens' placement calls to PlaceDevicesManager and answers home events by taking
 * down or rebuilding the placed widgets. The bridge search is started as a task that is not
 * awaited here.
 */
#include "app/PlacementScreens.h"

#include "devices/HueHubDiscovery.h"
#include "placement/PlaceDevicesManager.h"

namespace havrelo {

void PlacementScreens::OnNavigatedTo() { place_.OnNavigatedTo(); }
void PlacementScreens::EnableRemovalMode() { place_.EnableRemovalMode(); }
void PlacementScreens::DisableRemovalMode() { place_.DisableRemovalMode(); }
void PlacementScreens::FindBridgeAddress() { StartTask(HueHubDiscovery::SetCurrentIpAddress()); }
void PlacementScreens::UnplaceExistingDevices() { place_.UnplaceExistingDevices(); }
void PlacementScreens::LoadPlacedDevices() { place_.LoadPlacedDevices(); }

void PlacementScreens::OnHomeEvent(HomeEvent event) {
  switch (event) {
    case HomeEvent::FloorChanged:
      // Unplacing comes first: in the other order the widgets just loaded would be taken down too.
      UnplaceExistingDevices();
      LoadPlacedDevices();
      break;
    case HomeEvent::HomeWiped:
      UnplaceExistingDevices();
      break;
    case HomeEvent::HomeChanged:
      break;  // the page switch starts over, which rebuilds the widgets
  }
}

}  // namespace havrelo

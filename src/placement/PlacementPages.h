#pragma once
// The placement workflow's scene content: the device list page with its rows and no-devices
// dialog, the style choice, placing and adjusting sheets, the removal page and its confirmation
// dialog, the widget templates and the widgets' parent, wired into a DevicesManager and a
// PlaceDevicesManager. The screens call BuildPlacement once and then drive the returned
// components (OnNavigatedTo, LoadPlacedDevices, EnableRemovalMode, ...). Frame thread only.

#include <functional>

namespace engine {
class Scene;
class SceneNode;
}  // namespace engine

namespace havrelo {

class DevicesManager;
class PlaceDevicesManager;

// What the page switch does for this workflow's pages; each may be left empty.
struct PlacementPageHooks {
  // The back arrow of the device list.
  std::function<void()> onBack;
  // "Done" on the removal page, after removal mode was switched off.
  std::function<void()> onRemovalDone;
  // The page switch's "show the place-device page"; without it the list reloads in place.
  std::function<void()> navigateToPlaceDevicePage;
};

class ViewCamera;
class WidgetLabels;

struct PlacementComponents {
  DevicesManager* devicesManager = nullptr;
  PlaceDevicesManager* placeDevicesManager = nullptr;
  // The pages of placing a device (list, style, placing, adjusting, dialogs), shown together
  // with the 3D view while the user places devices; hidden when built.
  engine::SceneNode* placeDevicePage = nullptr;
  // The hint and "Done" of removal mode; hidden when built. Show it with EnableRemovalMode.
  engine::SceneNode* removeDevicePage = nullptr;
  // Parent of every widget, a scene root.
  engine::SceneNode* devicesParentNode = nullptr;
  // The widgets' name plates on screen.
  WidgetLabels* widgetLabels = nullptr;
};

// Builds under `canvasNode` (a node with a Canvas) and the scene's roots. The managers' node is
// "PlacementManagers".
PlacementComponents BuildPlacement(engine::Scene& scene, engine::SceneNode* canvasNode,
                                   PlacementPageHooks hooks = {});
// Hands the view camera to the parts that pick, face and place with it.
void ConnectViewCamera(const PlacementComponents& parts, const ViewCamera* view);

}  // namespace havrelo

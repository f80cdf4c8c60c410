#pragma once
// The layout of the application's pages: every page node and the controls the screens are wired
// to, built under the safe-area node. The handlers reach the screens through their instances, so
// the pages can be built before the screens are wired.

#include <string>

namespace engine {
class Button;
class Label;
class SceneNode;
}  // namespace engine

namespace havrelo {

class FloorsManager;
class Home3DViewManager;
class HomeScanManager;

struct ShellPages {
  engine::SceneNode* welcomePage = nullptr;
  engine::SceneNode* getStartedPage = nullptr;
  engine::SceneNode* getStartedScanningNotSupportedPage = nullptr;
  engine::SceneNode* addDevicesManufacturesPage = nullptr;
  engine::SceneNode* addSmartThingsDevicesManufacturesPage = nullptr;
  engine::SceneNode* addHuePhilipsDevicesManufacturesPage = nullptr;
};

// Welcome and get started (with its not-supported twin).
ShellPages BuildShellPages(engine::SceneNode& safeArea);

// The scan page with its two sub-pages, wired into the scan screen.
engine::SceneNode* BuildHomeScanPage(engine::SceneNode& safeArea, HomeScanManager& scan);

// The 3D view page with its overlay, wired into the 3D view screen.
engine::SceneNode* BuildHome3DViewPage(engine::SceneNode& safeArea, Home3DViewManager& view);

// The keys that walk the simulated phone by hand, on the scan page (shown while it walks).
void BuildWalkKeysLegend(engine::SceneNode& scanPage);

// The one-line message over every page (a Toast); build it after the pages so it lies over them.
void BuildToast(engine::SceneNode& safeArea);

// The floors list, the floor details and the change-floor button, wired into the floors screen.
// Call after BuildHome3DViewPage (they live in its overlay and settings pages).
void BuildFloorPages(Home3DViewManager& view, FloorsManager& floors);

}  // namespace havrelo

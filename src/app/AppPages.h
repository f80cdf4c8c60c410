#pragma once
// The layout of the shell's own pages (welcome, get started) and the message over every page,
// built under the safe-area node; each screen builds its own page. The handlers reach the
// screens through their instances, so the pages can be built before the screens are wired.

#include <string>

namespace engine {
class Button;
class Label;
class SceneNode;
}  // namespace engine

namespace havrelo {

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

// The one-line message over every page (a Toast); build it after the pages so it lies over them.
void BuildToast(engine::SceneNode& safeArea);

}  // namespace havrelo

#pragma once
// The 3D home view's page built in code: the progress over the view, the resting overlay, the
// settings sheet with each of its content pages, the after-scan introduction and the question
// about finding devices, wired into the 3D view screen; and the floors pages placed in it.
// Frame thread only.

namespace engine {
class Button;
class Label;
class SceneNode;
}  // namespace engine

namespace havrelo {

class FloorsManager;
class Home3DViewManager;

struct Home3DViewPage {
  engine::SceneNode* page = nullptr;
  // What the floors pages fill: the home setup page's list area, the floor details page's title
  // and its back arrow.
  engine::SceneNode* floorsList = nullptr;
  engine::Label* floorDetailsTitle = nullptr;
  engine::Button* floorDetailsBack = nullptr;
};

// Creates the page under `safeArea` and sets the screen's page fields. The handlers reach the
// screen through its instance, so the page can be built before the screen is wired.
Home3DViewPage BuildHome3DViewPage(engine::SceneNode& safeArea, Home3DViewManager& view);

// The floors list, the floor details and the change-floor button in the page's home setup and
// floor details pages and its overlay, wired into the floors screen.
void BuildFloorPages(const Home3DViewPage& page, Home3DViewManager& view, FloorsManager& floors);

}  // namespace havrelo

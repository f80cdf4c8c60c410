#pragma once
// The floors pages built in code: the floors list (rows, empty state, add button), the floor
// details controls with their confirmations, and the change-floor button of the 3D view's
// on-screen controls. Frame thread only.

namespace engine {
class Button;
class Label;
class SceneNode;
}  // namespace engine

namespace havrelo {

class FloorsManager;
class Home3DViewManager;
class HomeScanManager;
class UIManager;

struct FloorsPagesParents {
  // The area of the home setup page that holds the floors list and its add button.
  engine::SceneNode* floorsList = nullptr;
  // The area of the floor details page under its title, filled with the fields and buttons.
  engine::SceneNode* floorDetails = nullptr;
  // Optional: the details page's title, which then names the floor; and its back arrow, which
  // then returns to the floors list instead of the settings menu.
  engine::Label* floorDetailsTitle = nullptr;
  engine::Button* floorDetailsBack = nullptr;
  // The 3D view's resting overlay: the change-floor button goes to its top left.
  engine::SceneNode* overlay = nullptr;
};

// Sets the fields of `floors`, or of a new FloorsManager on `floorsList` when it is null, and
// returns it. Every parent must be given except the optional two.
FloorsManager* BuildFloorsPages(const FloorsPagesParents& parents, FloorsManager* floors = nullptr);

// Connects the floors screen and the shell both ways: the page switch to the scan page, the 3D
// view's sub-pages and the scan page's floor operations. (Its home events are the caller's to
// set: floors.homeEvents.)
void ConnectFloors(FloorsManager& floors, UIManager& ui, Home3DViewManager& view,
                   HomeScanManager& scan);

}  // namespace havrelo

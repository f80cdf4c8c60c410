#pragma once
// The ceiling trim page built in code: a transparent page over the 3D view with the cut's height,
// the up, down and done buttons, and the cut plane in the 3D scene. Frame thread only.

namespace engine {
class SceneNode;
}  // namespace engine

namespace havrelo {

class MeshEditorManager;
class UIManager;

struct TrimPage {
  MeshEditorManager* manager = nullptr;
  engine::SceneNode* trimMeshCeilingPage = nullptr;  // for the page switch's field
};

// Creates the page under `parent` (the safe area), hidden, with the manager on it, and the cut
// plane under `world` (a node of the 3D scene at the origin).
TrimPage BuildTrimPage(engine::SceneNode& parent, engine::SceneNode& world);

// Connects the page and the page switch both ways: the switch's entry and exit actions and the
// way back to the 3D view. (The switch's page field is the caller's to set; so is the floor's
// save, manager.screens.SaveMeshToLocalDisk, which is the scan driver's.)
void ConnectTrim(MeshEditorManager& manager, UIManager& ui);

}  // namespace havrelo

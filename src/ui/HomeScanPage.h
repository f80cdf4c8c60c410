#pragma once
// The scan page built in code: the way back, the introduction with its start button and the
// scanning status with its count of points and the done button, wired into the scan screen.
// Frame thread only.

namespace engine {
class SceneNode;
}  // namespace engine

namespace havrelo {

class HomeScanManager;

// Creates the page under `safeArea` and sets the screen's two sub-page fields.
engine::SceneNode* BuildHomeScanPage(engine::SceneNode& safeArea, HomeScanManager& scan);

// The keys that walk the simulated phone by hand, on the scan page (shown while it walks).
void BuildWalkKeysLegend(engine::SceneNode& scanPage);

}  // namespace havrelo

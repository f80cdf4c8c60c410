#pragma once
// The ceiling trim page's logic: a horizontal cut that hides every point at or above it, moved in
// 5 cm steps, shown in the view as a plane at the cut height; done saves the floor without the
// hidden points, leaving any other way brings every hidden point back. Works only through the
// points manager, whose removal and reactivation queues carry the changes to the render buffers.
//
// The save and the way back to the 3D view are reached through `screens`, which the scene
// description connects. Frame thread only.

#include <functional>
#include <limits>
#include <string>

#include <absl/container/flat_hash_set.h>

#include "engine/scene/SingletonBehaviour.h"
#include "scanning/PointGrid.h"

namespace engine {
class Label;
class SceneNode;
}  // namespace engine

namespace havrelo {

class PointsManager;
class CutPlaneVisual;

class MeshEditorManager : public engine::SingletonBehaviour<MeshEditorManager> {
 public:
  static constexpr float CUTLINE_MOVE_STEP = 0.05f;

  // Fields set in the scene. `cutPlane` is a unit-sized node (1 x 1 in x and z) that is moved to
  // the cut height and stretched over the cloud's bounds while the page is shown.
  PointsManager* pointsManager = nullptr;  // the application's when not set
  CutPlaneVisual* cutPlane = nullptr;
  engine::Label* cutHeightText = nullptr;  // "Cut 2.45 m above the floor"
  engine::Label* hiddenCountText = nullptr;  // "1,234 points hidden"

  struct Screens {
    // The scan driver's save of the floor's points (in the background).
    std::function<void(const std::string& floorGuid)> SaveMeshToLocalDisk;
    std::function<void()> ShowHome3DView;  // page switch, without argument
  } screens;

  // Points at or above this height (world y, metres) are hidden.
  float cutlineHeight = std::numeric_limits<float>::max();
  // Positions this page has hidden and not yet committed (the point map's keys).
  absl::flat_hash_set<GridKey> pointsSelectedToRemove;

  void OnNavigatedTo();
  void OnNavigatedFrom();
  void OnPlaneMoveUpButtonClicked();
  void OnPlaneMoveDownButtonClicked();
  void OnPlaneMoveDoneClicked();
  // Makes the hidden set match the cut height.
  void UpdatePoinstVisually();

 private:
  PointsManager& Points() const;
  void MoveCut(float direction);
  void ShowCut();
};

}  // namespace havrelo

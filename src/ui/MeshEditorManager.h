#pragma once
// The ceiling trim page's logic: a horizontal cut that hides every point at or above it, moved in
// 5 cm steps, shown in the view as a plane at the cut height; done saves the floor without the
// hidden points, leaving any other way brings every hidden point back. Works only through the
// points manager, whose removal and reactivation queues carry the changes to the render buffers.
//
// The page switch tells it when its page is shown and left. The save is reached through
// `screens`, the way back to the 3D view through `pages`, which the scene description connects.
// Frame thread only.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "engine/scene/SingletonBehaviour.h"
#include "scanning/PointGrid.h"
#include "ui/PageScreen.h"
#include "ui/PageSwitch.h"

namespace engine {
class Label;
class SceneNode;
}  // namespace engine

namespace havrelo {

class MeshPoint;
class PointsManager;
class CutPlaneVisual;

class MeshEditorManager : public engine::SingletonBehaviour<MeshEditorManager>, public PageScreen {
 public:
  static constexpr float CUTLINE_MOVE_STEP = 0.05f;

  // Fields set in the scene. `cutPlane` is a unit-sized node (1 x 1 in x and z) that is moved to
  // the cut height and stretched over the cloud's bounds while the page is shown.
  PointsManager* pointsManager = nullptr;  // the application's when not set
  CutPlaneVisual* cutPlane = nullptr;
  engine::Label* cutHeightText = nullptr;    // "Cut 2.45 m above the floor"
  engine::Label* hiddenCountText = nullptr;  // "1,234 points hidden"

  struct Screens {
    // The scan driver's save of the floor's points (in the background).
    std::function<void(const std::string& floorGuid)> SaveMeshToLocalDisk;
  } screens;
  PageSwitch* pages = nullptr;

  // Points at or above this height (world y, metres) are hidden.
  float cutlineHeight = std::numeric_limits<float>::max();
  // Positions this page has hidden and not yet committed (the point map's keys).
  absl::flat_hash_set<GridKey> pointsSelectedToRemove;

  void OnNavigatedTo();
  void OnNavigatedFrom();
  void OnPageShown(UIPage) override { OnNavigatedTo(); }
  void OnPageLeft(UIPage) override { OnNavigatedFrom(); }
  void OnPlaneMoveUpButtonClicked();
  void OnPlaneMoveDownButtonClicked();
  void OnPlaneMoveDoneClicked();
  // Makes the hidden set match the cut height.
  void UpdatePointsVisually();

 private:
  PointsManager& Points() const;
  void MoveCut(float direction);
  void ShowCut();
  // Brings the height index up to the points manager's points (from scratch when asked, or when
  // the map has fewer points than were indexed); true when it started over. Points manager lock
  // held.
  bool IndexPoints(bool rebuild);
  static int32_t LayerOf(float y);
  // Calls `visit` for the indexed points of the layers from..to; false (stopping) at a point that
  // no longer matches its entry. Points manager lock held.
  bool VisitLayers(int32_t fromLayer, int32_t toLayer,
                   const std::function<void(const MeshPoint&)>& visit);
  // The whole step as the selection rule states it, over every layer at or above the cut, with
  // the index built afresh first when asked.
  void FullPass(bool rebuild);

  // The points manager's points (pool indices) by 2 cm height layer, so that a step visits only
  // the layers at or above the cut rather than the whole floor. Built on entering the page,
  // extended with points added meanwhile (the post-scan processing may still run).
  std::map<int32_t, std::vector<uint32_t>> layers_;
  uint32_t indexed_ = 0;
  // The cut the selection matches; none before the first step after entering or committing.
  std::optional<float> lastCut_;
};

}  // namespace havrelo

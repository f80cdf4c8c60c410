#include "ui/MeshEditorManager.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

#include "engine/gui/Controls.h"
#include "engine/scene/SceneNode.h"
#include "scanning/PointsManager.h"
#include "ui/CutPlaneVisual.h"
#include "ui/FloorsManager.h"

namespace havrelo {
namespace {

engine::Vector3 PositionOf(const GridKey& key) {
  return {std::bit_cast<float>(key.x), std::bit_cast<float>(key.y), std::bit_cast<float>(key.z)};
}

std::string GroupedCount(size_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

}  // namespace

PointsManager& MeshEditorManager::Points() const {
  return pointsManager != nullptr ? *pointsManager : PointsManager::Instance();
}

void MeshEditorManager::OnNavigatedTo() {
  cutlineHeight = Points().HeightsPositionedPoint().y;
  pointsSelectedToRemove.clear();
  UpdatePoinstVisually();
  if (cutPlane != nullptr) cutPlane->node().SetActive(!Points().IsEmpty());
}

void MeshEditorManager::OnNavigatedFrom() {
  for (const GridKey& key : pointsSelectedToRemove) Points().ReactivatePoint(PositionOf(key));
  if (cutPlane != nullptr) cutPlane->node().SetActive(false);
}

void MeshEditorManager::OnPlaneMoveUpButtonClicked() { MoveCut(+1.0f); }
void MeshEditorManager::OnPlaneMoveDownButtonClicked() { MoveCut(-1.0f); }

void MeshEditorManager::MoveCut(float direction) {
  const float lo = Points().LowestPositionedPoint().y - CUTLINE_MOVE_STEP;
  const float hi = Points().HeightsPositionedPoint().y + CUTLINE_MOVE_STEP;
  const float moved = cutlineHeight + direction * CUTLINE_MOVE_STEP;
  // Without points the range is empty (lowest +inf, highest -inf): nothing to hide or show.
  if (lo <= hi) cutlineHeight = std::clamp(moved, lo, hi);
  UpdatePoinstVisually();
}

void MeshEditorManager::UpdatePoinstVisually() {
  PointsManager& points = Points();
  {
    auto lock = points.Lock();
    // Selected positions that are no longer at or above the cut come back. A selected position
    // the map no longer holds (the floor was reloaded) is dropped the same way.
    std::vector<GridKey> back;
    for (const GridKey& key : pointsSelectedToRemove) {
      const engine::Vector3 p = PositionOf(key);
      if (!(p.y >= cutlineHeight) || points.Find(p) == nullptr) back.push_back(key);
    }
    for (const MeshPoint& point : points.AllMeshPointsForSaving()) {
      const engine::Vector3& p = point.VertexValue.position;
      if (!(p.y >= cutlineHeight)) continue;
      if (pointsSelectedToRemove.insert(GridKey::Of(p)).second) points.RemovePoint(p);
    }
    for (const GridKey& key : back) {
      points.ReactivatePoint(PositionOf(key));
      pointsSelectedToRemove.erase(key);
    }
  }
  ShowCut();
}

void MeshEditorManager::OnPlaneMoveDoneClicked() {
  if (screens.SaveMeshToLocalDisk) screens.SaveMeshToLocalDisk(FloorsManager::GetLastUsedFloorID());
  pointsSelectedToRemove.clear();
  if (cutPlane != nullptr) cutPlane->node().SetActive(false);
  if (screens.ShowHome3DView) screens.ShowHome3DView();
}

void MeshEditorManager::ShowCut() {
  PointsManager& points = Points();
  const bool any = !points.IsEmpty();
  if (cutPlane != nullptr && any) cutPlane->Fit(points.BoundsMin(), points.BoundsMax(), cutlineHeight);
  if (cutHeightText != nullptr) {
    char text[64];
    if (any)
      std::snprintf(text, sizeof text, "Cut %.2f m above the floor",
                    static_cast<double>(cutlineHeight - points.LowestPositionedPoint().y));
    else
      std::snprintf(text, sizeof text, "No points to trim");
    cutHeightText->text = text;
  }
  if (hiddenCountText != nullptr) {
    const size_t n = pointsSelectedToRemove.size();
    hiddenCountText->text = n == 0   ? "Nothing hidden"
                            : n == 1 ? "1 point hidden"
                                     : GroupedCount(n) + " points hidden";
  }
}

}  // namespace havrelo

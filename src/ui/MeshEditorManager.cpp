#include "ui/MeshEditorManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "engine/gui/Controls.h"
#include "engine/scene/SceneNode.h"
#include "kit/UiText.h"
#include "scanning/PointsManager.h"
#include "storage/CurrentFloor.h"
#include "ui/CutPlaneVisual.h"

namespace havrelo {
namespace {

engine::Vector3 PositionOf(const GridKey& key) {
  return {std::bit_cast<float>(key.x), std::bit_cast<float>(key.y), std::bit_cast<float>(key.z)};
}

}  // namespace

PointsManager& MeshEditorManager::Points() const {
  return pointsManager != nullptr ? *pointsManager : PointsManager::Instance();
}

int32_t MeshEditorManager::LayerOf(float y) {
  // Layers of the 2 cm grid; heights out of any floor's range share the end layers.
  const float layer = std::floor(y * MeshPoint::SNAP_PRECISION_1cm);
  if (!(layer > -1e9f)) return std::isnan(y) ? std::numeric_limits<int32_t>::min() : -1000000000;
  if (!(layer < 1e9f)) return 1000000000;
  return static_cast<int32_t>(layer);
}

bool MeshEditorManager::IndexPoints(bool rebuild) {
  const MeshPointPool& pool = Points().AllMeshPointsForSaving();
  const bool fresh = rebuild || pool.Size() < indexed_;
  if (fresh) {
    layers_.clear();
    indexed_ = 0;
  }
  for (; indexed_ < pool.Size(); ++indexed_)
    layers_[LayerOf(pool[indexed_].VertexValue.position.y)].push_back(indexed_);
  return fresh;
}

void MeshEditorManager::OnNavigatedTo() {
  cutlineHeight = Points().HeightsPositionedPoint().y;
  pointsSelectedToRemove.clear();
  lastCut_.reset();
  UpdatePointsVisually();
  if (cutPlane != nullptr) cutPlane->node().SetActive(!Points().IsEmpty());
}

void MeshEditorManager::OnNavigatedFrom() {
  for (const GridKey& key : pointsSelectedToRemove) Points().ReactivatePoint(PositionOf(key));
  if (cutPlane != nullptr) cutPlane->node().SetActive(false);
  layers_.clear();
  indexed_ = 0;
  lastCut_.reset();
}

void MeshEditorManager::OnPlaneMoveUpButtonClicked() { MoveCut(+1.0f); }
void MeshEditorManager::OnPlaneMoveDownButtonClicked() { MoveCut(-1.0f); }

void MeshEditorManager::MoveCut(float direction) {
  const float lo = Points().LowestPositionedPoint().y - CUTLINE_MOVE_STEP;
  const float hi = Points().HeightsPositionedPoint().y + CUTLINE_MOVE_STEP;
  const float moved = cutlineHeight + direction * CUTLINE_MOVE_STEP;
  // Without points the range is empty (lowest +inf, highest -inf): nothing to hide or show.
  if (lo <= hi) cutlineHeight = std::clamp(moved, lo, hi);
  UpdatePointsVisually();
}

bool MeshEditorManager::VisitLayers(int32_t fromLayer, int32_t toLayer,
                                    const std::function<void(const MeshPoint&)>& visit) {
  const MeshPointPool& pool = Points().AllMeshPointsForSaving();
  for (auto it = layers_.lower_bound(fromLayer); it != layers_.end() && it->first <= toLayer; ++it)
    for (const uint32_t index : it->second) {
      const MeshPoint& point = pool[index];
      if (LayerOf(point.VertexValue.position.y) != it->first) return false;
      visit(point);
    }
  return true;
}

void MeshEditorManager::UpdatePointsVisually() {
  PointsManager& points = Points();
  {
    auto lock = points.Lock();
    const uint32_t before = indexed_;
    const bool rebuilt = IndexPoints(/*rebuild=*/false);
    const MeshPointPool& pool = points.AllMeshPointsForSaving();
    auto hideIfAbove = [&](const MeshPoint& point) {
      const engine::Vector3& p = point.VertexValue.position;
      if (p.y >= cutlineHeight && pointsSelectedToRemove.insert(GridKey::Of(p)).second)
        points.RemovePoint(p);
    };
    auto showIfBelow = [&](const MeshPoint& point) {
      const engine::Vector3& p = point.VertexValue.position;
      if (!(p.y >= cutlineHeight) && pointsSelectedToRemove.erase(GridKey::Of(p)) > 0)
        points.ReactivatePoint(p);
    };
    // After a step the selection is exactly the points at or above the cut, so the next step
    // only has to look at the layers between the two cuts and at points added since. One layer
    // of margin each way covers heights that are not exactly on the grid.
    bool done = false;
    if (lastCut_ && !rebuilt) {
      const float from = std::min(*lastCut_, cutlineHeight),
                  to = std::max(*lastCut_, cutlineHeight);
      const std::function<void(const MeshPoint&)> visit =
          cutlineHeight < *lastCut_ ? std::function<void(const MeshPoint&)>(hideIfAbove)
                                    : std::function<void(const MeshPoint&)>(showIfBelow);
      done = VisitLayers(LayerOf(from) - 1, LayerOf(to) + 1, visit);
      if (done)
        for (uint32_t i = before; i < indexed_; ++i) hideIfAbove(pool[i]);
    }
    // A point that no longer matches its entry means the map was replaced: index it again.
    if (!done) FullPass(/*rebuild=*/lastCut_ && !rebuilt);
    lastCut_ = cutlineHeight;
  }
  ShowCut();
}

void MeshEditorManager::FullPass(bool rebuild) {
  PointsManager& points = Points();
  if (rebuild) IndexPoints(/*rebuild=*/true);
  // W: the selected positions not (or no longer) found at or above the cut. A selected position
  // the map no longer holds (the floor was reloaded) is left in W and so dropped too.
  absl::flat_hash_set<GridKey> back = pointsSelectedToRemove;
  VisitLayers(LayerOf(cutlineHeight) - 1, std::numeric_limits<int32_t>::max(),
              [&](const MeshPoint& point) {
                const engine::Vector3& p = point.VertexValue.position;
                if (!(p.y >= cutlineHeight)) return;
                const GridKey key = GridKey::Of(p);
                if (pointsSelectedToRemove.insert(key).second)
                  points.RemovePoint(p);
                else
                  back.erase(key);
              });
  for (const GridKey& key : back) {
    points.ReactivatePoint(PositionOf(key));
    pointsSelectedToRemove.erase(key);
  }
}

void MeshEditorManager::OnPlaneMoveDoneClicked() {
  if (screens.SaveMeshToLocalDisk) screens.SaveMeshToLocalDisk(CurrentFloor::Id());
  pointsSelectedToRemove.clear();
  lastCut_.reset();
  if (cutPlane != nullptr) cutPlane->node().SetActive(false);
  if (pages != nullptr) pages->SetUIPage(UIPage::Home3DView);
}

void MeshEditorManager::ShowCut() {
  PointsManager& points = Points();
  const bool any = !points.IsEmpty();
  if (cutPlane != nullptr && any)
    cutPlane->Fit(points.BoundsMin(), points.BoundsMax(), cutlineHeight);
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
                                     : uitext::GroupedCount(n) + " points hidden";
  }
}

}  // namespace havrelo

/*
 * Moves points from the points manager's queues into fixed-size render buffers. A new point goes
 * into the current buffer of its kind and keeps a pointer to it, which later updates and removals
 * follow; the buffers touched are rebuilt once at the end of the drain. Floor nodes have to be
 * made first, since a buffer needs a cloud root as its parent. The scene owns the nodes and
 * buffers, while the lists here hold plain pointers that ResetNodes forgets.
 */
#include "scanning/ScanRenderFeed.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "diagnostics/Logger.h"
#include "engine/scene/SceneNode.h"
#include "scanning/ARDensePointCloud.h"
#include "scanning/MeshPoint.h"
#include "scanning/PointsManager.h"
#include "scanning/ScanBudgetClock.h"

namespace havrelo {

void ScanRenderFeed::SetPointCloudTemplate(engine::Template pointCloudTemplate, int32_t maxPoints) {
  pointCloudTemplate_ = std::move(pointCloudTemplate);
  maxPoints_ = maxPoints;
}

void ScanRenderFeed::Tick() {
  const auto start = std::chrono::steady_clock::now();
  DrainRenderQueues();
  longestDrainMs_ = std::max(
      longestDrainMs_,
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

void ScanRenderFeed::DrainRenderQueues() {
  PointsManager& points = PointsManager::Instance();
  // An idle tick ends here, before the current buffers are marked as touched and rebuilt for
  // nothing.
  if (points.NewMeshPointsToRender().IsEmpty() && points.UpdatedMeshPointsToRender().IsEmpty() &&
      points.MeshPointsToRemove().IsEmpty())
    return;
  const float start = clock_.MillisecondsSinceStartup();
  std::vector<ARDensePointCloud*> touched;
  // Keeps each buffer once, so that MeshUpdate runs once per buffer however many of its points
  // changed.
  auto touch = [&](ARDensePointCloud* b) {
    if (b != nullptr && std::find(touched.begin(), touched.end(), b) == touched.end())
      touched.push_back(b);
  };
  // Only the last buffer of each kind takes new points. These are local copies, replaced below
  // when a buffer fills up.
  ARDensePointCloud* regular = pointClouds_.empty() ? nullptr : pointClouds_.back();
  ARDensePointCloud* dense = densePointClouds_.empty() ? nullptr : densePointClouds_.back();
  touch(regular);
  touch(dense);
  // The clock is read once per thousand points.
  constexpr int kBatch = 1001;
  const auto budget = static_cast<float>(ScanBudgetClock::TimeBudgetMS);
  bool overBudget = false;
  auto drain = [&](MeshPointQueue& queue, auto&& handle) {
    while (!overBudget) {
      const int n = points.DrainQueue(queue, kBatch, handle);
      // A short batch means the queue has run empty. With 2500 points the batches are 1001, 1001
      // and 498, and the clock is read after the first two.
      if (n < kBatch) return;
      overBudget = clock_.GoneOverTimeBudget(start, budget);
    }
  };
  try {
    // New points come first because updates and removals need the buffer pointer set here. When
    // the budget runs out, the later queues are left for the next tick.
    drain(points.NewMeshPointsToRender(), [&](MeshPoint& p) {
      // A reference to the local pointer, so a newly made buffer also serves the points that
      // follow.
      ARDensePointCloud*& current = p.IsDensityPoint ? dense : regular;
      if (current == nullptr || current->Count == current->Capacity) {
        current = CreateNewPointCloud(p.IsDensityPoint);
        touch(current);
      }
      if (current == nullptr) return;
      current->AddPoint(p);
      p.PointCloud = current;
    });
    // The short batch that ended the previous drain was not timed, so the clock is read before the
    // next queue is begun.
    if (!overBudget) overBudget = clock_.GoneOverTimeBudget(start, budget);
    drain(points.UpdatedMeshPointsToRender(), [&](MeshPoint& p) {
      if (p.PointCloud == nullptr) return;
      p.PointCloud->UpdatePoint(p);
      touch(p.PointCloud);
    });
    if (!overBudget) overBudget = clock_.GoneOverTimeBudget(start, budget);
    drain(points.MeshPointsToRemove(), [&](MeshPoint& p) {
      if (p.PointCloud == nullptr) return;  // never drawn
      p.PointCloud->RemovePoint(p);
      touch(p.PointCloud);
    });
  } catch (const std::exception& e) {
    // Control goes on to the mesh updates, so changes made before the exception still reach the
    // buffers.
    Logger::LogError(std::string("Exception from DelayedMeshProvider.Update: ") + e.what());
  }
  for (ARDensePointCloud* b : touched) b->MeshUpdate();
}

void ScanRenderFeed::CreateFloorNodes(const std::string& floorGuid) {
  if (floorsParentNode_ != nullptr)
    InitPointCloudNodesForFloor(
        floorsParentNode_->scene().CreateNode(floorGuid, floorsParentNode_));
}

// Only the roots change. New points go on into the last buffer in the lists, under its old parent,
// until ResetNodes has cleared them.
void ScanRenderFeed::InitPointCloudNodesForFloor(engine::SceneNode* floorNode) {
  if (floorNode == nullptr) return;
  engine::Scene& s = floorNode->scene();
  currentPointCloudRoot_ = s.CreateNode(std::string(PointCloudNodeName), floorNode);
  currentDensePointCloudRoot_ = s.CreateNode(std::string(DensePointCloudNodeName), floorNode);
}

// Returns null while there is no root for this kind; the drain then leaves the point without a
// buffer.
ARDensePointCloud* ScanRenderFeed::CreateNewPointCloud(bool isDensePointCloud) {
  engine::SceneNode* parent =
      isDensePointCloud ? currentDensePointCloudRoot_ : currentPointCloudRoot_;
  if (parent == nullptr) return nullptr;
  engine::SceneNode* node = parent->scene().Instantiate(
      pointCloudTemplate_, parent,
      std::string(isDensePointCloud ? DensePointCloudBufferName : PointCloudBufferName));
  auto* buffer = node->GetComponent<ARDensePointCloud>();
  // The template may come without the component, so it is added when absent.
  if (buffer == nullptr) buffer = node->AddComponent<ARDensePointCloud>();
  buffer->SetDrawBigPoints(pointsSize_);
  buffer->Create(maxPoints_);
  (isDensePointCloud ? densePointClouds_ : pointClouds_).push_back(buffer);
  return buffer;
}

// The size applies to later buffers of both kinds, but among existing buffers only to the kind
// asked for.
void ScanRenderFeed::DrawAs(PointsSize size, bool densityBuffers) {
  pointsSize_ = size;
  for (ARDensePointCloud* b : densityBuffers ? densePointClouds_ : pointClouds_)
    b->SetDrawBigPoints(size);
}

engine::SceneNode* ScanRenderFeed::FindFloorNode(const std::string& guid) const {
  if (floorsParentNode_ == nullptr) return nullptr;
  // A destroyed node can stay among the children for a while and share its name with a
  // replacement, so nodes waiting for destruction are passed over.
  for (const auto& child : floorsParentNode_->children())
    if (!child->pendingDestroy() && child->name() == guid) return child.get();
  return nullptr;
}

void ScanRenderFeed::ResetNodes(bool allFloors, const std::string& floorGuid) {
  if (floorsParentNode_ != nullptr) {
    engine::Scene& s = floorsParentNode_->scene();
    // Destroying outside a frame removes the child at once, so go over a copy.
    auto destroyChildren = [&s](engine::SceneNode* parent) {
      std::vector<engine::SceneNode*> children;
      for (const auto& child : parent->children()) children.push_back(child.get());
      for (engine::SceneNode* child : children) s.Destroy(child);
    };
    if (allFloors) {
      destroyChildren(floorsParentNode_);
      currentPointCloudRoot_ = currentDensePointCloudRoot_ = nullptr;
    } else if (engine::SceneNode* floor = FindFloorNode(floorGuid)) {
      destroyChildren(floor);
      // The old roots were among the children just destroyed, so both are replaced before a new
      // buffer can be put under them.
      InitPointCloudNodesForFloor(floor);
    }
  }
  pointsSize_ = PointsSize::Small;
  // Cleared in either case, even when the floor isn't found: buffers of other floors stay in the
  // scene but are no longer filled or resized from here.
  pointClouds_.clear();
  densePointClouds_.clear();
}

}  // namespace havrelo

#pragma once
// The render feed: the floors' scene nodes and their render buffers, and the once-per-tick drain
// of the points manager's render queues into them within the frame's budget. A floor's node,
// named by its id under the floors' parent, holds a "Point Cloud" and a "Point Cloud Dense" node,
// and each of those one node per fixed-capacity buffer, an instance of the point-cloud template.
// Frame thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/Scene.h"
#include "scanning/ARDensePointCloudMeshVisualizer.h"

namespace engine {
class SceneNode;
}

namespace havrelo {

class ARDensePointCloud;
class ScanBudgetClock;

class ScanRenderFeed {
 public:
  using PointsSize = ARDensePointCloudMeshVisualizer::PointsSize;

  static constexpr int32_t DefaultMaxPoints = 3000000;
  static constexpr std::string_view PointCloudNodeName = "Point Cloud";
  static constexpr std::string_view DensePointCloudNodeName = "Point Cloud Dense";
  static constexpr std::string_view PointCloudBufferName = "Point Cloud";
  static constexpr std::string_view DensePointCloudBufferName = "Dense Point Cloud";

  explicit ScanRenderFeed(const ScanBudgetClock& clock) : clock_(clock) {}

  void SetFloorsParent(engine::SceneNode* floorsParentNode) {
    floorsParentNode_ = floorsParentNode;
  }
  // Each buffer holds `maxPoints` points.
  void SetPointCloudTemplate(engine::Template pointCloudTemplate, int32_t maxPoints);

  // A new node for the floor with empty cloud nodes under it.
  void CreateFloorNodes(const std::string& floorGuid);
  void InitPointCloudNodesForFloor(engine::SceneNode* floorNode);
  // Removes every floor's nodes, or only the buffers of the floor `floorGuid` (its cloud nodes
  // made again); forgets the buffers and draws small points again.
  void ResetNodes(bool allFloors, const std::string& floorGuid);
  ARDensePointCloud* CreateNewPointCloud(bool isDensePointCloud);

  // The drain, within TimeBudgetMS; Tick also keeps its longest time.
  void DrainRenderQueues();
  void Tick();
  double longestDrainMs() const { return longestDrainMs_; }

  PointsSize pointsSize() const { return pointsSize_; }
  // The size new buffers draw with; those already made keep theirs.
  void SetPointsSize(PointsSize size) { pointsSize_ = size; }
  // Both the size for new buffers and that of every buffer of the kind.
  void DrawAs(PointsSize size, bool densityBuffers);
  const std::vector<ARDensePointCloud*>& pointClouds() const { return pointClouds_; }
  const std::vector<ARDensePointCloud*>& densePointClouds() const { return densePointClouds_; }
  engine::SceneNode* currentPointCloudRoot() const { return currentPointCloudRoot_; }
  engine::SceneNode* currentDensePointCloudRoot() const { return currentDensePointCloudRoot_; }

 private:
  engine::SceneNode* FindFloorNode(const std::string& guid) const;

  const ScanBudgetClock& clock_;
  engine::SceneNode* floorsParentNode_ = nullptr;
  engine::Template pointCloudTemplate_;
  int32_t maxPoints_ = DefaultMaxPoints;
  std::vector<ARDensePointCloud*> pointClouds_;
  std::vector<ARDensePointCloud*> densePointClouds_;
  PointsSize pointsSize_ = PointsSize::Small;
  engine::SceneNode* currentPointCloudRoot_ = nullptr;
  engine::SceneNode* currentDensePointCloudRoot_ = nullptr;
  double longestDrainMs_ = 0.0;
};

}  // namespace havrelo

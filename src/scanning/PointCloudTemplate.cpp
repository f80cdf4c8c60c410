/*
 * Builds each node bottom-up, renderer, then visualizer, then buffer, so every component a later
 * one points to already exists when it is linked.
 */
#include "scanning/PointCloudTemplate.h"

#include "engine/render/PointMaterials.h"
#include "engine/render/PointMeshRenderer.h"
#include "scanning/ARDensePointCloud.h"
#include "scanning/ARDensePointCloudMeshVisualizer.h"

namespace havrelo {

engine::Template MakePointCloudTemplate() {
  // Captures nothing, so the template can outlive this call and be run on many nodes.
  return [](engine::SceneNode& node) {
    auto* renderer = node.AddComponent<engine::PointMeshRenderer>();
    auto* visualizer = node.AddComponent<ARDensePointCloudMeshVisualizer>();
    // Stores addresses, not copies: the materials must outlive the visualizer.
    visualizer->iOSMaterialSmall = &engine::PointMaterials::Small();
    visualizer->iOSMaterial = &engine::PointMaterials::Normal();
    visualizer->iOSMaterialBig = &engine::PointMaterials::Big();
    visualizer->meshFilter = renderer;
    auto* buffer = node.AddComponent<ARDensePointCloud>();
    buffer->pointCloudVisualizer = visualizer;
  };
}

}  // namespace havrelo

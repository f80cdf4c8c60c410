/*
 * Draws a flat grid from ten stretched boxes. Awake creates them once as children of this node,
 * and Fit only moves and scales them, so it can be called again whenever the footprint or height
 * changes, but not before Awake.
 */
#include "ui/CutPlaneVisual.h"

#include <algorithm>
#include <cmath>

#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"

namespace havrelo {

void CutPlaneVisual::Awake() {
  for (size_t i = 0; i < bars_.size(); ++i) {
    bars_[i] = scene().CreateNode("CutPlaneBar", &node());
    auto* renderer = bars_[i]->AddComponent<engine::MeshRenderer>();
    renderer->SetMesh(engine::Mesh::Box());
    // The bars share this component's material by pointer, so it must live as long as they do.
    renderer->SetMaterial(&material);
  }
  Fit({-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 1.0f}, 0.0f);
}

void CutPlaneVisual::Fit(const engine::Vector3& min, const engine::Vector3& max, float height) {
  constexpr float kMargin = 0.1f;
  float x0 = min.x - kMargin, x1 = max.x + kMargin;
  float z0 = min.z - kMargin, z1 = max.z + kMargin;
  // A cloud without bounds (no points) still gets a small plane.
  if (!(std::isfinite(x0) && std::isfinite(x1) && x1 > x0)) x0 = -1.0f, x1 = 1.0f;
  // Each axis falls back on its own.
  if (!(std::isfinite(z0) && std::isfinite(z1) && z1 > z0)) z0 = -1.0f, z1 = 1.0f;
  if (!std::isfinite(height)) height = 0.0f;
  node().SetPosition({0.0f, height, 0.0f});
  const float w = x1 - x0, d = z1 - z0;
  for (size_t i = 0; i < kLinesPerAxis; ++i) {
    // For x from 0 to 4 the margin gives -0.1 to 4.1, and the bars along z stand at -0.1, 0.95,
    // 2.0, 3.05 and 4.1.
    const float t = static_cast<float>(i) / static_cast<float>(kLinesPerAxis - 1);
    // Lines along x at fixed z, then along z at fixed x.
    engine::SceneNode* alongX = bars_[i];
    alongX->SetLocalPosition({(x0 + x1) * 0.5f, 0.0f, z0 + d * t});
    alongX->SetLocalScale({w, 0.01f, kBarWidth});
    engine::SceneNode* alongZ = bars_[kLinesPerAxis + i];
    alongZ->SetLocalPosition({x0 + w * t, 0.0f, (z0 + z1) * 0.5f});
    alongZ->SetLocalScale({kBarWidth, 0.01f, d});
  }
}

}  // namespace havrelo

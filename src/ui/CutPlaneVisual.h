#pragma once
// The ceiling trim's cut shown in the 3D view: a horizontal grid of thin bars (an outline and
// three lines each way) over the cloud's footprint at the cut height. Frame thread only.

#include <array>

#include "engine/core/Math.h"
#include "engine/render/Material.h"
#include "engine/scene/Component.h"

namespace engine {
class SceneNode;
}

namespace havrelo {

class CutPlaneVisual : public engine::Component {
 public:
  static constexpr size_t kLinesPerAxis = 5;  // the two edges and three lines between
  static constexpr float kBarWidth = 0.025f;

  engine::Material material{"CutPlane", 1.0f, {0.169f, 0.702f, 0.627f, 1.0f}};

  void Awake() override;
  // Spans the footprint from `min` to `max` (x and z, with a margin) at world height `height`.
  void Fit(const engine::Vector3& min, const engine::Vector3& max, float height);

 private:
  std::array<engine::SceneNode*, 2 * kLinesPerAxis> bars_{};
};

}  // namespace havrelo

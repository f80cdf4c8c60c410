#pragma once
// Base of the components that ray queries can hit. A collider takes part in queries while it is
// active and enabled; its geometry is given in its node's local frame. Frame thread only.

#include <cstdint>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace engine {

class Collider : public Component {
 public:
  ~Collider() override;

  void OnEnable() override;
  void OnDisable() override;

  // Axis-aligned world bounds of the current geometry (empty bounds when there is none).
  Bounds bounds() const;

  // World-space triangles of this collider, appended to the two lists.
  virtual void AppendWorldTriangles(std::vector<Vector3>& vertices,
                                    std::vector<uint32_t>& indices) const = 0;

  // True for a collider that is one box of `center` and full `size` in its node's frame. Queries
  // test such a box directly, so one that moves every frame costs no rebuild of the query scene.
  virtual bool LocalBox(Vector3& center, Vector3& size) const {
    (void)center;
    (void)size;
    return false;
  }

 protected:
  // Call when the local geometry changed; the query scene picks it up before the next query.
  void GeometryChanged();

 private:
  bool registered_ = false;
};

}  // namespace engine

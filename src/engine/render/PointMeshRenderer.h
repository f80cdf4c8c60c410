#pragma once
// Draws a PointMesh with a material while the component is active and enabled.

#include <memory>

#include "engine/render/Material.h"
#include "engine/render/PointMesh.h"
#include "engine/scene/Component.h"

namespace engine {

class PointMeshRenderer : public Component {
 public:
  void SetMesh(std::shared_ptr<PointMesh> mesh) { mesh_ = std::move(mesh); }
  const std::shared_ptr<PointMesh>& mesh() const { return mesh_; }
  void SetMaterial(const Material* material) { material_ = material; }
  const Material* material() const { return material_; }

 private:
  std::shared_ptr<PointMesh> mesh_;
  const Material* material_ = nullptr;
};

}  // namespace engine

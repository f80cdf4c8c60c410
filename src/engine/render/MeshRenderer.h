#pragma once
// Draws a Mesh in its material's colour with simple directional shading while active and enabled.

#include <memory>

#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/scene/Component.h"

namespace engine {

class MeshRenderer : public Component {
 public:
  void SetMesh(std::shared_ptr<Mesh> mesh) { mesh_ = std::move(mesh); }
  const std::shared_ptr<Mesh>& mesh() const { return mesh_; }
  // Shared: several renderers may use one material; it must outlive them.
  void SetMaterial(const Material* material) { material_ = material; }
  const Material* material() const { return material_; }

 private:
  std::shared_ptr<Mesh> mesh_;
  const Material* material_ = nullptr;
};

}  // namespace engine

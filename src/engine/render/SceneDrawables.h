#pragma once
// The scene walk of one frame: the enabled cameras, point meshes, meshes and texts on active
// nodes, in tree order, and the signature of what a group of cameras sees (anything that changes
// their picture changes it). The lists are kept and refilled every frame. Frame thread.

#include <cstdint>
#include <vector>

#include "engine/scene/ComponentKinds.h"

namespace engine {

class Camera;
class MeshRenderer;
class PointMeshRenderer;
class Scene;
class SceneNode;
class TextMesh;

// Whether the camera's culling mask shows the node's layer.
bool CameraSees(const Camera& cam, const SceneNode& n);

struct SceneDrawables {
  std::vector<Camera*> cameras;  // by depth, stable
  std::vector<PointMeshRenderer*> points;
  std::vector<MeshRenderer*> meshes;
  std::vector<TextMesh*> texts;

  void Collect(Scene& scene);
  // For a w x h target drawn by these cameras; `thinnable` gets the point vertices they see.
  uint64_t Signature(const std::vector<Camera*>& cams, int w, int h, int64_t& thinnable) const;

  enum class Kind : uint8_t { kOther, kCamera, kPoints, kMesh, kText };
  ComponentKinds<Kind> kinds;
};

}  // namespace engine

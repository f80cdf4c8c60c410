#pragma once
// Scene meshes of the AR device. Each live mesh has a name unique among the live meshes, its
// vertices in world coordinates, its triangles, and a scene node of the same name carrying a
// MeshCollider on layers::ArMesh. Events are raised on the frame thread; the pointers in an event
// are valid during the call only (removed meshes die right after it).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ar/ArTypes.h"

namespace engine {

class SceneNode;
class MeshCollider;

struct ArMesh {
  std::string name;
  std::vector<Vector3> vertices;
  std::vector<int32_t> triangles;
  SceneNode* node = nullptr;
  MeshCollider* collider = nullptr;
};

struct ArMeshesChangedEventArgs {
  std::vector<const ArMesh*> added;
  std::vector<const ArMesh*> updated;
  std::vector<const ArMesh*> removed;
};

class ArMeshManager {
 public:
  virtual ~ArMeshManager() = default;
  virtual int AddMeshesChangedListener(ArEvent<ArMeshesChangedEventArgs>::Listener listener) = 0;
  virtual void RemoveMeshesChangedListener(int id) = 0;
  virtual std::vector<const ArMesh*> meshes() const = 0;
};

}  // namespace engine

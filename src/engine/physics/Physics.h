#pragma once
// Ray queries against the colliders of the scene. Colliders register themselves while they are
// active and enabled; their world geometry is rebuilt lazily before the next query whenever the
// collider, its node's transform or its layer changed. Box colliders are tested directly rather
// than as triangles, so a box that moves or rescales every frame costs only its new transform.
//
// Layers: a node's layer (0..31) selects one bit; a query's layer mask is a set of those bits and
// a mask of 0 hits nothing. Call Raycast and RaycastBatch from the frame thread (the batch spreads
// its rays over worker threads and returns when all are done).

#include <span>

#include "engine/core/Math.h"

namespace engine {

class Collider;
class SceneNode;

struct RaycastHit {
  SceneNode* node = nullptr;
  Collider* collider = nullptr;
  Vector3 point{};
  // Unit normal of the surface hit, turned to face the ray's origin.
  Vector3 normal{};
  float distance = 0.0f;
};

// One query of a batch. The direction may have any non-zero length; the distance is measured
// along its normalised form.
struct RaycastCommand {
  Vector3 from{};
  Vector3 direction{0.0f, 0.0f, 1.0f};
  float distance = 3.4028235e38f;
  int layerMask = -1;
  int maxHits = 1;
};

// Layers used by the host and the AR device.
namespace layers {
inline constexpr int Default = 0;
// Touch-only colliders (device widgets): found by picking, never by the post-scan queries, which
// ask for every layer but this one.
inline constexpr int TouchOnly = 2;
// Surfaces reported by the AR device's scene meshing.
inline constexpr int ArMesh = 8;
inline constexpr int AllLayers = -1;
inline constexpr int Mask(int layer) {
  return static_cast<int>(1u << static_cast<unsigned>(layer));
}
}  // namespace layers

class Physics {
 public:
  // First hit along the ray within maxDistance on the layers of layerMask.
  static bool Raycast(const Ray& ray, float maxDistance, int layerMask, RaycastHit& hit);

  // Runs every command (at most one hit each; maxHits < 1 asks for none) and writes results[i]
  // for commands[i]; a miss leaves collider and node null. results must be at least as long as
  // commands. minCommandsPerJob is the smallest slice handed to one worker.
  static void RaycastBatch(std::span<const RaycastCommand> commands, std::span<RaycastHit> results,
                           int minCommandsPerJob = 1);

  // Brings the ray-query scene up to date now instead of at the next query.
  static void SyncColliders();
  static int ColliderCount();

  // The underlying committed ray-tracing scene (an RTCScene), for benchmarks that compare against
  // direct calls. Valid until the next collider change.
  static void* NativeScene();

 private:
  friend class Collider;
  static void Register(Collider* c);
  static void Unregister(Collider* c);
  static void MarkDirty(Collider* c);
};

}  // namespace engine

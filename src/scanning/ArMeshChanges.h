#pragma once
// The AR meshes added and updated since the scan worker last looked, by name. Mesh events record
// them on the frame thread; the worker takes each map whole, so an event that arrives meanwhile
// waits for the next frame instead of being cleared unseen.

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ar/ArMeshManager.h"
#include "engine/core/Math.h"
#include "engine/core/Mutex.h"
#include "scanning/CapturedFrame.h"
#include "scanning/MeshDescription.h"

namespace havrelo {

class ArMeshChanges {
 public:
  // An added mesh is kept as first seen until taken; an updated one as last seen.
  void Record(const engine::ArMeshesChangedEventArgs& meshEvent)
      ABSL_LOCKS_EXCLUDED(addMutex_, updateMutex_);
  // Takes both maps and, unless `positions` is false, appends the snapped vertices of their
  // meshes that lie in front of the frame's camera: the added meshes' first.
  void Take(const CapturedFrame& frame, bool positions, std::vector<engine::Vector3>& out)
      ABSL_LOCKS_EXCLUDED(addMutex_, updateMutex_);

 private:
  using Map = std::unordered_map<std::string, MeshDescription>;
  static void Append(const Map& taken, const CapturedFrame& frame,
                     std::vector<engine::Vector3>& out);

  engine::Mutex addMutex_;
  Map pointsToAddPerMesh_ ABSL_GUARDED_BY(addMutex_);
  engine::Mutex updateMutex_;
  Map pointsToUpdatePerMesh_ ABSL_GUARDED_BY(updateMutex_);
};

}  // namespace havrelo

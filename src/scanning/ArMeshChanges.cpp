/*
 * Buffers AR mesh geometry between the mesh events and the scan worker: Record files each mesh
 * under its name, and Take swaps a whole map out under its own mutex and snaps the visible
 * vertices once the lock is released.
 */
#include "scanning/ArMeshChanges.h"

#include "scanning/VerticesInView.h"

namespace havrelo {

void ArMeshChanges::Record(const engine::ArMeshesChangedEventArgs& meshEvent) {
  {
    engine::MutexLock lock(addMutex_);
    for (const engine::ArMesh* mesh : meshEvent.added)
      if (mesh != nullptr && !pointsToAddPerMesh_.contains(mesh->name))
        pointsToAddPerMesh_.emplace(mesh->name, MeshDescription{mesh->name, mesh->vertices, {}});
  }
  {
    engine::MutexLock lock(updateMutex_);
    for (const engine::ArMesh* mesh : meshEvent.updated)
      if (mesh != nullptr)
        pointsToUpdatePerMesh_[mesh->name] = MeshDescription{mesh->name, mesh->vertices, {}};
  }
}

void ArMeshChanges::Take(const CapturedFrame& frame, bool positions,
                         std::vector<engine::Vector3>& out) {
  {
    Map taken;
    {
      engine::MutexLock lock(addMutex_);
      // Swapping with an empty map holds the lock only briefly, so Record does not wait for the
      // vertex work in Append.
      taken.swap(pointsToAddPerMesh_);
    }
    // With positions false the taken meshes are dropped, not kept for a later call.
    if (positions) Append(taken, frame, out);
  }
  Map taken;
  {
    engine::MutexLock lock(updateMutex_);
    taken.swap(pointsToUpdatePerMesh_);
  }
  if (positions) Append(taken, frame, out);
}

void ArMeshChanges::Append(const Map& taken, const CapturedFrame& frame,
                           std::vector<engine::Vector3>& out) {
  // An upper bound, since vertices out of view are not appended.
  size_t vertices = out.size();
  for (const auto& [name, mesh] : taken) vertices += mesh.Vertices.size();
  out.reserve(vertices);
  for (const auto& [name, mesh] : taken)
    AppendSnappedVerticesInView(mesh.Vertices, frame.world2Screen, frame.cameraPosition,
                                frame.cameraForward, out);
}

}  // namespace havrelo

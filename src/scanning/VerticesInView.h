#pragma once
// The scan worker's first step over a changed AR mesh: the vertices the captured frame sees, each
// snapped to the grid. Four vertices at a time, with the float operations of the one-at-a-time
// test and snap (CameraHelper::IsWorldPointInCameraViewFront, MeshPoint::SnapToGrid) in their
// order, so exactly the same vertices pass and land on the same positions. Any thread.

#include <span>
#include <vector>

#include "engine/core/Math.h"

namespace havrelo {

// Appends, in vertex order, the snapped position of every vertex in front of the camera and
// inside the image.
void AppendSnappedVerticesInView(std::span<const engine::Vector3> vertices,
                                 const engine::Matrix4x4& world2Screen,
                                 const engine::Vector3& cameraPosition,
                                 const engine::Vector3& cameraForward,
                                 std::vector<engine::Vector3>& out);

}  // namespace havrelo

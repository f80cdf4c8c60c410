#pragma once
// One AR scene mesh as the scan driver keeps it: collected from mesh events for the scan worker,
// or read from a collider for the post-scan processing.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace havrelo {

struct MeshDescription {
  std::string Name;
  std::vector<engine::Vector3> Vertices;  // world coordinates, metres
  std::vector<int32_t> Triangles;         // three vertex indices per triangle
};

}  // namespace havrelo

#pragma once
// What a floor save writes: the active points of the floor's cloud split by kind (the density
// flag), each a position and a colour, with the bounds, the lowest point and the two counts that
// go into the floor record. A plain value, filled by whoever owns the live cloud and handed to
// HomeFileManager::SaveMeshPoints.

#include <cstdint>
#include <vector>

#include "engine/render/PointVertex.h"
#include "storage/Vector3Serializer.h"

namespace havrelo {

struct FloorCloud {
  std::vector<engine::PointVertex> RegularPoints;  // written to "MeshPoints" + guid
  std::vector<engine::PointVertex> DensityPoints;  // written to "MeshDensityPoints" + guid
  Vector3Serializer LowestPositionedPoint;
  Vector3Serializer BoundsMin;
  Vector3Serializer BoundsMax;
  Vector3Serializer Center;
  int32_t NumberOfRegularPoints = 0;
  int32_t NumberOfDensityPoints = 0;
};

}  // namespace havrelo

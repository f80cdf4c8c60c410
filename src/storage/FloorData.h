#pragma once
// One floor of the home: identity, name and number, its point files, the bounds and counts of its
// saved cloud, and the devices placed on it. Strings are nullable as they are in the file.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "storage/DeviceAnchor.h"
#include "storage/Vector3Serializer.h"

namespace havrelo {

struct FloorData {
  static constexpr float MaxFloat = std::numeric_limits<float>::max();
  static constexpr float Infinity = std::numeric_limits<float>::infinity();

  std::vector<DeviceAnchor> DeviceAnchors;
  std::optional<std::string> MeshPointsFile;
  std::optional<std::string> MeshDensityPointsFile;
  Vector3Serializer LowestPositionedPoint{-Infinity, -Infinity, -Infinity};
  Vector3Serializer BoundsMin{MaxFloat, MaxFloat, MaxFloat};
  Vector3Serializer BoundsMax{-MaxFloat, -MaxFloat, -MaxFloat};
  Vector3Serializer Center;
  std::optional<std::string> UniqueGuid = NewGuid();
  int32_t FloorNumber = 0;
  std::optional<std::string> FloorName = std::string("Floor");
  int32_t NumberOfRegularPoints = 0;
  int32_t NumberOfDensityPoints = 0;

  // A random (version 4) GUID: 36 characters, lower-case hexadecimal in groups 8-4-4-4-12.
  static std::string NewGuid();

  bool operator==(const FloorData&) const = default;
};

}  // namespace havrelo

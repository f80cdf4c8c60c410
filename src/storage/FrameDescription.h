#pragma once
// One captured camera frame kept on disk between the scan and the post-scan processing. Null
// arrays (nullopt) and empty ones are stored differently and read back as they were.

#include <cstdint>
#include <optional>
#include <vector>

#include "storage/Matrix4Serializer.h"
#include "storage/Vector3Serializer.h"

namespace havrelo {

struct FrameDescription {
  std::optional<std::vector<uint8_t>> CpuImageBuffer;
  int32_t CpuImageSizeX = 0;
  int32_t CpuImageSizeY = 0;
  std::optional<std::vector<float>> DepthImageInMeters;
  int32_t DepthImageSizeX = 0;
  int32_t DepthImageSizeY = 0;
  float CpuImageAdjustedWidth = 0.0f;
  Matrix4Serializer CameraToWorldMatrix;
  Matrix4Serializer ProjectionMatrix;
  Matrix4Serializer World2Screen;
  Vector3Serializer CameraTransformForward;
  Vector3Serializer CameraTransformPosition;
  std::vector<Vector3Serializer> AddedPoints;

  bool operator==(const FrameDescription&) const = default;
};

}  // namespace havrelo

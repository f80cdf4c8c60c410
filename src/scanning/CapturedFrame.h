#pragma once
// What the camera frame capture hands to the scan worker, and the capture's scene settings.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ar/ArTypes.h"
#include "engine/core/Math.h"

namespace havrelo {

struct CapturedFrame {
  engine::Matrix4x4 world2Screen;
  engine::Vector3 cameraPosition{0.0f};
  engine::Vector3 cameraForward{0.0f};
  engine::Matrix4x4 cameraToWorldMatrix;
  engine::Matrix4x4 projectionMatrix;
  engine::Quaternion cameraRotation = engine::quat::Identity;
  std::vector<uint8_t> cpuImage;
  engine::Vector2Int cpuImageSize{0, 0};
  std::vector<float> depthImageInMeters;
  engine::Vector2Int depthImageSize{0, 0};
  float cpuImageAdjustedWidth = 0.0f;
  // Filled in when the frame is handed over: the worker reads nothing of the capture's own.
  std::string frameStoreFolder;
  float screenWidth = 0.0f;
};

// Values a scene description may override.
struct CaptureSettings {
  engine::ArImageTransformation transformation = engine::ArImageTransformation::MirrorY;
  float textureScale = 0.25f;  // downscale factor of the camera image
  float cameraRotationThreshold = 5.0f;
  float cameraTranslationThreshold = 0.1f;
  bool debugColorsOnly = false;  // the scan worker creates no points
};

}  // namespace havrelo

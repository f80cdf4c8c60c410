#pragma once
// A phone camera for tests: pose plus a portrait projection, giving the world-to-screen matrix of
// a captured frame (projection times world-to-camera; the camera looks along +z in the world and
// along -z in view space, so world-to-camera flips z).

#include <cstdint>
#include <span>

#include "engine/core/Math.h"
#include "scanning/PointsManager.h"

namespace havrelo::test {

struct TestCamera {
  engine::Vector3 position{0.0f};
  engine::Quaternion rotation = engine::quat::Identity;
  float fovY = 60.0f;
  float aspect = 0.75f;  // portrait
  float nearClip = 0.1f;
  float farClip = 100.0f;

  engine::Matrix4x4 cameraToWorld() const {
    return engine::Matrix4x4::TRS(position, rotation, engine::vec::One) *
           engine::Matrix4x4::Scale({1.0f, 1.0f, -1.0f});
  }
  engine::Matrix4x4 worldToCamera() const { return cameraToWorld().Inverse(); }
  engine::Matrix4x4 projection() const {
    return engine::Matrix4x4::Perspective(fovY, aspect, nearClip, farClip);
  }
  engine::Matrix4x4 world2Screen() const { return projection() * worldToCamera(); }
  engine::Vector3 forward() const { return engine::Rotate(rotation, engine::vec::Forward); }

  // A frame seen by this camera: a 256 x 192 depth image and a 480 x 360 camera image.
  PointsManager::CameraFrame Frame(std::span<const float> depth, std::span<const uint8_t> image,
                                   float screenWidth = 540.0f,
                                   float imageAdjustedWidth = 675.0f) const {
    PointsManager::CameraFrame f;
    f.world2Screen = world2Screen();
    f.cameraPosition = position;
    f.cameraForward = forward();
    f.depthImageInMeters = depth;
    f.depthImageSize = {256, 192};
    f.imageBuffer = image;
    f.imageSize = {480, 360};
    f.screenWidth = screenWidth;
    f.imageAdjustedWidth = imageAdjustedWidth;
    return f;
  }
};

}  // namespace havrelo::test

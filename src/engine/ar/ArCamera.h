#pragma once
// Pose and matrices of the AR device's camera. Camera space follows the projection matrices of
// the engine: it looks along its -z, so world2Screen = projection * worldToCameraMatrix(), while
// forward() is the world direction the camera looks along. Frame thread only.

#include <cstdint>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

class ArCamera {
 public:
  virtual ~ArCamera() = default;
  virtual Matrix4x4 cameraToWorldMatrix() const = 0;
  virtual Matrix4x4 worldToCameraMatrix() const = 0;
  virtual Vector3 position() const = 0;
  virtual Vector3 forward() const = 0;
  virtual Quaternion rotation() const = 0;
  // Vertical field of view of the portrait display, degrees.
  virtual float fieldOfView() const = 0;

  // The live camera image behind the scene.
  virtual void SetBackgroundEnabled(bool enabled) = 0;
  virtual bool backgroundEnabled() const = 0;
  // The latest camera view as the portrait display shows it: width x height pixels, packed RGB,
  // top row first. False when there is no frame yet.
  virtual bool RenderBackground(int width, int height, std::vector<uint8_t>& rgb) = 0;
};

}  // namespace engine

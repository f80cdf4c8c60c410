#pragma once
// A camera on a scene node. It looks along its node's +z; world-to-camera is Scale(1,1,-1) times
// the inverse of the node's rotation and translation, so camera space follows OpenGL (looking
// along -z) and the projection is Matrix4x4::Perspective. Screen points are pixels with the origin
// at the bottom left and y up; viewport points are the same in 0..1. A camera without a target
// draws to the screen (the host's screen size, Application::ScreenWidth/Height). Frame thread only.

#include <cstdint>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace engine {

class RenderTexture;
class Texture2D;

enum class CameraClearFlags { SolidColor, DepthOnly, Nothing };

class Camera : public Component {
 public:
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClipPlane = 0.1f;
  float farClipPlane = 1000.0f;
  // Cameras draw in increasing depth; later ones draw over earlier ones of the same target.
  float depth = 0.0f;
  // Bit i set: nodes on layer i are drawn.
  int cullingMask = ~0;
  CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
  // Eye-dome lighting of the points: a pixel a little behind its neighbours is darkened, so
  // edges and steps in depth read as shape.
  bool eyeDomeLighting = true;
  Color backgroundColor{0.08f, 0.09f, 0.12f, 1.0f};

  // Null: the screen. The texture must outlive its use here (clear it before releasing).
  void SetTargetTexture(RenderTexture* target) { target_ = target; }
  RenderTexture* targetTexture() const { return target_; }

  // The image drawn behind everything this camera draws (the live camera image while scanning);
  // shown only while enabled. It fills the view, stretched.
  void SetBackgroundImage(Texture2D* image) { background_ = image; }
  Texture2D* backgroundImage() const { return background_; }
  void SetBackgroundEnabled(bool enabled) { backgroundEnabled_ = enabled; }
  bool backgroundEnabled() const { return backgroundEnabled_ && background_ != nullptr; }

  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;

  Matrix4x4 projectionMatrix() const;
  Matrix4x4 worldToCameraMatrix() const;
  Matrix4x4 cameraToWorldMatrix() const;

  // A ray from the camera position through the point on the near plane; z is ignored.
  Ray ScreenPointToRay(const Vector3& screenPoint) const;
  Ray ViewportPointToRay(const Vector3& viewportPoint) const;
  // x, y on screen (pixels) or viewport (0..1); z = distance in front of the camera along its
  // forward axis (negative behind it).
  Vector3 WorldToScreenPoint(const Vector3& world) const;
  Vector3 WorldToViewportPoint(const Vector3& world) const;
  Vector3 ScreenToViewportPoint(const Vector3& screen) const;
  Vector3 ViewportToScreenPoint(const Vector3& viewport) const;
  // World point at viewport (x, y) and z metres in front of the camera.
  Vector3 ViewportToWorldPoint(const Vector3& viewport) const;

  // Changes of the fields above that alter the image; with the node's transform version this
  // tells a cached render whether the view moved.
  uint64_t ParameterSignature() const;

  // The main camera: the first enabled camera created that draws to the screen.
  static Camera* main();

 protected:
  void HostCreated() override;
  void HostDestroyed() override;

 private:
  RenderTexture* target_ = nullptr;
  Texture2D* background_ = nullptr;
  bool backgroundEnabled_ = false;
};

}  // namespace engine

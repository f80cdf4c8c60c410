#pragma once
// The view camera. While scanning, a second camera follows the AR camera half a metre behind it
// and draws the cloud over the live image (FollowARCamera). In the 3D home view the AR camera's
// scene camera becomes a free camera that one finger pans and two fingers zoom and turn over a
// horizontal drag plane at floor height (UserControlled); its pose is saved about once a second
// and restored at the next start. Touches reach it through the app's touch routing. It is the
// view camera (ViewCamera) the widgets and the placement steps pick and face with.
// Frame thread only.

#include <memory>

#include "engine/core/Math.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/SingletonBehaviour.h"
#include "kit/ViewCamera.h"

namespace engine {
class Camera;
class Image;
struct Touch;
}  // namespace engine

namespace havrelo {

class CameraManager : public engine::SingletonBehaviour<CameraManager>, public ViewCamera {
 public:
  enum class Camera3DMode { FollowARCamera = 0, UserControlled = 1, None = 2 };

  static constexpr float InitialCameraHeightOverTheHouse = 15.0f;
  static constexpr float MainCameraOffset = 0.5f;
  static constexpr float DefaultFarClipPlane = 1000.0f;
  static constexpr float DefaultNearClipPlaneWhenNavigating = 0.1f;
  static constexpr float FollowFarClipPlane = 5.0f;
  static constexpr float InitialPitchDegrees = 50.0f;
  static constexpr const char* CAMERA_POS_X = "CAMERA_POS_X";
  static constexpr const char* CAMERA_POS_Y = "CAMERA_POS_Y";
  static constexpr const char* CAMERA_POS_Z = "CAMERA_POS_Z";
  static constexpr const char* CAMERA_ROT_X = "CAMERA_ROT_X";
  static constexpr const char* CAMERA_ROT_Y = "CAMERA_ROT_Y";
  static constexpr const char* CAMERA_ROT_Z = "CAMERA_ROT_Z";
  static constexpr const char* CAMERA_ROT_W = "CAMERA_ROT_W";

  // Set by the scene description before the node is enabled.
  engine::Camera* arCamera = nullptr;
  engine::Camera* camera3DView = nullptr;
  engine::Image* rawImageForRendering3DView = nullptr;

  ~CameraManager() override;

  void SetCameraMode(Camera3DMode camera3DMode);
  engine::Camera* CurrentCamera() const override { return arCamera; }
  bool IsFreeView() const override { return currentCamera3DMode_ == Camera3DMode::UserControlled; }
  engine::Vector3 FloorPointAtViewCentre() const override {
    return PlanePositionFromViewport({0.5f, 0.5f, 0.0f});
  }
  // Where the AR camera's ray through a viewport point (0..1) meets the drag plane in front of
  // the camera; (0, 0, 0) when it does not.
  engine::Vector3 PlanePositionFromViewport(const engine::Vector3& viewPos) const;
  engine::Vector3 PlanePosition(const engine::Vector2& screenPos) const;
  // The drag-plane movement of a touch that moved this frame; (0, 0, 0) otherwise.
  engine::Vector3 PlanePositionDelta(const engine::Touch& touch) const;
  void HandleInput();
  void SaveLastCameraPositionEverySecond();

  Camera3DMode currentCamera3DMode() const { return currentCamera3DMode_; }
  Camera3DMode previousCamera3DMode() const { return previousCamera3DMode_; }
  const engine::Plane& plane() const { return plane_; }
  engine::RenderTexture* renderTexture() const { return renderTexture_.get(); }

  void Start() override;
  void Update() override;

 private:
  void FollowArCamera();
  void ReleaseRenderTexture();
  void SetOverlayShown(bool shown);
  void RestoreSavedPose();

  Camera3DMode currentCamera3DMode_ = Camera3DMode::None;
  Camera3DMode previousCamera3DMode_ = Camera3DMode::UserControlled;
  std::unique_ptr<engine::RenderTexture> renderTexture_;
  engine::Plane plane_;
  double cameraPositionSaverCheckSec = 0.0;
};

// True when any of the three components is not a number.
bool IsNan(const engine::Vector3& v);

}  // namespace havrelo

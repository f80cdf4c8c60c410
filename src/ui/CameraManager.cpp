/*
 * Switches the scene's AR camera between scanning and free navigation, and turns touches into
 * camera moves. SetCameraMode prepares the clip planes, the overlay, the render texture and, for
 * the free view, the drag plane and starting pose. From then on Update moves the follower camera
 * while scanning; in the free view, HandleInput and SaveLastCameraPositionEverySecond are called
 * from outside. Touch moves rest on the same idea: rays through screen points are cut with plane_,
 * and the camera is shifted by the difference between those points. That plane must therefore be
 * set before input is handled.
 */
#include "ui/CameraManager.h"

#include <cmath>

#include "engine/core/Time.h"
#include "engine/gui/Controls.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/SceneNode.h"
#include "scanning/PointsManager.h"

namespace havrelo {

using engine::Vector3;

bool IsNan(const Vector3& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

CameraManager::~CameraManager() {
  // The cameras and the image may outlive this component by a frame; they must not keep the
  // target that goes with it.
  if (renderTexture_ != nullptr) ReleaseRenderTexture();
}

// Until a mode is chosen the overlay is hidden and the drag plane lies at the AR camera. A mode
// chosen before the scene started (a tool that opens on the free view) has set both already.
void CameraManager::Start() {
  if (currentCamera3DMode_ != Camera3DMode::None) return;
  plane_ = engine::Plane(engine::vec::Up,
                         arCamera != nullptr ? arCamera->node().position() : engine::vec::Zero);
  SetOverlayShown(false);
}

void CameraManager::SetOverlayShown(bool shown) {
  if (rawImageForRendering3DView != nullptr) rawImageForRendering3DView->node().SetActive(shown);
  if (camera3DView != nullptr) camera3DView->node().SetActive(shown);
}

// Clears the camera's target and the image's texture before the texture is destroyed, since both
// hold plain pointers to it. The comparisons leave a target set by someone else in place. Calling
// this with no texture is allowed, as happens on the first switch to scanning.
void CameraManager::ReleaseRenderTexture() {
  if (camera3DView != nullptr && camera3DView->targetTexture() == renderTexture_.get())
    camera3DView->SetTargetTexture(nullptr);
  if (rawImageForRendering3DView != nullptr &&
      rawImageForRendering3DView->renderTexture == renderTexture_.get())
    rawImageForRendering3DView->renderTexture = nullptr;
  if (renderTexture_ != nullptr) renderTexture_->Release();
  renderTexture_.reset();
}

// The caller must have checked arCamera for null. Position and rotation are restored independently
// of each other.
void CameraManager::RestoreSavedPose() {
  engine::PreferencesStore& prefs = engine::Preferences::Get();
  engine::SceneNode& cam = arCamera->node();
  // 0 stands for a value never saved.
  if (prefs.GetFloat(CAMERA_POS_X) != 0.0f)
    cam.SetPosition({prefs.GetFloat(CAMERA_POS_X), prefs.GetFloat(CAMERA_POS_Y),
                     prefs.GetFloat(CAMERA_POS_Z)});
  if (prefs.GetFloat(CAMERA_ROT_X) != 0.0f)
    cam.SetRotation(engine::Normalize(
        engine::MakeQuaternion(prefs.GetFloat(CAMERA_ROT_X), prefs.GetFloat(CAMERA_ROT_Y),
                               prefs.GetFloat(CAMERA_ROT_Z), prefs.GetFloat(CAMERA_ROT_W))));
}

void CameraManager::SetCameraMode(Camera3DMode mode) {
  // Both modes are recorded before the null check, so they change even without a camera. Choosing
  // the same mode twice makes them equal, which is how the free view below recognises a repeat.
  previousCamera3DMode_ = currentCamera3DMode_;
  currentCamera3DMode_ = mode;
  if (arCamera == nullptr) return;
  engine::SceneNode& cam = arCamera->node();
  switch (mode) {
    case Camera3DMode::UserControlled: {
      PointsManager& points = PointsManager::Instance();
      plane_ = engine::Plane(engine::vec::Up, points.LowestPositionedPoint());
      // On a repeat the drag plane is still refreshed from the points, but the pose the user has
      // reached is kept.
      if (previousCamera3DMode_ != mode) {
        cam.SetEulerAngles({InitialPitchDegrees, cam.eulerAngles().y, 0.0f});
        // Needs the new angles first, because forward() follows them. The 15 units run along the
        // view, not straight up: at a pitch of 50 degrees they raise the camera by about 11.5 (15
        // x sin 50), given an unrotated parent.
        cam.SetLocalPosition(cam.localPosition() - cam.forward() * InitialCameraHeightOverTheHouse);
        arCamera->nearClipPlane = DefaultNearClipPlaneWhenNavigating;
        arCamera->farClipPlane = DefaultFarClipPlane;
        const Vector3 p = PlanePositionFromViewport({0.5f, 0.5f, 0.0f});
        const Vector3 q = plane_.ClosestPointOnPlane(points.Center());
        // Brings the cloud's centre to the middle of the view. With the view centre at (2, 0, 1)
        // and the cloud's centre at (5, 0, 3) on the plane, the camera moves by (3, 0, 2) and
        // keeps its height. A NaN would stay in the position through every later relative move, so
        // the shift is skipped then.
        if (!IsNan(p) && !IsNan(q)) cam.SetPosition(cam.position() + (q - p));
        // Coming from scanning, the view just framed on the cloud stays; otherwise a saved pose
        // replaces it.
        if (previousCamera3DMode_ != Camera3DMode::FollowARCamera) RestoreSavedPose();
      }
      // Starts the save interval now, so the pose set up here is not saved at once.
      cameraPositionSaverCheckSec = engine::Time::time();
      SetOverlayShown(false);
      ReleaseRenderTexture();
      arCamera->SetBackgroundEnabled(false);
      break;
    }
    case Camera3DMode::FollowARCamera: {
      // The old texture goes first, and the new one takes the current screen size. It keeps that
      // size until this mode is set again.
      ReleaseRenderTexture();
      renderTexture_ = std::make_unique<engine::RenderTexture>(
          engine::Application::ScreenWidth(), engine::Application::ScreenHeight(), 16);
      if (camera3DView != nullptr) camera3DView->SetTargetTexture(renderTexture_.get());
      if (rawImageForRendering3DView != nullptr)
        rawImageForRendering3DView->renderTexture = renderTexture_.get();
      arCamera->nearClipPlane = DefaultNearClipPlaneWhenNavigating;
      arCamera->farClipPlane = FollowFarClipPlane;
      if (camera3DView != nullptr) {
        // Both cameras get the same clip range, so the cloud drawn by the follower is cut at the
        // same distances.
        camera3DView->nearClipPlane = DefaultNearClipPlaneWhenNavigating;
        camera3DView->farClipPlane = FollowFarClipPlane;
      }
      SetOverlayShown(true);
      arCamera->SetBackgroundEnabled(true);
      break;
    }
    case Camera3DMode::None:
      break;
  }
}

Vector3 CameraManager::PlanePositionFromViewport(const Vector3& viewPos) const {
  if (arCamera == nullptr) return engine::vec::Zero;
  const engine::Ray ray = arCamera->ViewportPointToRay({viewPos.x, viewPos.y, 0.0f});
  float enter = 0.0f;
  // A miss returns the origin, which a caller cannot tell from a real hit there.
  return plane_.Raycast(ray, enter) ? ray.GetPoint(enter) : engine::vec::Zero;
}

Vector3 CameraManager::PlanePosition(const engine::Vector2& screenPos) const {
  if (arCamera == nullptr) return engine::vec::Zero;
  const engine::Ray ray = arCamera->ScreenPointToRay({screenPos.x, screenPos.y, 0.0f});
  float enter = 0.0f;
  return plane_.Raycast(ray, enter) ? ray.GetPoint(enter) : engine::vec::Zero;
}

Vector3 CameraManager::PlanePositionDelta(const engine::Touch& touch) const {
  if (arCamera == nullptr || touch.phase != engine::TouchPhase::Moved) return engine::vec::Zero;
  // Both rays use the camera's present pose, so the result depends on the finger alone. It runs
  // from now back to before: a finger whose plane point went from x = 1 to x = 3 gives -2, and
  // moving the camera by -2 puts x = 1 under the finger again.
  const engine::Vector2 before = touch.position - touch.deltaPosition;
  const engine::Ray rayBefore = arCamera->ScreenPointToRay({before.x, before.y, 0.0f});
  const engine::Ray rayNow = arCamera->ScreenPointToRay({touch.position.x, touch.position.y, 0.0f});
  float enterBefore = 0.0f, enterNow = 0.0f;
  if (plane_.Raycast(rayBefore, enterBefore) && plane_.Raycast(rayNow, enterNow))
    return rayBefore.GetPoint(enterBefore) - rayNow.GetPoint(enterNow);
  return engine::vec::Zero;
}

void CameraManager::HandleInput() {
  if (arCamera == nullptr) return;
  engine::SceneNode& cam = arCamera->node();
  const int count = engine::Input::touchCount();
  if (count < 1) return;
  const engine::Touch t0 = engine::Input::GetTouch(0);
  const Vector3 d = PlanePositionDelta(t0);
  if (t0.phase == engine::TouchPhase::Moved) cam.SetPosition(cam.position() + d);
  if (count < 2) return;
  const engine::Touch t1 = engine::Input::GetTouch(1);
  const Vector3 a = PlanePosition(t0.position), b = PlanePosition(t1.position);
  const Vector3 a0 = PlanePosition(t0.position - t0.deltaPosition);
  const Vector3 b0 = PlanePosition(t1.position - t1.deltaPosition);
  // Ratio of the present finger distance to the former one, measured on the plane: from 2 to 4
  // units apart gives 2.
  const float zoom = engine::Magnitude(a - b) / engine::Magnitude(a0 - b0);
  // Rejects ratios that would throw the camera away. If every ray misses the plane, all four
  // points are the origin and 0 / 0 gives NaN, which the finite check stops. Fingers on one former
  // point give infinity, and a ratio of 0 would divide by zero below.
  if (zoom == 0.0f || zoom > 10.0f || !std::isfinite(zoom)) return;
  const Vector3 m = (a + b) * 0.5f, m0 = (a0 + b0) * 0.5f;
  cam.SetPosition(cam.position() + (m0 - m));
  // Scales the camera's offset from the midpoint: a ratio of 2 halves it and brings the camera
  // closer, 0.5 doubles it.
  cam.SetPosition(m + (cam.position() - m) / zoom);
  if (engine::Distance(b0, b) > 0.00001f) {
    // The angle runs from the present finger line to the former one, against the fingers' turn, so
    // the scene appears to turn with them. Position and rotation get the same turn about the
    // vertical through the midpoint.
    const float angle = engine::SignedAngle(b - a, b0 - a0, engine::vec::Up);
    const engine::Quaternion turn = engine::AngleAxis(angle, engine::vec::Up);
    cam.SetPosition(m + engine::Rotate(turn, cam.position() - m));
    cam.SetRotation(engine::Normalize(turn * cam.rotation()));
  }
}

void CameraManager::SaveLastCameraPositionEverySecond() {
  if (arCamera == nullptr) return;
  const double now = engine::Time::time();
  // After a save at 12.0 s, a call at 13.0 s does nothing, and one at 13.02 s saves and starts the
  // next interval there.
  if (now - cameraPositionSaverCheckSec <= 1.0) return;
  cameraPositionSaverCheckSec = now;
  const Vector3 p = arCamera->node().position();
  const engine::Quaternion q = arCamera->node().rotation();
  engine::PreferencesStore& prefs = engine::Preferences::Get();
  prefs.SetFloat(CAMERA_POS_X, p.x);
  prefs.SetFloat(CAMERA_POS_Y, p.y);
  prefs.SetFloat(CAMERA_POS_Z, p.z);
  prefs.SetFloat(CAMERA_ROT_X, q.x);
  prefs.SetFloat(CAMERA_ROT_Y, q.y);
  prefs.SetFloat(CAMERA_ROT_Z, q.z);
  prefs.SetFloat(CAMERA_ROT_W, q.w);
}

// In the free view the camera moves with touches through the app's touch routing, which asks the
// interface and the widgets first (HandleInput, SaveLastCameraPositionEverySecond).
void CameraManager::Update() {
  // The follower keeps to the AR camera every frame, whatever the pointer rests on: a resting
  // mouse over a page's button used to freeze the live cloud where it was first drawn.
  if (currentCamera3DMode_ == Camera3DMode::FollowARCamera) FollowArCamera();
}

void CameraManager::FollowArCamera() {
  if (arCamera == nullptr || camera3DView == nullptr) return;
  engine::SceneNode& follower = camera3DView->node();
  // Copied each frame, so the follower's picture keeps the scale of the live image when the AR
  // camera's field of view changes.
  camera3DView->fieldOfView = arCamera->fieldOfView;
  follower.SetPosition(arCamera->node().position());
  follower.SetRotation(arCamera->node().rotation());
  // Must come after the rotation, which decides forward(). The position is set afresh above, so
  // the offset does not add up from frame to frame.
  follower.SetLocalPosition(follower.localPosition() - follower.forward() * MainCameraOffset);
}

}  // namespace havrelo

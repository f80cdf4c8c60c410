/*
 * Converts points between world, viewport and pixel coordinates for a perspective camera, and
 * builds its matrices and a hash of its drawing parameters. Pixel conversions go through viewport
 * space, and those work from the field of view, aspect and node pose directly rather than from the
 * matrices, so a change to the projection must be made in both. The creation and destruction hooks
 * keep a shared, unlocked list in creation order, which the search for the main camera walks.
 */
#include "engine/render/Camera.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "engine/platform/Application.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/SceneNode.h"

namespace engine {
namespace {
std::vector<Camera*>& AllCameras() {
  static std::vector<Camera*> cameras;  // frame thread only
  return cameras;
}

// Folds one value into the running hash; the result depends on the order of calls, so equal values
// in different fields do not cancel out.
uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}
// Takes the exact bit pattern, so even a change from 0.0 to -0.0 alters the hash.
uint64_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
}  // namespace

void Camera::HostCreated() { AllCameras().push_back(this); }
void Camera::HostDestroyed() { std::erase(AllCameras(), this); }

Camera* Camera::main() {
  for (Camera* c : AllCameras())
    if (c->target_ == nullptr && c->IsActiveAndEnabled()) return c;
  return nullptr;
}

int Camera::pixelWidth() const {
  if (target_ != nullptr) return target_->width();
  // At least 1, so that a screen reporting zero size cannot make the aspect or the viewport
  // division divide by zero.
  return std::max(1, Application::ScreenWidth());
}
int Camera::pixelHeight() const {
  if (target_ != nullptr) return target_->height();
  return std::max(1, Application::ScreenHeight());
}
float Camera::aspect() const {
  return static_cast<float>(pixelWidth()) / static_cast<float>(pixelHeight());
}

Matrix4x4 Camera::projectionMatrix() const {
  return Matrix4x4::Perspective(fieldOfView, aspect(), nearClipPlane, farClipPlane);
}

Matrix4x4 Camera::worldToCameraMatrix() const {
  const SceneNode& n = node();
  // The node's own scale is left out, which keeps this in step with the point conversions below,
  // as they use only position and rotation.
  const Matrix4x4 pose = Matrix4x4::TRS(n.position(), n.rotation(), vec::One);
  return Matrix4x4::Scale(Vector3(1.0f, 1.0f, -1.0f)) * pose.Inverse();
}

Matrix4x4 Camera::cameraToWorldMatrix() const { return worldToCameraMatrix().Inverse(); }

Vector3 Camera::ScreenToViewportPoint(const Vector3& s) const {
  return {s.x / static_cast<float>(pixelWidth()), s.y / static_cast<float>(pixelHeight()), s.z};
}
Vector3 Camera::ViewportToScreenPoint(const Vector3& v) const {
  return {v.x * static_cast<float>(pixelWidth()), v.y * static_cast<float>(pixelHeight()), v.z};
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& v) const {
  // Camera-space point at distance z in front, from the inverse projection of the normalised
  // device coordinates.
  const float tanHalf = std::tan(fieldOfView * kDeg2Rad * 0.5f);
  const float ndcX = v.x * 2.0f - 1.0f;
  const float ndcY = v.y * 2.0f - 1.0f;
  // With a 60 degree field of view, aspect 2 and v = (1, 0.5, 10), ndc is (1, 0) and local is
  // about (11.55, 0, 10).
  const Vector3 local(ndcX * tanHalf * aspect() * v.z, ndcY * tanHalf * v.z, v.z);
  const SceneNode& n = node();
  return n.position() + Rotate(n.rotation(), local);
}

Ray Camera::ViewportPointToRay(const Vector3& v) const {
  const Vector3 origin = node().position();
  const Vector3 onNear = ViewportToWorldPoint(Vector3(v.x, v.y, nearClipPlane));
  // Unity casts from the near plane; its direction is the same as from the camera position.
  return Ray(onNear, onNear - origin);
}

Ray Camera::ScreenPointToRay(const Vector3& s) const {
  return ViewportPointToRay(ScreenToViewportPoint(s));
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
  const Vector3 local = Rotate(Inverse(node().rotation()), world - node().position());
  const float tanHalf = std::tan(fieldOfView * kDeg2Rad * 0.5f);
  // A point in the camera's own plane has no projection; it gets the view centre with z = 0
  // instead of a division by zero.
  if (local.z == 0.0f) return {0.5f, 0.5f, 0.0f};
  // Behind the camera local.z is negative, which mirrors x and y, so callers must check the sign
  // of z before using them.
  const float ndcX = local.x / (local.z * tanHalf * aspect());
  const float ndcY = local.y / (local.z * tanHalf);
  return {(ndcX + 1.0f) * 0.5f, (ndcY + 1.0f) * 0.5f, local.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
  return ViewportToScreenPoint(WorldToViewportPoint(world));
}

uint64_t Camera::ParameterSignature() const {
  uint64_t h = 0;
  h = Mix(h, Bits(fieldOfView));
  h = Mix(h, Bits(nearClipPlane));
  h = Mix(h, Bits(farClipPlane));
  h = Mix(h, static_cast<uint32_t>(cullingMask));
  h = Mix(h, static_cast<uint64_t>(clearFlags));
  h = Mix(h, eyeDomeLighting ? 1u : 0u);
  h = Mix(h, Bits(backgroundColor.r));
  h = Mix(h, Bits(backgroundColor.g));
  h = Mix(h, Bits(backgroundColor.b));
  h = Mix(h, Bits(backgroundColor.a));
  h = Mix(h, static_cast<uint64_t>(pixelWidth()));
  h = Mix(h, static_cast<uint64_t>(pixelHeight()));
  // The pointer itself is hashed, so switching between targets of equal size still changes the
  // signature.
  h = Mix(h, reinterpret_cast<uintptr_t>(target_));
  return h;
}

}  // namespace engine

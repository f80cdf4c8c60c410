/*
 * Relates world positions, normalised image positions and view rays, and tests boxes against
 * frustum planes. A ray is built by mapping the position to -1..1, undoing the projection and then
 * applying the camera matrix. That path keeps x and y as given, without the quarter turn in
 * WorldToScreen, so its matrices must match the orientation of the position.
 */
#include "scanning/CameraHelper.h"

#include <cmath>

namespace havrelo {

using engine::Matrix4x4;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

bool CameraHelper::IsWorldPointInCameraViewFront(const Vector3& worldPosition,
                                                 const Matrix4x4& world2Screen,
                                                 const Vector3& cameraPosition,
                                                 const Vector3& cameraForward) {
  return IsScreenPointInCameraViewFront(WorldToScreen(worldPosition, world2Screen), worldPosition,
                                        cameraPosition, cameraForward);
}

Vector2 CameraHelper::AdjustForCameraVsCPUImageAspectRatioDiff(const Vector2& screenPoint,
                                                               float screenWidth,
                                                               float imageAdjustedWidth) {
  // With screenWidth 3 and imageAdjustedWidth 4, y = 0 maps to 0.125 and y = 1 to 0.875.
  return {screenPoint.x, AdjustedY(screenPoint.y, screenWidth, imageAdjustedWidth)};
}

Vector3 CameraHelper::ScreenSpaceToNormalizedSpace(const Vector2& screenPos) {
  return {2.0f * screenPos.x - 1.0f, 2.0f * screenPos.y - 1.0f, 1.0f};
}

Vector3 CameraHelper::UnProjectVector(const Vector3& vec, const Matrix4x4& p) {
  // z is solved first because the off-centre terms of x and y need it. The diagonal entries must
  // not be zero.
  const float z = vec.z / p(2, 2);
  const float x = (vec.x - p(0, 2) * z) / p(0, 0);
  const float y = (vec.y - p(1, 2) * z) / p(1, 1);
  return {x, y, z};
}

engine::Ray CameraHelper::ScreenToWorldRay(const Vector2& screenPos,
                                           const Matrix4x4& cameraToWorldMatrix,
                                           const Matrix4x4& projectionMatrix) {
  const Vector3 u = UnProjectVector(ScreenSpaceToNormalizedSpace(screenPos), projectionMatrix);
  // w = 1 picks up the matrix's translation, giving the camera position; w = 0 below leaves it
  // out, as a direction needs.
  const Vector4 origin = cameraToWorldMatrix * Vector4(0.0f, 0.0f, 0.0f, 1.0f);
  const Vector4 direction = cameraToWorldMatrix * Vector4(u, 0.0f);
  return engine::Ray(Vector3(origin), Vector3(direction));  // the ray normalises its direction
}

Vector3 CameraHelper::ManualScreenToWorldPoint(float distance, const Matrix4x4& screen2World,
                                               const Vector2& pointViewportSpace) {
  // This is the position before the perspective divide, with distance as w: (0.75, 0.5) at
  // distance 2 gives (1, 0, 2, 2). The product is not divided by its w.
  const Vector4 v{(2.0f * pointViewportSpace.x - 1.0f) * distance,
                  (2.0f * pointViewportSpace.y - 1.0f) * distance, distance, distance};
  return Vector3(screen2World * v);
}

bool CameraHelper::CheckIfObjectIsInFrustum(const engine::Bounds& bounds,
                                            const std::array<engine::Plane, 6>& planes) {
  for (const engine::Plane& plane : planes) {
    // The box corner farthest along the normal decides whether any of the box is inside.
    const Vector3& n = plane.normal;
    const float reach = bounds.extents.x * std::fabs(n.x) + bounds.extents.y * std::fabs(n.y) +
                        bounds.extents.z * std::fabs(n.z);
    // With a reach of 2, a centre 1.5 behind the plane is kept and one 2.5 behind is rejected. A
    // box that merely touches the plane counts as inside.
    if (plane.GetDistanceToPoint(bounds.center) + reach < 0.0f) return false;
  }
  // No single plane excludes the box; one lying just outside a frustum edge can still get here.
  return true;
}

}  // namespace havrelo

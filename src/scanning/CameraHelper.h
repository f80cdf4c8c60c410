#pragma once
// Relates world positions to one captured camera frame. The frame's world-to-screen matrix is the
// display projection times the AR camera's world-to-camera matrix, so clip space is the portrait
// view; the normalised image position rotates it into the landscape camera image: x runs along
// the image's long side, y along its short side, both inside (0, 1) for points in the image.
// Pure functions: callable from any thread.

#include <array>

#include "engine/core/Math.h"

namespace havrelo {

class CameraHelper {
 public:
  CameraHelper() = delete;

  // (x, y) the normalised image position, z the clip-space depth (not used for sampling).
  static engine::Vector3 WorldToScreen(const engine::Vector3& worldPosition,
                                       const engine::Matrix4x4& world2Screen) {
    const engine::Vector3& p = worldPosition;
    const engine::Matrix4x4& m = world2Screen;
    // m x (x, y, z, 1), each row summed left to right; the last term is m(r, 3) x 1 exactly.
    const float cx = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3);
    const float cy = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3);
    const float cz = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3);
    const float cw = m(3, 0) * p.x + m(3, 1) * p.y + m(3, 2) * p.z + m(3, 3);
    const float vx = cx / cw;
    const float vy = cy / cw;
    const float vz = cz / cw;
    // The portrait view's vertical axis is the landscape image's long side.
    return {(vy + 1.0f) * 0.5f, 1.0f - (vx + 1.0f) * 0.5f, vz};
  }
  // In front of the camera (strictly) and strictly inside the image; screenPoint.z is ignored.
  static bool IsScreenPointInCameraViewFront(const engine::Vector3& screenPoint,
                                             const engine::Vector3& worldPoint,
                                             const engine::Vector3& cameraPosition,
                                             const engine::Vector3& cameraForward) {
    const engine::Vector3 toPoint{worldPoint.x - cameraPosition.x, worldPoint.y - cameraPosition.y,
                                  worldPoint.z - cameraPosition.z};
    // A point behind the camera projects into the image mirrored; the depth sign rules it out.
    if (engine::Dot(cameraForward, toPoint) <= 0.0f) return false;
    return screenPoint.x > 0.0f && screenPoint.x < 1.0f && screenPoint.y > 0.0f &&
           screenPoint.y < 1.0f;
  }
  static bool IsWorldPointInCameraViewFront(const engine::Vector3& worldPosition,
                                            const engine::Matrix4x4& world2Screen,
                                            const engine::Vector3& cameraPosition,
                                            const engine::Vector3& cameraForward);
  // The screen shows only the middle screenWidth / imageAdjustedWidth of the image's short side;
  // maps y from the screen's part to the whole short side. x is unchanged.
  static engine::Vector2 AdjustForCameraVsCPUImageAspectRatioDiff(
      const engine::Vector2& screenPoint, float screenWidth, float imageAdjustedWidth);
  static float AdjustedY(float y, float screenWidth, float imageAdjustedWidth) {
    return (y * screenWidth + (imageAdjustedWidth - screenWidth) * 0.5f) / imageAdjustedWidth;
  }

  // (2x - 1, 2y - 1, 1).
  static engine::Vector3 ScreenSpaceToNormalizedSpace(const engine::Vector2& screenPos);
  // Inverse of the projection's diagonal part; P(i, j) is row i, column j.
  static engine::Vector3 UnProjectVector(const engine::Vector3& vec,
                                         const engine::Matrix4x4& projectionMatrix);
  static engine::Ray ScreenToWorldRay(const engine::Vector2& screenPos,
                                      const engine::Matrix4x4& cameraToWorldMatrix,
                                      const engine::Matrix4x4& projectionMatrix);
  static engine::Vector3 ManualScreenToWorldPoint(float distance,
                                                  const engine::Matrix4x4& screen2World,
                                                  const engine::Vector2& pointViewportSpace);
  // Whether a collider's axis-aligned bounds reach into the space on the positive side of all six
  // planes (normals pointing into the frustum).
  static bool CheckIfObjectIsInFrustum(const engine::Bounds& objColliderBounds,
                                       const std::array<engine::Plane, 6>& planes);
};

}  // namespace havrelo

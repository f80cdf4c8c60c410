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
                                       const engine::Matrix4x4& world2Screen);
  // In front of the camera (strictly) and strictly inside the image; screenPoint.z is ignored.
  static bool IsScreenPointInCameraViewFront(const engine::Vector3& screenPoint,
                                             const engine::Vector3& worldPoint,
                                             const engine::Vector3& cameraPosition,
                                             const engine::Vector3& cameraForward);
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

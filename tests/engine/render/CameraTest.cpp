/*
 * Checks that the camera's conversions between pixels, viewport fractions, rays and world points
 * agree with one another and with its matrices. Each test poses the node that carries the camera,
 * then reaches the same result by two routes. The fixture sets the screen size first, because
 * pixel coordinates only have meaning against it.
 */
#include <gtest/gtest.h>

#include "engine/platform/Application.h"
#include "engine/render/Camera.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application::SetScreenSize(540, 960);
    node = scene.CreateNode("Camera");
    cam = node->AddComponent<Camera>();
  }
  Scene scene;
  SceneNode* node = nullptr;
  Camera* cam = nullptr;
};

TEST_F(CameraTest, CentreRayLooksAlongForwardFromTheNearPlane) {
  node->SetPosition({1, 2, 3});
  node->SetRotation(Euler(30, 45, 0));
  // Half of 540 by 960, so the same spot as viewport (0.5, 0.5) below.
  const Ray r = cam->ScreenPointToRay({270, 480, 0});
  EXPECT_NEAR(Distance(r.direction, node->forward()), 0.0f, 1e-5f);
  // The ray starts nearClipPlane units ahead of the node, not at the node itself.
  EXPECT_NEAR(Distance(r.origin, node->position() + node->forward() * cam->nearClipPlane), 0.0f,
              1e-5f);
  const Ray v = cam->ViewportPointToRay({0.5f, 0.5f, 0});
  EXPECT_NEAR(Distance(v.direction, r.direction), 0.0f, 1e-6f);
}

TEST_F(CameraTest, ScreenPointsRoundTripThroughRays) {
  node->SetPosition({-2, 1.5f, 0.5f});
  node->SetRotation(Euler(50, -120, 0));
  const Vector3 screens[] = {{0, 0, 0}, {540, 960, 0}, {100, 800, 0}, {400, 30, 0}};
  for (const Vector3& s : screens) {
    const Ray r = cam->ScreenPointToRay(s);
    // All points along a ray share one pixel, so any distance would do here.
    const Vector3 world = r.GetPoint(4.0f);
    const Vector3 back = cam->WorldToScreenPoint(world);
    EXPECT_NEAR(back.x, s.x, 2e-3f);
    EXPECT_NEAR(back.y, s.y, 2e-3f);
    EXPECT_GT(back.z, 0.0f);
  }
  // Right of the screen is the camera's right, top is its up (origin at the bottom left).
  const Vector3 right =
      cam->WorldToViewportPoint(node->position() + node->forward() * 5.0f + node->right());
  EXPECT_GT(right.x, 0.5f);
  const Vector3 up =
      cam->WorldToViewportPoint(node->position() + node->forward() * 5.0f + node->up());
  EXPECT_GT(up.y, 0.5f);
  // The sign of z is what tells a point behind the camera from one in front.
  EXPECT_LT(cam->WorldToViewportPoint(node->position() - node->forward()).z, 0.0f);
}

TEST_F(CameraTest, MatricesProjectLikeTheViewportMapping) {
  node->SetPosition({0.3f, 1, -4});
  node->SetRotation(Euler(10, 20, 0));
  const Vector3 world(0.5f, 0.8f, 1.0f);
  // The view matrix applies first, then the projection. The result spans -1 to 1, so halving and
  // adding 0.5 gives viewport units: -1 becomes 0 and 0 becomes 0.5.
  const Vector3 ndc = (cam->projectionMatrix() * cam->worldToCameraMatrix()).MultiplyPoint(world);
  const Vector3 vp = cam->WorldToViewportPoint(world);
  EXPECT_NEAR(ndc.x * 0.5f + 0.5f, vp.x, 1e-5f);
  EXPECT_NEAR(ndc.y * 0.5f + 0.5f, vp.y, 1e-5f);
  // Camera space follows GL: the point in front has negative z.
  EXPECT_LT(cam->worldToCameraMatrix().MultiplyPoint3x4(world).z, 0.0f);
}

}  // namespace
}  // namespace engine

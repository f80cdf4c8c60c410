/*
 * Follows a touch from a screen point to the handler that answers it. The widget's position is
 * projected to the screen, turned back into a ray and cast against the colliders, and the search
 * for a handler then climbs from the node that was hit. The same ray is cast again with one
 * condition changed at a time to show what makes it miss.
 */
#include <gtest/gtest.h>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/Physics.h"
#include "engine/platform/Application.h"
#include "engine/render/Camera.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

// A touch on a widget: the handler sits on the widget's root, the collider on a child part.
struct ClickTarget {
  virtual ~ClickTarget() = default;
  virtual void Click() = 0;
};
struct Widget : Component, ClickTarget {
  int clicks = 0;
  void Click() override { ++clicks; }
};

TEST(PickingTest, ScreenPointFindsTheColliderAndItsAncestorsHandler) {
  Application::SetScreenSize(540, 960);
  Scene scene;
  auto* camera = scene.CreateNode("camera")->AddComponent<Camera>();
  camera->node().SetPosition({0, 1.5f, -3});

  SceneNode* root = scene.CreateNode("widget");
  root->SetPosition({0.5f, 1.5f, 1});
  auto* widget = root->AddComponent<Widget>();
  // The inner call runs first, so the chain is widget, body, knob. Neither child is moved, which
  // leaves the collider centred on the widget's position.
  SceneNode* part = scene.CreateNode("knob", scene.CreateNode("body", root));
  part->SetLayer(layers::TouchOnly);
  part->AddComponent<BoxCollider>(vec::Zero, Vector3{0.3f, 0.3f, 0.3f});

  const Vector3 onScreen = camera->WorldToScreenPoint(root->position());
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(camera->ScreenPointToRay(onScreen), 7.0f,
                               layers::Mask(layers::TouchOnly), hit));
  EXPECT_EQ(hit.node, part);
  // The box is 0.3 deep around z = 1, so its near face lies at 1 - 0.15 = 0.85.
  EXPECT_NEAR(hit.point.z, 0.85f, 1e-3f) << ToString(hit.point, 4);
  EXPECT_NEAR(hit.point.y, 1.5f, 1e-3f);
  auto* target = hit.node->GetComponentInParent<ClickTarget>();
  // Widget has two bases, so the cast picks its ClickTarget part to compare pointers of the same
  // type.
  ASSERT_EQ(target, static_cast<ClickTarget*>(widget));
  target->Click();
  EXPECT_EQ(widget->clicks, 1);

  // Beside the widget, beyond the distance limit, or on other layers: nothing.
  EXPECT_FALSE(Physics::Raycast(camera->ScreenPointToRay(onScreen + Vector3{150, 0, 0}), 7.0f,
                                layers::Mask(layers::TouchOnly), hit));
  // The box is nearly 4 units from the camera, within 7 but not within 2.
  EXPECT_FALSE(Physics::Raycast(camera->ScreenPointToRay(onScreen), 2.0f,
                                layers::Mask(layers::TouchOnly), hit));
  // As a bit mask, -5 has every bit set except the one worth 4.
  EXPECT_FALSE(Physics::Raycast(camera->ScreenPointToRay(onScreen), 7.0f, -5, hit));
}

}  // namespace
}  // namespace engine

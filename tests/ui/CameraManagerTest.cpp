// The view camera's gestures and modes on the driven clock: pan, pinch, turn, the framing on
// entering the free view, the follower while scanning, and the pose kept across a restart.

#include <gtest/gtest.h>

#include "PlacementFixture.h"
#include "SyntheticFloor.h"
#include "app/TouchRouter.h"
#include "engine/core/HostLog.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/gui/GuiSystem.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/HeadlessGlContext.h"
#include "engine/render/PointMaterials.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/scene/SceneNode.h"
#include "ui/CameraManager.h"

namespace havrelo::testing {
namespace {

using engine::Input;
using engine::Vector2;
using engine::Vector3;
using Mode = CameraManager::Camera3DMode;

class CameraManagerTest : public PlacementTest {
 protected:
  void SetUp() override {
    PlacementTest::SetUp();
    // A 4 x 4 m floor at y = 0 around (1, 0, 2).
    SyntheticFloor::FillRectangle(PointsManager::Instance(), {-1, 0, 0}, {3, 0, 4},
                                  {150, 120, 90, 255});
    cm = MakeManager(scene);
  }
  CameraManager* MakeManager(engine::Scene& s) {
    engine::SceneNode* n = s.CreateNode("CameraManager");
    n->SetActive(false);
    auto* m = n->AddComponent<CameraManager>();
    m->arCamera = &s == &scene ? camera : s.CreateNode("AR Camera")->AddComponent<engine::Camera>();
    // Touches reach the camera as in the app; this scene has no widgets.
    n->AddComponent<TouchRouter>()->camera = m;
    n->SetActive(true);
    return m;
  }
  // Enters the free view, then looks straight down from `height` over (1, 0, 2).
  void LookDown(float height) {
    cm->SetCameraMode(Mode::UserControlled);
    cameraNode->SetPosition({1, height, 2});
    cameraNode->SetEulerAngles({90, 0, 0});
  }
  static Vector2 Centre() { return {270, 480}; }
  // Two fingers from (a0, b0) to (a1, b1) in one frame.
  void TwoFingers(Vector2 a0, Vector2 b0, Vector2 a1, Vector2 b1) {
    Input::FingerDown(0, a0);
    Input::FingerDown(1, b0);
    Frames(1);
    Input::FingerMove(0, a1);
    Input::FingerMove(1, b1);
    Frames(1);
    Input::FingerUp(0, a1);
    Input::FingerUp(1, b1);
    Frames(2);
  }

  CameraManager* cm = nullptr;
};

TEST_F(CameraManagerTest, EnteringTheFreeViewFramesTheCloudOnceFromFifteenMetresBack) {
  cameraNode->SetPosition({0, 1.5f, 0});
  cameraNode->SetEulerAngles({0, 30, 0});
  cm->SetCameraMode(Mode::UserControlled);
  EXPECT_NEAR(cameraNode->eulerAngles().x, 50.0f, 1e-3f);
  EXPECT_NEAR(cameraNode->eulerAngles().y, 30.0f, 1e-3f);
  EXPECT_FLOAT_EQ(camera->farClipPlane, 1000.0f);
  // The view centre looks at the cloud's centre on the floor.
  const Vector3 centre = PointsManager::Instance().Center();
  EXPECT_NEAR(
      engine::Distance(cm->PlanePositionFromViewport({0.5f, 0.5f, 0}), {centre.x, 0, centre.z}),
      0.0f, 1e-3f);
  // 15 m back from where it stood, 1.5 m over the floor at a 50 degree pitch.
  EXPECT_NEAR(engine::Distance(cameraNode->position(), {centre.x, 0, centre.z}),
              15.0f + 1.5f / std::sin(50.0f * engine::kDeg2Rad), 1e-3f);
  const Vector3 framed = cameraNode->position();
  cm->SetCameraMode(Mode::UserControlled);
  EXPECT_EQ(cameraNode->position(), framed) << "a second call does not move the camera";
}

TEST_F(CameraManagerTest, OneFingerKeepsTheFloorPointUnderTheFinger) {
  LookDown(8);
  cameraNode->SetEulerAngles({60, 20, 0});
  const Vector2 from{200, 400}, to{320, 300};
  const Vector3 grabbed = cm->PlanePosition(from);
  Input::FingerDown(0, from);
  Frames(1);
  Input::FingerMove(0, to);
  Frames(1);
  EXPECT_NEAR(engine::Distance(cm->PlanePosition(to), grabbed), 0.0f, 1e-3f);
  Input::FingerUp(0, to);
  Frames(1);
}

TEST_F(CameraManagerTest, SpreadingToTwiceTheDistanceHalvesTheCameraDistance) {
  const struct {
    float from, to, height;
  } cases[] = {{50, 100, 5}, {100, 50, 20}, {10, 105, 10}};  // the last is a ratio of 10.5
  for (const auto& c : cases) {
    LookDown(10);
    TwoFingers(Centre() - Vector2{c.from, 0}, Centre() + Vector2{c.from, 0},
               Centre() - Vector2{c.to, 0}, Centre() + Vector2{c.to, 0});
    EXPECT_NEAR(cameraNode->position().y, c.height, 1e-3f) << c.from << " -> " << c.to;
  }
  // The first finger still: only the second spreads, to twice the distance.
  LookDown(10);
  TwoFingers(Centre(), Centre() + Vector2{60, 0}, Centre(), Centre() + Vector2{120, 0});
  EXPECT_NEAR(cameraNode->position().y, 5.0f, 1e-3f);
}

TEST_F(CameraManagerTest, TurningTheSecondFingerTurnsTheSceneWithIt) {
  LookDown(10);
  const Vector2 a = Centre(), b0 = Centre() + Vector2{100, 0};
  const float rad = 30.0f * engine::kDeg2Rad;
  const Vector2 b1 = Centre() + Vector2{100 * std::cos(rad), 100 * std::sin(rad)};
  const float yaw = cameraNode->eulerAngles().y;
  TwoFingers(a, b0, a, b1);
  float turned = cameraNode->eulerAngles().y - yaw;
  if (turned > 180) turned -= 360;
  if (turned < -180) turned += 360;
  // The fingers turned counter-clockwise seen from above; the camera turns clockwise (positive
  // yaw), so the scene turns with the fingers.
  EXPECT_NEAR(turned, 30.0f, 0.05f);
  EXPECT_NEAR(cameraNode->eulerAngles().x, 90.0f, 0.05f);
  EXPECT_NEAR(cameraNode->position().y, 10.0f, 1e-3f);
}

// Without the placement managers the routing gives every touch the interface leaves to the
// camera, and says once for each that it was not given.
TEST_F(CameraManagerTest, TouchRoutingWithoutWidgetsPansAndSaysOnceWhatItLacks) {
  engine::LogCapture log;
  LookDown(10);
  const Vector3 before = cameraNode->position();
  for (int i = 0; i < 3; ++i) {
    Input::FingerDown(0, {200, 400});
    Frames(1);
    Input::FingerMove(0, {260, 330});
    Frames(1);
    Input::FingerUp(0, {260, 330});
    Frames(1);
  }
  EXPECT_NE(cameraNode->position(), before);
  EXPECT_EQ(log.Count(engine::LogType::Warning, "Touch routing: no PlaceDevicesManager"), 1);
  EXPECT_EQ(log.Count(engine::LogType::Warning, "Touch routing: no DevicesManager"), 1);
  EXPECT_EQ(log.Count(engine::LogType::Warning, "Touch routing: no CameraManager"), 0);
}

TEST_F(CameraManagerTest, RaysThatMissThePlaneMoveNothing) {
  LookDown(10);
  cameraNode->SetEulerAngles({-30, 0, 0});  // looking up: nothing meets the floor
  const Vector3 before = cameraNode->position();
  TwoFingers(Centre() - Vector2{50, 0}, Centre() + Vector2{50, 0}, Centre() - Vector2{90, 0},
             Centre() + Vector2{90, 0});
  EXPECT_EQ(cameraNode->position(), before);
}

TEST_F(CameraManagerTest, TheFreeViewOpensAtThePoseSavedInThePreviousRun) {
  cm->SetCameraMode(Mode::UserControlled);
  Input::FingerDown(0, {200, 400});
  Frames(1);
  Input::FingerMove(0, {260, 330});
  Frames(1);
  Input::FingerUp(0, {260, 330});
  Frames(40, 0.05);  // two seconds: saved
  const Vector3 pose = cameraNode->position();
  const engine::Quaternion turn = cameraNode->rotation();

  engine::Scene next;
  CameraManager::Instance = nullptr;  // the previous run's manager is gone
  CameraManager* restarted = MakeManager(next);
  engine::SceneNode& cam = restarted->arCamera->node();
  restarted->SetCameraMode(Mode::UserControlled);
  EXPECT_NEAR(engine::Distance(cam.position(), pose), 0.0f, 1e-5f);
  EXPECT_LT(engine::AngleBetween(cam.rotation(), turn), 0.01f);
  next.Clear();
}

TEST_F(CameraManagerTest, AfterAScanTheFreeViewFramesTheCloudInsteadOfRestoring) {
  engine::Preferences::Get().SetFloat("CAMERA_POS_X", 40.0f);
  engine::Preferences::Get().SetFloat("CAMERA_POS_Y", 40.0f);
  engine::SceneNode* follower = scene.CreateNode("Camera3DView");
  auto* view = follower->AddComponent<engine::Camera>();
  auto* image = scene.CreateNode("Overlay")->AddComponent<engine::Image>();
  cm->camera3DView = view;
  cm->rawImageForRendering3DView = image;

  cm->SetCameraMode(Mode::FollowARCamera);
  ASSERT_NE(cm->renderTexture(), nullptr);
  EXPECT_EQ(view->targetTexture(), cm->renderTexture());
  EXPECT_EQ(image->renderTexture, cm->renderTexture());
  EXPECT_FLOAT_EQ(view->farClipPlane, 5.0f);
  cameraNode->SetPosition({1, 1.4f, 0.5f});
  cameraNode->SetEulerAngles({10, 40, 0});
  Frames(1);
  EXPECT_NEAR(
      engine::Distance(follower->position(), cameraNode->position() - cameraNode->forward() * 0.5f),
      0.0f, 1e-5f);

  cm->SetCameraMode(Mode::UserControlled);
  EXPECT_EQ(cm->renderTexture(), nullptr);
  EXPECT_EQ(view->targetTexture(), nullptr);
  EXPECT_FALSE(follower->activeSelf());
  EXPECT_LT(cameraNode->position().x, 30.0f) << "the saved pose is not restored after a scan";
}

TEST_F(CameraManagerTest, TouchesOnThePagesLeaveTheCameraAlone) {
  engine::GuiSystem gui;  // answers "over the interface" from its layout, without GL
  engine::SceneNode* canvas = scene.CreateNode("Canvas");
  canvas->AddComponent<engine::Canvas>();
  auto* sheet = scene.CreateNode("Sheet", canvas)->AddComponent<engine::Panel>();
  sheet->anchorMin = {0, 0};
  sheet->anchorMax = {1, 0};
  sheet->offsetMax = {0, 300};
  gui.Layout(scene, 540, 960);

  LookDown(10);
  const Vector3 before = cameraNode->position();
  Input::FingerDown(0, {270, 100});  // on the sheet
  Frames(1);
  Input::FingerMove(0, {350, 200});
  Frames(1);
  Input::FingerUp(0, {350, 200});
  Frames(1);
  EXPECT_EQ(cameraNode->position(), before);

  // The same drag above the sheet pans.
  Input::FingerDown(0, {270, 600});
  Frames(1);
  Input::FingerMove(0, {350, 700});
  Frames(1);
  Input::FingerUp(0, {350, 700});
  Frames(1);
  EXPECT_NE(cameraNode->position(), before);
}

// While scanning, the cloud drawn over the live image turns with the AR camera every frame, in
// both point paths, even while the mouse rests on the scanning page's button (which once froze
// the follower and left the first picture standing).
TEST_F(CameraManagerTest, TheLiveCloudMovesWithTheArCameraWhileThePointerRestsOnAPage) {
  engine::HeadlessGlContext context;
  std::string error;
  ASSERT_TRUE(context.Create(540, 960, &error)) << error;
  engine::GlRenderer renderer;
  ASSERT_TRUE(renderer.Initialize());
  engine::GuiSystem gui;
  engine::SceneNode* canvas = scene.CreateNode("Canvas");
  canvas->AddComponent<engine::Canvas>();
  auto* page = scene.CreateNode("Page", canvas)->AddComponent<engine::Panel>();
  page->anchorMin = {0, 0};
  page->anchorMax = {1, 1};
  gui.Layout(scene, 540, 960);
  Input::MouseMove({270, 100});

  // A 20 cm square of points 3 m ahead of the AR camera.
  std::vector<engine::PointVertex> cloud;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j)
      cloud.push_back({{-0.1f + 0.01f * i, 1.5f - 0.1f + 0.01f * j, 3.0f}, {250, 250, 250, 255}});
  auto mesh = std::make_shared<engine::PointMesh>("Point Cloud");
  mesh->SetVertexSource(cloud.data(), static_cast<int32_t>(cloud.size()));
  mesh->SetVertexCount(static_cast<int32_t>(cloud.size()));
  auto* points = scene.CreateNode("Points")->AddComponent<engine::PointMeshRenderer>();
  points->SetMesh(mesh);
  points->SetMaterial(&engine::PointMaterials::Normal());
  engine::SceneNode* follower = scene.CreateNode("Camera3DView");
  auto* view = follower->AddComponent<engine::Camera>();
  view->backgroundColor = {0, 0, 0, 0};
  view->depth = 1;
  camera->cullingMask = 0;  // the AR camera shows only the live image
  cm->camera3DView = view;
  cm->SetCameraMode(Mode::FollowARCamera);
  ASSERT_TRUE(engine::EventSystem::IsPointerOverGameObject());

  // The middle of the drawn points, in screen pixels (y up); x < 0 when nothing was drawn.
  auto drawnCentre = [&] {
    renderer.Render(scene, 540, 960, context.framebuffer());
    std::vector<uint8_t> px;
    EXPECT_TRUE(engine::GlRenderer::ReadPixels(*cm->renderTexture(), px));
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < 960; ++y)
      for (int x = 0; x < 540; ++x)
        if (px[(static_cast<size_t>(y) * 540 + static_cast<size_t>(x)) * 4] > 128) {
          sx += x;
          sy += 959 - y;
          ++n;
        }
    return n == 0 ? Vector2{-1, -1}
                  : Vector2{static_cast<float>(sx / n), static_cast<float>(sy / n)};
  };
  for (const bool cpu : {false, true}) {
    renderer.SetCpuPoints(cpu);
    for (const float yaw : {0.0f, 8.0f, -6.0f}) {
      cameraNode->SetPosition({0, 1.5f, 0});
      cameraNode->SetEulerAngles({0, yaw, 0});
      Frames(1);
      const Vector2 drawn = drawnCentre();
      // Seen from half a metre behind the AR camera.
      const Vector3 expected =
          camera->WorldToScreenPoint(Vector3{0, 1.5f, 3.0f} + cameraNode->forward() * 0.5f);
      EXPECT_NEAR(drawn.x, expected.x, 2.0f) << "cpu " << cpu << " yaw " << yaw;
      EXPECT_NEAR(drawn.y, expected.y, 2.0f) << "cpu " << cpu << " yaw " << yaw;
    }
  }
  cm->SetCameraMode(Mode::UserControlled);  // lets the image go while GL is still there
}

}  // namespace
}  // namespace havrelo::testing

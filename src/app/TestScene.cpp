/*
 * Fills a scene with fixed test content: a generated point cloud, a small mesh figure and a 3D
 * text in the world, and a page whose button counts taps in a label. BuildTestScene creates the
 * nodes, and two components do the work: TestPointCloud computes its points and adds a renderer
 * when it awakes, while TestOrbitCamera turns touches into yaw, pitch and distance and places the
 * camera from them. The random sequence starts from a constant, so the same point count gives the
 * same cloud in each run.
 */
#include "app/TestScene.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/gui/GuiSystem.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/PointMaterials.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/Scene.h"

namespace havrelo {
namespace {

using namespace engine;

// Owns the vertex storage of the cloud; a deterministic room: floor, two walls and a ball.
class TestPointCloud : public Component {
 public:
  explicit TestPointCloud(int32_t count) : count_(count) {}
  void Awake() override {
    // Sized once, before the mesh takes the data pointer below; a later reallocation would leave
    // the mesh reading freed memory.
    vertices_.resize(static_cast<size_t>(count_));
    uint32_t seed = 12345;
    // A linear congruential generator whose unsigned arithmetic wraps by definition. Dropping the
    // weak low 8 bits leaves 24, which a float holds exactly, so the result runs from 0 to
    // 16777215/16777216 and never reaches 1.
    auto rnd = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (int32_t i = 0; i < count_; ++i) {
      const float u = rnd(), v = rnd();
      Vector3 p;
      Color32 c;
      // Half the points go to the floor and a quarter each to the wall and the ball. Taking turns
      // by index mixes the shapes through the array, so a leading part of it still shows the whole
      // room.
      switch (i % 4) {
        case 0:
        case 1:  // floor, 6 x 6 m, a warm checker
          p = {u * 6.0f - 3.0f, 0.0f, v * 6.0f - 3.0f};
          // Rounding down keeps the cells one metre wide across zero, where truncation would make
          // a double cell. At x = -0.5, z = 0.5 the cells are -1 and 0; their sum leaves -1 under
          // % 2, which is not 0, so the second colour is used.
          c = (static_cast<int>(std::floor(p.x)) + static_cast<int>(std::floor(p.z))) % 2 == 0
                  ? Color32{196, 150, 96, 255}
                  : Color32{150, 108, 66, 255};
          break;
        case 2:  // back wall, a vertical gradient
          p = {u * 6.0f - 3.0f, v * 2.6f, 3.0f};
          c = {static_cast<uint8_t>(70 + v * 120), static_cast<uint8_t>(120 + v * 100), 200, 255};
          break;
        default: {  // a ball of 0.6 m on the floor
          // The arc cosine of a uniform value spreads the points evenly over the sphere; a uniform
          // angle would crowd them at the poles. For example, v = 0.5 gives a quarter turn, which
          // is the equator.
          const float th = u * 2.0f * kPi, ph = std::acos(2.0f * v - 1.0f);
          const Vector3 n(std::sin(ph) * std::cos(th), std::cos(ph), std::sin(ph) * std::sin(th));
          p = Vector3(0.8f, 0.6f, 0.8f) + n * 0.6f;
          // The components of n lie between -1 and 1, so red stays within 150 to 250 and blue
          // within 20 to 140, and neither leaves the range of a byte.
          c = {static_cast<uint8_t>(200 + n.y * 50), 60, static_cast<uint8_t>(80 + n.x * 60), 255};
          break;
        }
      }
      vertices_[static_cast<size_t>(i)] = {p, c};
    }
    mesh_ = std::make_shared<PointMesh>("Point Cloud");
    mesh_->SetVertexSource(vertices_.data(), count_);
    mesh_->SetVertexCount(count_);
    // Written by hand to enclose all the shapes above, so a change to a shape's size or place
    // needs a change here too. The ball reaches from 0.2 to 1.4 in x and z and up to 1.2.
    mesh_->SetBounds({-3, 0, -3}, {3, 2.6f, 3});
    auto* r = node().AddComponent<PointMeshRenderer>();
    r->SetMesh(mesh_);
    r->SetMaterial(&PointMaterials::Normal());
  }
  void OnDestroy() override {
    // The mesh is shared and may outlive this component, so it has to let go of the vertices
    // before their storage is freed. It is null if Awake has not run.
    if (mesh_) mesh_->SetVertexSource(nullptr, 0);
  }

 private:
  int32_t count_;
  std::vector<PointVertex> vertices_;
  std::shared_ptr<PointMesh> mesh_;
};

// Orbits the camera about a target with one finger and zooms with two, unless the touch is on
// the page.
class TestOrbitCamera : public Component {
 public:
  void Update() override {
    if (Input::touchCount() == 0 || EventSystem::IsPointerOverGameObject()) return;
    const Touch t0 = Input::GetTouch(0);
    if (Input::touchCount() == 1 && t0.phase == TouchPhase::Moved) {
      yaw_ += t0.deltaPosition.x * 0.3f;
      // The limits stop the orbit before it looks straight along the vertical axis, where yaw
      // would merely spin the picture.
      pitch_ = std::clamp(pitch_ - t0.deltaPosition.y * 0.2f, 5.0f, 85.0f);
    } else if (Input::touchCount() >= 2) {
      const Touch t1 = Input::GetTouch(1);
      const float now = glm::distance(t0.position, t1.position);
      // The finger distance of the previous frame is worked out from the movements, so no state is
      // kept between frames. Fingers going from 100 to 200 apart halve the camera distance, from
      // 7.5 to 3.75.
      const float before =
          glm::distance(t0.position - t0.deltaPosition, t1.position - t1.deltaPosition);
      // Fingers that nearly coincide are ignored, which also keeps the division below away from
      // zero.
      if (before > 1.0f && now > 1.0f)
        distance_ = std::clamp(distance_ * before / now, 1.5f, 20.0f);
    }
    Apply();
  }
  void Awake() override { Apply(); }

 private:
  void Apply() {
    const Quaternion rot = Euler(pitch_, yaw_, 0.0f);
    node().SetRotation(rot);
    // Stepping back from the target along the view direction keeps the target in the centre at any
    // angle and distance.
    node().SetPosition(target_ - Rotate(rot, vec::Forward) * distance_);
  }
  Vector3 target_{0.0f, 0.6f, 0.5f};
  float yaw_ = 20.0f;
  float pitch_ = 32.0f;
  float distance_ = 7.5f;
};

// Anchors are fractions of the parent and offsets are added to them. Anchors {0, 0} and {1, 0}
// with offsets {24, 130} and {-24, 220} give a box 24 in from both sides, from 130 to 220 above
// the bottom.
UIElement* Place(UIElement* e, Vector2 anchorMin, Vector2 anchorMax, Vector2 offMin,
                 Vector2 offMax) {
  e->anchorMin = anchorMin;
  e->anchorMax = anchorMax;
  e->offsetMin = offMin;
  e->offsetMax = offMax;
  return e;
}

}  // namespace

void BuildTestScene(Scene& scene, const TestSceneOptions& options) {
  SceneNode* camNode = scene.CreateNode("Main Camera");
  auto* cam = camNode->AddComponent<Camera>();
  cam->fieldOfView = 60.0f;
  cam->nearClipPlane = 0.1f;
  cam->farClipPlane = 1000.0f;
  camNode->AddComponent<TestOrbitCamera>();

  SceneNode* cloud = scene.CreateNode("PointCloud");
  cloud->AddComponent<TestPointCloud>(options.points);

  // The renderers are given the addresses of these materials and outlive this function, hence
  // static.
  static const Material widgetBody{"WidgetBody", 1.0f, {0.98f, 0.78f, 0.22f, 1.0f}};
  static const Material widgetKnob{"WidgetKnob", 1.0f, {0.17f, 0.70f, 0.64f, 1.0f}};
  SceneNode* widget = scene.CreateNode("Widget");
  widget->SetPosition({-1.2f, 1.0f, 1.5f});
  SceneNode* body = scene.CreateNode("Body", widget);
  body->SetLocalScale({0.35f, 0.35f, 0.12f});
  auto* br = body->AddComponent<MeshRenderer>();
  br->SetMesh(Mesh::Box());
  br->SetMaterial(&widgetBody);
  // A child of the widget and not of the body, whose flattened scale would otherwise squash the
  // sphere.
  SceneNode* knob = scene.CreateNode("Knob", widget);
  knob->SetLocalPosition({0.0f, 0.32f, 0.0f});
  knob->SetLocalScale({0.16f, 0.16f, 0.16f});
  auto* kr = knob->AddComponent<MeshRenderer>();
  kr->SetMesh(Mesh::Sphere());
  kr->SetMaterial(&widgetKnob);
  SceneNode* textNode = scene.CreateNode("Title3D");
  textNode->SetPosition({0.0f, 2.2f, 1.0f});
  auto* text = textNode->AddComponent<TextMesh>();
  text->SetText("Havrelo");
  text->characterSize = 0.5f;
  text->faceCamera = true;
  text->color = {1.0f, 1.0f, 1.0f, 1.0f};

  // The page.
  SceneNode* canvasNode = scene.CreateNode("Canvas");
  canvasNode->AddComponent<Canvas>();
  SceneNode* page = scene.CreateNode("TestPage", canvasNode);
  SceneNode* bar = scene.CreateNode("TopBar", page);
  auto* barPanel = bar->AddComponent<Panel>();
  barPanel->color = Theme::Get().surface;
  Place(barPanel, {0, 1}, {1, 1}, {0, -96}, {0, 0});
  SceneNode* title = scene.CreateNode("Title", bar);
  auto* titleLabel = title->AddComponent<Label>();
  titleLabel->text = "Test scene";
  titleLabel->fontSize = 30.0f;
  titleLabel->SetStretch(24, 0, 24, 0);

  SceneNode* card = scene.CreateNode("StatusCard", page);
  auto* cardPanel = card->AddComponent<Panel>();
  cardPanel->color = Theme::Get().surface;
  cardPanel->color.a = 0.92f;
  cardPanel->cornerRadius = 16.0f;
  Place(cardPanel, {0, 0}, {1, 0}, {24, 130}, {-24, 220});
  SceneNode* status = scene.CreateNode("StatusLabel", card);
  auto* statusLabel = status->AddComponent<Label>();
  statusLabel->text = "Not tapped yet";
  statusLabel->align = TextAlign::Center;
  statusLabel->fontSize = 26.0f;
  statusLabel->SetStretch(16, 0, 16, 0);

  SceneNode* buttonNode = scene.CreateNode("TapButton", page);
  auto* button = buttonNode->AddComponent<Button>();
  button->text = "Tap me";
  Place(button, {0, 0}, {1, 0}, {24, 32}, {-24, 110});
  // The count lives inside the listener, so it starts at zero for each scene built. The label is
  // captured as a raw pointer and must exist as long as the button can be tapped.
  button->onClick.AddListener([statusLabel, count = 0]() mutable {
    ++count;
    statusLabel->text = "Tapped " + std::to_string(count) + (count == 1 ? " time" : " times");
  });
}

}  // namespace havrelo

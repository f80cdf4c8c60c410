/*
 * Shows what a simulated phone sees while it walks through a generated home. BuildSimWalkScene
 * generates the home first, then creates a camera node, a device node that is handed the camera
 * node, and a canvas with a title and a status line. SimWalkView joins them: per frame it steers
 * the phone if the walk is manual, has the device render its picture into a byte buffer, copies
 * that into the camera's background texture and rewrites the status text. The view holds raw
 * pointers to components of other nodes, so those must stay alive as long as it updates.
 */
#include "app/SimWalkScene.h"

#include <memory>
#include <vector>

#include "app/SimPhone.h"
#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/gui/GuiSystem.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/render/Camera.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Scene.h"
#include "sim/HomeGenerator.h"
#include "sim/SimArDevice.h"

namespace havrelo {
namespace {

using namespace engine;

// Feeds the device's live camera image into the view's background and drives the manual walk.
class SimWalkView : public Component {
 public:
  SimWalkView(sim::SimArDevice* device, Camera* camera, Label* status)
      : device_(device), camera_(camera), status_(status) {}

  void Awake() override {
    // The camera gets the address of a member once, here, and later frames just replace the
    // texture's pixels, so this component must stay in place while the camera draws.
    camera_->SetBackgroundImage(&background_);
    camera_->SetBackgroundEnabled(true);
    device_->SetBackgroundEnabled(true);
  }

  void Update() override {
    if (device_->walk().manual()) SteerSimPhone(*device_);
    // Half the screen resolution is plenty for a stretched background and halves the ray casts.
    const int w = std::max(2, camera_->pixelWidth() / 2);
    // The lower bound of 2 keeps the picture from shrinking to nothing in a tiny window: a height
    // of 960 gives 480, a height of 3 gives 2 instead of 1.
    const int h = std::max(2, camera_->pixelHeight() / 2);
    // When the device renders nothing this frame, the texture keeps its previous picture.
    if (device_->RenderBackground(w, h, rgb_)) background_.SetPixels(w, h, 3, rgb_);
    const Vector3 p = device_->position();
    status_->text = (device_->walk().manual() ? "Manual walk  " : "Tour  ") + ToString(p, 1) +
                    "  meshes: " + std::to_string(device_->meshes().size());
  }

 private:
  sim::SimArDevice* device_;
  Camera* camera_;
  Label* status_;
  Texture2D background_;
  std::vector<uint8_t> rgb_;
};

}  // namespace

bool BuildSimWalkScene(Scene& scene, const SimWalkSceneOptions& options) {
  sim::HomePreset preset;
  // Checked before a node is created, so an unknown preset leaves the scene untouched.
  if (!sim::HomeGenerator::ParsePreset(options.preset, preset)) {
    HostLog::Error("Unknown home preset '" + options.preset + "'");
    return false;
  }
  std::shared_ptr<const sim::Home> home = sim::HomeGenerator::Generate(preset, options.seed);

  SceneNode* camNode = scene.CreateNode("AR Camera");
  auto* camera = camNode->AddComponent<Camera>();
  sim::SimArDeviceSettings settings;
  settings.screenWidth = Application::ScreenWidth();
  settings.screenHeight = Application::ScreenHeight();
  // Camera and device share one set of settings, so that 3D content lines up with the rendered
  // picture.
  camera->fieldOfView = settings.longSideFovDegrees;
  camera->nearClipPlane = settings.nearClip;
  camera->farClipPlane = settings.farClip;
  SceneNode* deviceNode = scene.CreateNode("AR Session");
  auto* device = deviceNode->AddComponent<sim::SimArDevice>(home, settings, camNode);
  device->SetTrackingEnabled(true);
  if (options.manual) device->walk().SetManual(true);

  SceneNode* canvasNode = scene.CreateNode("Canvas");
  canvasNode->AddComponent<Canvas>();
  SceneNode* page = scene.CreateNode("SimWalkPage", canvasNode);
  SceneNode* bar = scene.CreateNode("TopBar", page);
  auto* barPanel = bar->AddComponent<Panel>();
  barPanel->color = Theme::Get().surface;
  barPanel->color.a = 0.85f;
  barPanel->anchorMin = {0, 1};
  barPanel->anchorMax = {1, 1};
  barPanel->offsetMin = {0, -120};
  barPanel->offsetMax = {0, 0};
  SceneNode* title = scene.CreateNode("Title", bar);
  auto* titleLabel = title->AddComponent<Label>();
  titleLabel->text = "Simulated phone: " + options.preset;
  titleLabel->fontSize = 28.0f;
  // Of the bar's height of 120, the title's insets of 56 and 8 leave 56 and the status line's 8
  // and 64 leave 48, so the two meet without overlapping.
  titleLabel->SetStretch(24, 56, 24, 8);
  SceneNode* statusNode = scene.CreateNode("WalkStatus", bar);
  auto* status = statusNode->AddComponent<Label>();
  status->fontSize = 20.0f;
  status->SetStretch(24, 8, 24, 64);
  camNode->AddComponent<SimWalkView>(device, camera, status);
  return true;
}

}  // namespace havrelo

/*
 * Builds two scenes on one shared PointsManager, which both builders empty first. The placement
 * scene fills it with a generated home, copies the points into a drawable cloud, and links the
 * camera, the touch router and the placement pages; the gallery lines up widgets on demo devices.
 * The builders only do the setup. After that, clicks on the preview buttons run small lambdas that
 * pose the camera or open pages, and the gallery's states are applied from an Update. Those
 * lambdas hold plain pointers to scene nodes and components, so they rely on these staying alive
 * as long as the buttons do.
 */
#include "PreviewScene.h"

#include <memory>
#include <string>
#include <vector>

#include "SyntheticFloor.h"
#include "app/TouchRouter.h"
#include "devices/DemoDevice.h"
#include "devices/SmartDevice.h"
#include "engine/core/Time.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/platform/Application.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/render/Camera.h"
#include "engine/render/PointMaterials.h"
#include "engine/render/PointMesh.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "kit/Look.h"
#include "placement/DeviceWrapper.h"
#include "placement/DimmerHandler.h"
#include "placement/PlaceDevicesManager.h"
#include "placement/PlacementPages.h"
#include "placement/SwitchHandler.h"
#include "placement/WidgetTemplates.h"
#include "scanning/PointsManager.h"
#include "sim/HomeGenerator.h"
#include "storage/CurrentFloor.h"
#include "storage/HomeFileManager.h"
#include "ui/CameraManager.h"

namespace havrelo {

using engine::SceneNode;
using engine::Vector3;

namespace {

// Draws the points manager's cloud as it was when the scene was built.
class CloudView : public engine::Component {
 public:
  // The vertices are taken from the manager once, so the points have to be in it before this is
  // called.
  void Build() {
    const PointsManager& pm = PointsManager::Instance();
    vertices_ = SyntheticFloor::Vertices(pm);
    mesh_ = std::make_shared<engine::PointMesh>("Point Cloud");
    // The mesh gets a raw pointer into vertices_, which is why the vector is a member and is left
    // alone after this call: a resize would move its storage.
    mesh_->SetVertexSource(vertices_.data(), static_cast<int32_t>(vertices_.size()));
    mesh_->SetVertexCount(static_cast<int32_t>(vertices_.size()));
    mesh_->SetBounds(pm.BoundsMin(), pm.BoundsMax());
    auto* r = node().AddComponent<engine::PointMeshRenderer>();
    r->SetMesh(mesh_);
    r->SetMaterial(&engine::PointMaterials::Normal());
  }
  void OnDestroy() override {
    // The mesh is shared with the renderer and may outlive this component, so it has to let go of
    // the vertices before they are freed. mesh_ is null if Build never ran.
    if (mesh_) mesh_->SetVertexSource(nullptr, 0);
  }

 private:
  std::vector<engine::PointVertex> vertices_;
  std::shared_ptr<engine::PointMesh> mesh_;
};

// Poses the camera for the steps of the preview script.
class PreviewDirector : public engine::Component {
 public:
  engine::Camera* camera = nullptr;
  PlaceDevicesManager* placement = nullptr;
  engine::SceneNode* placePage = nullptr;
  Vector3 roomCentre{};

  void Pose(const Vector3& position, const Vector3& euler) {
    camera->node().SetPosition(position);
    camera->node().SetEulerAngles(euler);
  }
  // The two points must differ, as their difference gives the viewing direction.
  void LookAt(const Vector3& target, const Vector3& from) {
    camera->node().SetPosition(from);
    camera->node().SetRotation(engine::LookRotation(target - from));
  }
  // Compares the whole label and returns the first match, or null while no such widget is placed.
  SceneNode* Widget(const std::string& label) const {
    for (IDeviceWrapper* w : placement->AllPlacedDevices())
      if (w->GetSmartDevice()->Label() == label) return w->GetSceneNode();
    return nullptr;
  }
  // Puts the camera `distance` behind the widget, against its forward direction, and 0.25 higher.
  // For a target at the origin with forward +z and distance 2, the camera stands at (0, 0.25, -2).
  // The direction comes from the widget even when a child part is the target.
  void Frame(const std::string& label, const std::string& part, float distance) {
    SceneNode* w = Widget(label);
    if (w == nullptr) return;
    SceneNode* p = part.empty() ? w : w->FindInChildren(part);
    const Vector3 target = p->position();
    const Vector3 back = -w->forward();
    LookAt(target, target + back * distance + Vector3{0, 0.25f, 0});
  }
  // Averages the positions and sums the forward directions; the sum needs no division because it
  // is normalized after being flattened to the horizontal. Two widgets at (0, 1, 2) and (2, 1, 2),
  // both facing +z, have their middle at (1, 1, 2), so the camera goes to (1, 7.5, -2).
  void ViewAll() {
    Vector3 middle{}, facing{};
    int n = 0;
    for (IDeviceWrapper* w : placement->AllPlacedDevices()) {
      middle += w->GetSceneNode()->position();
      facing += w->GetSceneNode()->forward();
      ++n;
    }
    // With nothing placed the camera stays where it is, and the division below never sees a zero.
    if (n == 0) return;
    middle /= static_cast<float>(n);
    facing = engine::Normalized(engine::ProjectOnPlane(facing, engine::vec::Up));
    LookAt(middle, middle - facing * 4.0f + Vector3{0, 6.5f, 0});
  }
  // Buttons are laid out in the order of the calls, each 2 wide with a gap of 1: the first spans x
  // 2 to 4, the second 5 to 7. They are fully transparent and have no text, so they stay out of
  // the screenshots.
  void Control(SceneNode* parent, const std::string& name, std::function<void()> action) {
    auto* b = parent->scene().CreateNode(name, parent)->AddComponent<engine::Button>();
    b->color = {0, 0, 0, 0};
    b->text = "";
    const float x = 2.0f + static_cast<float>(controls_++) * 3.0f;
    b->anchorMin = b->anchorMax = {0, 1};
    b->offsetMin = {x, -3};
    b->offsetMax = {x + 2, -1};
    b->onClick.AddListener(std::move(action));
  }

 private:
  int controls_ = 0;
};

}  // namespace

// The preset is parsed before anything else, so an unknown one returns false with the scene, the
// points and the stored data unchanged.
bool BuildPlacementPreview(engine::Scene& scene, const PreviewOptions& o) {
  sim::HomePreset preset;
  if (!sim::HomeGenerator::ParsePreset(o.preset, preset)) return false;
  const auto home = sim::HomeGenerator::Generate(preset, o.seed);
  PointsManager& points = PointsManager::Instance();
  // FillFromHome adds to what is already there, so points left from before would mix with the new
  // home.
  points.RemoveAllPoints();
  SyntheticFloor::FillFromHome(points, *home);

  // The floor record the placements go to, and demo devices to place.
  const std::string dataPath = engine::Application::PersistentDataPath().string();
  FloorData floor;
  floor.FloorName = "Preview floor";
  // The record is saved before its guid is made current, so the current floor already exists in
  // storage when the placement parts are built.
  HomeFileManager::SaveFloorData(dataPath, floor);
  CurrentFloor::Set(*floor.UniqueGuid);
  engine::Preferences::Get().SetInt("DemoMode", 1);

  SceneNode* camNode = scene.CreateNode("AR Camera");
  auto* cam = camNode->AddComponent<engine::Camera>();
  cam->backgroundColor = look::Background;
  // Has to follow FillFromHome, because Build takes its copy of the points right here.
  scene.CreateNode("Cloud")->AddComponent<CloudView>()->Build();

  SceneNode* viewNode = scene.CreateNode("CameraManager");
  // The node stays inactive while its components are added and linked, so both camera pointers are
  // set by the time it is activated.
  viewNode->SetActive(false);
  auto* view = viewNode->AddComponent<CameraManager>();
  view->arCamera = cam;
  auto* touches = viewNode->AddComponent<TouchRouter>();
  touches->camera = view;
  viewNode->SetActive(true);
  view->SetCameraMode(CameraManager::Camera3DMode::UserControlled);

  SceneNode* canvas = scene.CreateNode("Canvas");
  canvas->AddComponent<engine::Canvas>();
  PlacementComponents parts = BuildPlacement(scene, canvas);
  ConnectViewCamera(parts, view);
  // These two can only be filled in now, since BuildPlacement creates the objects they point to.
  touches->placement = parts.placeDevicesManager;
  touches->widgets = parts.devicesManager;

  auto* director = scene.CreateNode("PreviewDirector")->AddComponent<PreviewDirector>();
  director->camera = cam;
  director->placement = parts.placeDevicesManager;
  director->placePage = parts.placeDevicePage;
  const sim::HomeRoom& room = home->rooms.front();
  const Vector3 c = room.center();
  SceneNode* controls = scene.CreateNode("PreviewControls", canvas);
  PlaceDevicesManager* pm = parts.placeDevicesManager;
  SceneNode* page = parts.placeDevicePage;
  // The captures are copies of the pointers, because the locals of this function are gone when a
  // button is clicked.
  director->Control(controls, "OpenPlacement", [pm, page] {
    page->SetActive(true);
    pm->OnNavigatedTo();
  });
  director->Control(controls, "ClosePlacement", [page] { page->SetActive(false); });
  SceneNode* removal = parts.removeDevicePage;
  director->Control(controls, "OpenRemoval", [pm, removal] {
    removal->SetActive(true);
    pm->EnableRemovalMode();
  });
  // The light on the floor 2 m ahead, the shade on the nearer wall across the room, both in the
  // first room, seen from its middle.
  const Vector3 half = (room.max - room.min) * 0.5f;
  // A room 6 m along x and 4 m along z has half extents of 3 and 2, giving a shade yaw of 0 and a
  // light yaw of 90. A square room takes 90 and 180.
  const float shadeYaw = half.z < half.x ? 0.0f : 90.0f;
  const float lightYaw = shadeYaw + 90.0f;
  director->Control(controls, "AimLight", [director, c, lightYaw] {
    // With the floor at y = 0, looking 34 degrees down from 1.4 m meets it at 1.4 / tan 34, about
    // 2.1 m ahead.
    director->Pose({c.x, 1.4f, c.z}, {34, lightYaw, 0});
  });
  director->Control(controls, "AimShade", [director, c, shadeYaw] {
    director->Pose({c.x, 1.3f, c.z}, {-4, shadeYaw, 0});
  });
  // From behind the placed widgets (they face the way the camera looked when placing them),
  // from above the walls (the scan has no ceiling), looking at their middle.
  director->Control(controls, "ViewAll", [director] { director->ViewAll(); });
  // The label must match exactly, and the button does nothing until such a widget has been placed.
  // An empty part aims at the widget's own node, a name at that child.
  director->Control(controls, "FrameLight",
                    [director] { director->Frame("DEMO Kitchen Light", "", 1.8f); });
  director->Control(controls, "FrameShadeTrack",
                    [director] { director->Frame("DEMO Shade", "Scroll", 2.0f); });
  return true;
}

namespace {

// Sets each widget to its on or off look once its device has answered the first time.
class GalleryStates : public engine::Component {
 public:
  struct Entry {
    DeviceWrapper* widget;
    bool on;
  };
  std::vector<Entry> entries;
  void Update() override {
    // Waits for 1.5 s on the engine clock, then runs a single time, as repeated clicks would
    // change the states again.
    if (done_ || engine::Time::time() < 1.5) return;
    done_ = true;
    for (const Entry& e : entries) {
      if (e.widget == nullptr) continue;
      // A dimmer gets its level first and is then clicked in both cases, unlike the switches
      // below.
      if (auto* d = dynamic_cast<DimmerHandler*>(e.widget)) {
        d->SetDimLevel(e.on ? 70 : 0);
        d->HandleClick();
      } else if (e.widget->IsSwitchOn() != e.on) {
        // Clicked only when the state differs from the wanted one, so a switch that is already
        // right is left alone.
        e.widget->HandleClick();
      }
    }
  }

 private:
  bool done_ = false;
};

}  // namespace

void BuildWidgetGallery(engine::Scene& scene, const PreviewOptions& o) {
  PointsManager::Instance().RemoveAllPoints();
  SceneNode* camNode = scene.CreateNode("Camera");
  auto* cam = camNode->AddComponent<engine::Camera>();
  cam->backgroundColor = look::Background;
  camNode->SetPosition({0, 0, -o.galleryDistance});

  struct Kind {
    engine::Template t;
    int style;
    std::string name;
    Capability caps;
  };
  // galleryStyle indexes this list, so the switch styles have to stay ahead of the dimmer styles.
  // If there were 3 switch styles, index 3 would be the first dimmer, with style 0.
  std::vector<Kind> kinds;
  const Capability light = Capability::Switch | Capability::SwitchLevel;
  for (size_t i = 0; i < WidgetTemplates::SwitchStyleNames().size(); ++i)
    kinds.push_back({WidgetTemplates::SwitchTemplate(), static_cast<int>(i),
                     WidgetTemplates::SwitchStyleNames()[i], Capability::Switch});
  const auto& dimmers = WidgetTemplates::DimmerStyleNames();
  // The last dimmer style is the one that also gets the window shade capability.
  for (size_t i = 0; i < dimmers.size(); ++i)
    kinds.push_back({WidgetTemplates::DimmerTemplate(), static_cast<int>(i), dimmers[i],
                     i + 1 == dimmers.size() ? light | Capability::WindowShade : light});

  // The placement parts draw each widget's name on its plate, as in the app.
  SceneNode* canvas = scene.CreateNode("Canvas");
  canvas->AddComponent<engine::Canvas>();
  PlaceDevicesManager* pm = BuildPlacement(scene, canvas).placeDevicesManager;

  auto* states = scene.CreateNode("GalleryStates")->AddComponent<GalleryStates>();
  // The widget is initialized with its device before the manager adopts it, and is then queued for
  // GalleryStates, which sets its look later.
  auto place = [&](const Kind& k, bool on, Vector3 at) {
    SceneNode* n = scene.Instantiate(k.t, nullptr, k.name);
    n->SetPosition(at);
    auto* w = n->GetComponent<DeviceWrapper>();
    w->Initialize(std::make_shared<DemoDevice>(k.name, k.name, "main", k.caps), nullptr, k.style);
    pm->AdoptPlacedWidget(w);
    states->entries.push_back({w, on});
  };
  // Any index outside the list, -1 included, falls through to the full gallery.
  if (o.galleryStyle >= 0 && o.galleryStyle < static_cast<int>(kinds.size())) {
    // A dimmer's track stands to the right of its body: centre the pair.
    const bool dimmer =
        static_cast<size_t>(o.galleryStyle) >= WidgetTemplates::SwitchStyleNames().size();
    Kind k = kinds[static_cast<size_t>(o.galleryStyle)];
    if (!o.galleryName.empty()) k.name = o.galleryName;
    place(k, o.galleryOn,
          {dimmer ? -0.13f : 0.0f, -0.05f, 0});
    return;
  }
  const float spacing = 2.6f;
  for (size_t i = 0; i < kinds.size(); ++i) {
    // Centres the columns on x = 0: five kinds would stand at -5.2, -2.6, 0, 2.6 and 5.2. The
    // index becomes a float before the subtraction, since an unsigned difference could not go
    // negative.
    const float x = (static_cast<float>(i) - static_cast<float>(kinds.size() - 1) * 0.5f) * spacing;
    place(kinds[i], true, {x, 1.6f, 0});
    place(kinds[i], false, {x, -1.6f, 0});
  }
}

}  // namespace havrelo

#include "placement/WidgetTemplates.h"

#include <cmath>
#include <initializer_list>
#include <memory>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/Physics.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/SceneNode.h"
#include "placement/DevicesManager.h"
#include "placement/DimmerHandler.h"
#include "placement/SwitchHandler.h"

namespace havrelo {

using engine::Color;
using engine::Material;
using engine::Mesh;
using engine::SceneNode;
using engine::TextMesh;
using engine::Vector3;

namespace {

// The app's palette (UI.md): on amber, off slate, primary teal, danger red, dark surfaces.
namespace look {
const Material OnBody{"WidgetOn", 1.0f, {0.949f, 0.694f, 0.204f, 1.0f}};
const Material OnGlow{"WidgetGlow", 1.0f, {1.0f, 0.80f, 0.40f, 0.30f}};
const Material OffBody{"WidgetOff", 1.0f, {0.420f, 0.447f, 0.502f, 1.0f}};
const Material Fixture{"WidgetFixture", 1.0f, {0.627f, 0.655f, 0.706f, 1.0f}};
const Material DarkFixture{"WidgetDarkFixture", 1.0f, {0.149f, 0.173f, 0.220f, 1.0f}};
const Material Track{"WidgetTrack", 1.0f, {0.137f, 0.580f, 0.498f, 1.0f}};
const Material Knob{"WidgetKnob", 1.0f, {0.169f, 0.702f, 0.627f, 1.0f}};
const Material Select{"WidgetSelect", 1.0f, {0.169f, 0.702f, 0.627f, 0.55f}};
const Material Danger{"WidgetDanger", 1.0f, {0.898f, 0.282f, 0.302f, 1.0f}};
const Material Plate{"WidgetPlate", 1.0f, {0.118f, 0.137f, 0.176f, 0.85f}};
const Material Glass{"WidgetGlass", 1.0f, {0.55f, 0.78f, 0.95f, 1.0f}};
const Material Backdrop{"StyleBackdrop", 1.0f, {0.071f, 0.082f, 0.110f, 0.80f}};
constexpr Color Text{0.949f, 0.957f, 0.969f, 1.0f};
constexpr Color TextMuted{0.627f, 0.655f, 0.706f, 1.0f};
}  // namespace look

// Authored sizes are scaled by this: a body about 0.25 m across, which at 1 m (scale 1.5) fills
// most of a phone's width; far away the content grows (DeviceWrapper) to stay readable.
constexpr float kContentScale = 0.5f;

const std::shared_ptr<Mesh>& BoxMesh() {
  static const auto m = Mesh::Box();
  return m;
}
const std::shared_ptr<Mesh>& SphereMesh() {
  static const auto m = Mesh::Sphere();
  return m;
}
const std::shared_ptr<Mesh>& CylinderMesh() {
  static const auto m = Mesh::Cylinder();
  return m;
}
const std::shared_ptr<Mesh>& PlaneMesh() {
  static const auto m = Mesh::Plane();
  return m;
}

SceneNode* Node(SceneNode* parent, const std::string& name, Vector3 pos = {}, Vector3 euler = {}) {
  SceneNode* n = parent->scene().CreateNode(name, parent);
  n->SetLocalPosition(pos);
  if (euler != Vector3{}) n->SetLocalRotation(engine::Euler(euler));
  return n;
}

SceneNode* Part(SceneNode* parent, const std::string& name, const std::shared_ptr<Mesh>& mesh,
                const Material& material, Vector3 pos, Vector3 scale, Vector3 euler = {}) {
  SceneNode* n = Node(parent, name, pos, euler);
  n->SetLocalScale(scale);
  auto* r = n->AddComponent<engine::MeshRenderer>();
  r->SetMesh(mesh);
  r->SetMaterial(&material);
  return n;
}

// Cylinder of a diameter and a height (the unit cylinder is 2 high).
SceneNode* Cyl(SceneNode* parent, const std::string& name, const Material& m, Vector3 pos,
               float diameter, float height, Vector3 euler = {}) {
  return Part(parent, name, CylinderMesh(), m, pos, {diameter, height * 0.5f, diameter}, euler);
}

TextMesh* Text(SceneNode* parent, const std::string& name, const std::string& text, float size,
               Color color, Vector3 pos) {
  SceneNode* n = Node(parent, name, pos);
  auto* t = n->AddComponent<TextMesh>();
  t->SetText(text);
  t->characterSize = size;
  t->color = color;
  return t;
}

void TouchCollider(SceneNode* n, Vector3 center, Vector3 size) {
  n->SetLayer(engine::layers::TouchOnly);
  n->AddComponent<engine::BoxCollider>(center, size);
}

// One style: its fixed parts go under the style node, the on and off looks under two children.
struct Style {
  SceneNode* node;
  SceneNode* on;
  SceneNode* off;
};

Style NewStyle(SceneNode* styles, int index) {
  SceneNode* n = Node(styles, "Style" + std::to_string(index));
  SceneNode* on = Node(n, "On");
  on->SetActive(false);  // off until the device says otherwise, as the state texts say
  return {n, on, Node(n, "Off")};
}

// A glow shell around a lit body.
void Glow(SceneNode* on, Vector3 pos, Vector3 size) {
  Part(on, "Glow", SphereMesh(), look::OnGlow, pos, size);
}

// ---- switch styles: bulb, ceiling lamp, wall socket ----

void BulbStyle(const Style& s) {
  Cyl(s.node, "Screw", look::Fixture, {0, -0.20f, 0}, 0.14f, 0.12f);
  Cyl(s.node, "Neck", look::DarkFixture, {0, -0.13f, 0}, 0.17f, 0.04f);
  Part(s.on, "Glass", SphereMesh(), look::OnBody, {0, 0.04f, 0}, {0.34f, 0.36f, 0.34f});
  Glow(s.on, {0, 0.04f, 0}, {0.52f, 0.54f, 0.52f});
  Part(s.off, "Glass", SphereMesh(), look::OffBody, {0, 0.04f, 0}, {0.34f, 0.36f, 0.34f});
}

void CeilingLampStyle(const Style& s) {
  Cyl(s.node, "Canopy", look::DarkFixture, {0, 0.17f, 0}, 0.46f, 0.06f);
  Cyl(s.node, "Rim", look::Fixture, {0, 0.13f, 0}, 0.48f, 0.02f);
  Part(s.on, "Dome", SphereMesh(), look::OnBody, {0, 0.06f, 0}, {0.44f, 0.26f, 0.44f});
  Glow(s.on, {0, 0.0f, 0}, {0.64f, 0.40f, 0.64f});
  Part(s.off, "Dome", SphereMesh(), look::OffBody, {0, 0.06f, 0}, {0.44f, 0.26f, 0.44f});
}

void SocketStyle(const Style& s) {
  Part(s.node, "Plate", BoxMesh(), look::Fixture, {0, 0, 0.03f}, {0.40f, 0.40f, 0.05f});
  const Vector3 faceEuler{90, 0, 0};
  Cyl(s.on, "Face", look::OnBody, {0, 0, -0.01f}, 0.30f, 0.04f, faceEuler);
  Glow(s.on, {0, 0, -0.02f}, {0.50f, 0.50f, 0.12f});
  Cyl(s.off, "Face", look::OffBody, {0, 0, -0.01f}, 0.30f, 0.04f, faceEuler);
  Cyl(s.node, "HoleLeft", look::DarkFixture, {-0.06f, 0, -0.035f}, 0.05f, 0.01f, faceEuler);
  Cyl(s.node, "HoleRight", look::DarkFixture, {0.06f, 0, -0.035f}, 0.05f, 0.01f, faceEuler);
}

// ---- dimmer styles: table lamp, spot, pendant, window shade ----

void TableLampStyle(const Style& s) {
  Cyl(s.node, "Foot", look::DarkFixture, {0, -0.22f, 0}, 0.26f, 0.03f);
  Cyl(s.node, "Stem", look::Fixture, {0, -0.10f, 0}, 0.03f, 0.22f);
  Cyl(s.on, "Shade", look::OnBody, {0, 0.08f, 0}, 0.36f, 0.20f);
  Glow(s.on, {0, 0.06f, 0}, {0.56f, 0.44f, 0.56f});
  Cyl(s.off, "Shade", look::OffBody, {0, 0.08f, 0}, 0.36f, 0.20f);
}

void SpotStyle(const Style& s) {
  Part(s.node, "Mount", BoxMesh(), look::DarkFixture, {0, 0.20f, 0.02f}, {0.22f, 0.04f, 0.12f});
  Cyl(s.node, "Arm", look::Fixture, {0, 0.13f, 0.02f}, 0.03f, 0.12f);
  const Vector3 tilt{-35, 0, 0};
  Cyl(s.on, "Head", look::OnBody, {0, 0.0f, 0}, 0.24f, 0.26f, tilt);
  Glow(s.on, {0, -0.06f, -0.06f}, {0.42f, 0.42f, 0.42f});
  Cyl(s.off, "Head", look::OffBody, {0, 0.0f, 0}, 0.24f, 0.26f, tilt);
  Cyl(s.node, "Lens", look::Fixture, {0, -0.11f, -0.08f}, 0.19f, 0.02f, tilt);
}

void PendantStyle(const Style& s) {
  Cyl(s.node, "Cord", look::DarkFixture, {0, 0.16f, 0}, 0.02f, 0.18f);
  Cyl(s.node, "Cap", look::Fixture, {0, 0.07f, 0}, 0.10f, 0.04f);
  Part(s.on, "Dome", SphereMesh(), look::OnBody, {0, -0.04f, 0}, {0.40f, 0.22f, 0.40f});
  Glow(s.on, {0, -0.08f, 0}, {0.58f, 0.38f, 0.58f});
  Part(s.off, "Dome", SphereMesh(), look::OffBody, {0, -0.04f, 0}, {0.40f, 0.22f, 0.40f});
}

void WindowShadeStyle(const Style& s) {
  const float w = 0.46f, h = 0.50f;
  Part(s.node, "FrameTop", BoxMesh(), look::DarkFixture, {0, h * 0.5f, 0},
       {w + 0.04f, 0.05f, 0.06f});
  Part(s.node, "FrameBottom", BoxMesh(), look::DarkFixture, {0, -h * 0.5f, 0},
       {w + 0.04f, 0.03f, 0.06f});
  Part(s.node, "FrameLeft", BoxMesh(), look::DarkFixture, {-w * 0.5f, 0, 0}, {0.03f, h, 0.06f});
  Part(s.node, "FrameRight", BoxMesh(), look::DarkFixture, {w * 0.5f, 0, 0}, {0.03f, h, 0.06f});
  Part(s.node, "Pane", BoxMesh(), look::Glass, {0, 0, 0.02f}, {w, h, 0.01f});
  // Open: the blind rolled up, light coming in; closed: slats down over the pane.
  Part(s.on, "Roll", CylinderMesh(), look::OnBody, {0, h * 0.5f - 0.05f, -0.01f},
       {0.08f, w * 0.5f, 0.08f}, {0, 0, 90});
  Glow(s.on, {0, 0, 0.0f}, {w * 1.2f, h * 1.1f, 0.06f});
  for (int i = 0; i < 6; ++i)
    Part(s.off, "Slat" + std::to_string(i), BoxMesh(), look::OffBody,
         {0, h * 0.5f - 0.06f - static_cast<float>(i) * 0.075f, -0.01f},
         {w - 0.02f, 0.065f, 0.015f});
}

// ---- shared parts ----

// The name label with its plate; `extraLines` lines of state under the name share the plate.
// The texts and the plate hold the label's content and place; WidgetLabels draws it on screen,
// over the cloud, so their own renderers stay off.
TextMesh* NameLabel(SceneNode* root, int extraLines) {
  const float top = 0.40f;
  TextMesh* name = Text(root, "DeviceName", "", 0.075f, look::Text, {0, top, 0});
  name->SetEnabled(false);
  const float plateH = 0.105f + 0.07f * static_cast<float>(extraLines);
  Part(&name->node(), "LabelPlate", BoxMesh(), look::Plate,
       {0, -0.035f * static_cast<float>(extraLines), 0.02f}, {0.6f, plateH, 0.01f})
      ->GetComponent<engine::MeshRenderer>()
      ->SetEnabled(false);
  return name;
}

// A danger mark at the end of the name label, so it faces the viewer and reads as far as the
// name does; DeviceWrapper puts it beside the plate once the name is known.
SceneNode* RemoveBadge(TextMesh* name) {
  SceneNode* badge = Node(&name->node(), "RemoveBadge", {0.4f, -0.035f, 0.0f});
  Part(badge, "Mark", BoxMesh(), look::Danger, {0, 0, 0.015f}, {0.15f, 0.15f, 0.01f})
      ->GetComponent<engine::MeshRenderer>()
      ->SetEnabled(false);  // the plate on screen carries the mark
  Text(badge, "Cross", "\xC3\x97", 0.13f, look::Text, {0, 0.0f, 0})->SetEnabled(false);
  return badge;
}

// The look of a widget being placed: a ring on the floor under it and a thin line down to the
// ring, hidden until the widget is placed; DeviceWrapper sizes them in the world.
void PlacingMarker(SceneNode& root, DeviceWrapper& h) {
  SceneNode* marker = Node(&root, "PlacingMarker");
  SceneNode* ring = Node(marker, "Ring");
  constexpr int kSegments = 16;
  for (int i = 0; i < kSegments; ++i) {
    const float a = static_cast<float>(i) * 360.0f / kSegments;
    const float r = 0.25f;
    const Vector3 at{r * std::sin(a * engine::kDeg2Rad), 0, r * std::cos(a * engine::kDeg2Rad)};
    Part(ring, "Segment" + std::to_string(i), BoxMesh(), look::Select, at, {0.09f, 0.01f, 0.03f},
         {0, a + 90.0f, 0});
  }
  SceneNode* stem = Part(marker, "Stem", CylinderMesh(), look::Select, {}, {0.015f, 0.5f, 0.015f});
  marker->SetActive(false);
  h.placingMarker = marker;
  h.placingRing = ring;
  h.placingStem = stem;
}

// Everything under one node, so the widget's size is set in one place.
SceneNode* Content(SceneNode& root) {
  SceneNode* c = Node(&root, "Content");
  c->SetLocalScale({kContentScale, kContentScale, kContentScale});
  return c;
}

// What both kinds share: the scaled content, the body's touch box, one style per look in style
// order with its on and off states, and the name label, which is returned.
template <class Handler>
TextMesh* CommonParts(SceneNode& root, Handler& h, Vector3 bodySize,
                      std::initializer_list<void (*)(const Style&)> looks) {
  SceneNode* content = Content(root);
  h.content = content;
  h.contentScale = kContentScale;
  TouchCollider(Node(content, "Body"), {0, 0, 0}, bodySize);
  SceneNode* styles = Node(content, "Styles");
  int index = 0;
  for (void (*build)(const Style&) : looks) {
    const Style s = NewStyle(styles, index++);
    build(s);
    h.visualStates.push_back(s.node);
    h.onStates.push_back(s.on);
    h.offStates.push_back(s.off);
  }
  TextMesh* name = NameLabel(content, 1);
  h.deviceNameTexts.push_back(name);
  PlacingMarker(root, h);
  return name;
}

void BuildSwitch(SceneNode& root) {
  auto* h = root.AddComponent<SwitchHandler>();
  TextMesh* name =
      CommonParts(root, *h, {0.5f, 0.5f, 0.35f}, {BulbStyle, CeilingLampStyle, SocketStyle});
  h->stateTexts.push_back(
      Text(&name->node(), "State", "OFF", 0.055f, look::TextMuted, {0, -0.07f, 0}));
  h->stateTexts.back()->SetEnabled(false);
  h->removeIcons.push_back(RemoveBadge(name));
}

void BuildDimmer(SceneNode& root) {
  auto* h = root.AddComponent<DimmerHandler>();
  TextMesh* name = CommonParts(root, *h, {0.5f, 0.55f, 0.35f},
                               {TableLampStyle, SpotStyle, PendantStyle, WindowShadeStyle});
  SceneNode* content = h->content;
  h->currentPercentages.push_back(
      Text(&name->node(), "Level", "Off", 0.055f, look::TextMuted, {0, -0.07f, 0}));
  h->currentPercentages.back()->SetEnabled(false);

  // The level track beside the body. In the frame's units the track runs from -0.5 (0)
  // to +0.5 (100), where the knobs sit; the collider's own frame runs from -1 to +1.
  SceneNode* frame = Node(content, "TrackFrame", {0.37f, 0.0f, 0.0f});
  frame->SetLocalScale({0.56f, 0.56f, 0.56f});
  Cyl(frame, "Rail", look::Track, {}, 0.07f, 1.0f);
  Cyl(frame, "CapBottom", look::DarkFixture, {0, -0.52f, 0}, 0.12f, 0.04f);
  Cyl(frame, "CapTop", look::DarkFixture, {0, 0.52f, 0}, 0.12f, 0.04f);
  SceneNode* scroll = Node(frame, "Scroll");
  scroll->SetLocalScale({1.0f, 0.5f, 1.0f});
  scroll->SetTag(DevicesManager::DimmerScrollTag);
  TouchCollider(scroll, {0, 0, 0}, {0.45f, 2.0f, 0.4f});
  SceneNode* knob =
      Part(frame, "Knob", SphereMesh(), look::Knob, {0, -0.5f, -0.02f}, {0.22f, 0.22f, 0.22f});
  h->switchSpheres.push_back(knob);
  SceneNode* near = Node(frame, "NearParts");
  h->partsThatHideWhenFarAway.push_back(near);
  h->text0Percentages.push_back(
      Text(near, "Label0", "0%", 0.11f, look::TextMuted, {0.22f, -0.5f, 0}));
  h->text100Percentages.push_back(
      Text(near, "Label100", "100%", 0.11f, look::TextMuted, {0.26f, 0.5f, 0}));

  SceneNode* ring = Node(content, "SelectRing");
  Cyl(ring, "Ring", look::Select, {0, 0, 0.12f}, 0.70f, 0.02f, {90, 0, 0});
  ring->SetActive(false);
  h->selectStates.push_back(ring);
  h->removeIcons.push_back(RemoveBadge(name));
}

}  // namespace

const std::vector<std::string>& WidgetTemplates::SwitchStyleNames() {
  static const std::vector<std::string> names{"Bulb", "Ceiling lamp", "Wall socket"};
  return names;
}

const std::vector<std::string>& WidgetTemplates::DimmerStyleNames() {
  static const std::vector<std::string> names{"Table lamp", "Spot", "Pendant", "Window shade"};
  return names;
}

engine::Template WidgetTemplates::SwitchTemplate() { return BuildSwitch; }
engine::Template WidgetTemplates::DimmerTemplate() { return BuildDimmer; }

engine::Template WidgetTemplates::StyleBackdropTemplate() {
  return [](SceneNode& root) {
    // A plane facing +y; the workflow pitches it up to face the camera. Wide enough to fill the
    // view behind the widget 5 m ahead.
    Part(&root, "Backdrop", PlaneMesh(), look::Backdrop, {}, {7.0f, 1.0f, 7.0f});
  };
}

}  // namespace havrelo

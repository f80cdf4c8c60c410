/*
 * Drives the widget of a placed device: its name, the chosen visual, the removal icons, the status
 * read and the look while being placed. Initialize binds the device, and Update then runs every
 * frame, stopping early while neither the camera nor the widget has moved. Otherwise it turns the
 * names and sets three scales in order, the node's, the content's and the names', each factor
 * allowing for the ones before it. Materials swapped for placing wait in opaqueMaterials_ until
 * they are put back.
 */
#include "placement/DeviceWrapper.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "devices/SmartDevice.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "kit/ViewCamera.h"
#include "placement/DevicesManager.h"
#include "placement/PlaceDevicesManager.h"
#include "scanning/PointsManager.h"

namespace havrelo {

using engine::SceneNode;
using engine::Vector3;

void SetAllActive(const std::vector<SceneNode*>& nodes, bool active) {
  for (SceneNode* n : nodes)
    if (n != nullptr) n->SetActive(active);
}

namespace {

// The label plate behind a name text (a child named "LabelPlate") is sized to the text.
void FitLabelPlate(engine::TextMesh& text) {
  SceneNode* plate = text.node().FindInChildren("LabelPlate");
  if (plate == nullptr) return;
  // DejaVu Sans averages a little over half the line height per character.
  const float chars = static_cast<float>(std::max<size_t>(text.text().size(), 3));
  // Names under three characters get a plate for three. Ten characters at size 1 give 5.6 + 0.8 =
  // 6.4.
  const float width = chars * 0.56f * text.characterSize + text.characterSize * 0.8f;
  const Vector3 s = plate->localScale();
  plate->SetLocalScale({width, s.y, s.z});
  if (SceneNode* badge = text.node().FindInChildren("RemoveBadge")) {
    Vector3 p = badge->localPosition();
    // The badge moves out with the plate: half the width plus one character size, so 4.2 for a
    // width of 6.4 at size 1.
    p.x = width * 0.5f + text.characterSize;
    badge->SetLocalPosition(p);
  }
}

}  // namespace

void DeviceWrapper::Initialize(std::shared_ptr<SmartDevice> device, RemoveClickHandler onRemove,
                               int deviceIconStyle) {
  chosedVisualState = deviceIconStyle;
  smartDevice = std::move(device);
  onRemoveClickHandler = std::move(onRemove);
  nameTextBase.clear();
  for (engine::TextMesh* t : deviceNameTexts) {
    // Update offsets grown names from these positions. A null text also gets an entry, which keeps
    // the indices of both lists in step.
    nameTextBase.push_back(t != nullptr ? t->node().localPosition() : Vector3{});
    if (t == nullptr) continue;
    t->SetText(smartDevice != nullptr ? smartDevice->Label() : std::string());
    FitLabelPlate(*t);
  }
  SetAllActive(removeIcons, isInRemovalMode);
  HideVisuals();
  ReadStatus();
}

void DeviceWrapper::RefreshState() {
  // Only one status read runs at a time; a refresh during a running read is dropped, not queued.
  // Zero means that none was started.
  if (statusRead != 0 && node().scene().tasks().IsRunning(statusRead)) return;
  ReadStatus();
}

void DeviceWrapper::StartStatusRead(engine::Task read) { statusRead = StartTask(std::move(read)); }

void DeviceWrapper::HideVisuals() { SetAllActive(visualStates, false); }

void DeviceWrapper::ShowVisuals() {
  HideVisuals();
  if (visualStates.empty()) return;
  // A style outside the list falls back to the first visual: with three visuals, both -1 and 5
  // show number 0. The sign is tested before the cast, which would turn -1 into a huge index.
  const size_t i =
      chosedVisualState >= 0 && static_cast<size_t>(chosedVisualState) < visualStates.size()
          ? static_cast<size_t>(chosedVisualState)
          : 0;
  if (visualStates[i] != nullptr) visualStates[i]->SetActive(true);
}

void DeviceWrapper::SetStyle(int visualStyle) {
  chosedVisualState = visualStyle;
  ShowVisuals();
}

void DeviceWrapper::SetStyleChooseMode(bool styleChooseMode) {
  if (styleChooseMode)
    HideVisuals();
  else
    ShowVisuals();
}

void DeviceWrapper::SetRemovalMode(bool isEnabled) {
  // The flag is kept because Initialize applies it to the icons again.
  isInRemovalMode = isEnabled;
  SetAllActive(removeIcons, isEnabled);
}

// Two straight lines that meet at the middle distance: 1.5 at kScaleNear, 1 at kScaleMiddle and
// 0.5 at kScaleFar, clamped to the limits at the end. An unknown (NaN) distance gives 1.
float DeviceWrapper::ScaleForDistance(float d) {
  float s;
  if (std::isnan(d))
    s = 1.0f;
  else if (d > kScaleFar)
    s = kMinScale;
  else if (d >= kScaleMiddle)
    s = 1.0f + 0.5f * (d - kScaleMiddle) / -(kScaleFar - kScaleMiddle);
  else
    s = 1.0f + 0.5f * ((d - kScaleNear) / -(kScaleMiddle - kScaleNear) + 1.0f);
  return std::clamp(s, kMinScale, kMaxScale);
}

// Dividing by s cancels the node's own shrinking. At twice the legible distance with s = 0.5 the
// growth is 4, a net size of 2, so the content looks the same size from there on out.
float DeviceWrapper::ContentGrowth(float d, float s) {
  if (std::isnan(d)) return 1.0f;
  return std::max(1.0f, d / (kContentLegibleDistance * s));
}

// Also divides by the content's growth, so that is not counted twice. At three times the label
// distance, with s = 0.5 and content growth 4, the result is 1.5 and the net size 3.
float DeviceWrapper::LabelGrowth(float d, float s, float contentGrowth) {
  if (std::isnan(d)) return 1.0f;
  return std::max(1.0f, d / (kLabelLegibleDistance * s * contentGrowth));
}

engine::Camera* DeviceWrapper::CurrentCamera() const { return CameraOf(viewCamera); }

// Every text gets the camera's own forward direction, not the line from the camera to the text, so
// all names stand parallel to the view.
void DeviceWrapper::FaceCamera(const std::vector<engine::TextMesh*>& texts, const Vector3& fwd) {
  if (texts.empty()) return;
  const engine::Quaternion q = engine::LookRotation(fwd, engine::vec::Up);
  for (engine::TextMesh* t : texts)
    if (t != nullptr) t->node().SetRotation(q);
}

namespace {

// The see-through twin of a material, made once and kept.
const engine::Material* Translucent(const engine::Material* m) {
  // Shared by all widgets and keyed by the material's address. A twin is a copy taken at first
  // use, so later changes to the original do not reach it.
  static std::unordered_map<const engine::Material*, std::unique_ptr<engine::Material>> twins;
  if (m == nullptr) return nullptr;
  auto& twin = twins[m];
  if (!twin) {
    twin = std::make_unique<engine::Material>(*m);
    twin->name += "Placing";
    // Caps the opacity: 1.0 becomes 0.45, while a material already at 0.2 stays there.
    twin->color.a = std::min(m->color.a, 0.45f);
  }
  return twin.get();
}

void CollectRenderers(SceneNode& n, std::vector<engine::MeshRenderer*>& out) {
  if (auto* r = n.GetComponent<engine::MeshRenderer>()) out.push_back(r);
  for (const auto& c : n.children()) CollectRenderers(*c, out);
}

}  // namespace

// Call this only when the state changes, as Update does: a second call with true would record the
// translucent twins as the originals. The recorded renderers must still exist when the look is
// switched off.
void DeviceWrapper::SetPlacingLook(bool on) {
  placingLook_ = on;
  if (placingMarker != nullptr) placingMarker->SetActive(on);
  if (on) {
    std::vector<engine::MeshRenderer*> renderers;
    if (content != nullptr) CollectRenderers(*content, renderers);
    opaqueMaterials_.clear();
    for (engine::MeshRenderer* r : renderers) {
      opaqueMaterials_.emplace_back(r, r->material());
      r->SetMaterial(Translucent(r->material()));
    }
  } else {
    for (auto& [r, m] : opaqueMaterials_) r->SetMaterial(m);
    opaqueMaterials_.clear();
  }
}

void DeviceWrapper::UpdatePlacingMarker() {
  if (placingRing == nullptr || placingStem == nullptr) return;
  const Vector3 p = node().position();
  const float floor = PointsManager::Instance().LowestPositionedPoint().y;
  // A widget below the lowest positioned point counts as height 0, which hides the stem.
  const float height = std::max(0.0f, p.y - floor);
  // The marks keep their size in the world whatever the widget's scale, growing far away as the
  // content does so they stay visible.
  const float s = std::max(1e-3f, node().lossyScale().x);
  const float g = std::isnan(lastCameraDistance)
                      ? 1.0f
                      : std::max(1.0f, lastCameraDistance / kContentLegibleDistance);
  // Lifted by 0.01 to keep the ring from coinciding with the floor surface.
  placingRing->SetPosition({p.x, std::min(floor, p.y) + 0.01f, p.z});
  placingRing->SetRotation(engine::quat::Identity);
  // Dividing by the widget's scale cancels what the ring inherits from it; s has a lower bound so
  // this cannot divide by zero.
  placingRing->SetLocalScale(Vector3{g, 1.0f, g} / s);
  placingStem->SetActive(height > 0.05f);
  // The stem is centred halfway up: with the floor at 0 and the widget at 1.2, both its centre and
  // its unscaled y size are 0.6.
  placingStem->SetPosition({p.x, floor + height * 0.5f, p.z});
  placingStem->SetRotation(engine::quat::Identity);
  placingStem->SetLocalScale(Vector3{0.015f * g, height * 0.5f, 0.015f * g} / s);
}

void DeviceWrapper::Update() {
  const PlaceDevicesManager* place = PlaceDevicesManager::Find();
  // The cast compares both pointers as the same interface type; only identity matters.
  const bool placing = place != nullptr &&
                       place->CurrentlyPlacedDevice() == static_cast<const IDeviceWrapper*>(this);
  if (placing != placingLook_) SetPlacingLook(placing);
  // Done before the early returns below, so the marker keeps up even when the camera is still or
  // absent. It uses the camera distance stored by an earlier pass.
  if (placingLook_) UpdatePlacingMarker();
  engine::Camera* cam = CurrentCamera();
  if (cam == nullptr) return;
  const SceneNode& camNode = cam->node();
  const Vector3 camPos = camNode.position();
  const engine::Quaternion camRot = camNode.rotation();
  viewChanged = !(camPos == lastCameraPosition && camRot == lastCameraRotation &&
                  node().transformVersion() == lastTransformVersion);
  if (!viewChanged) return;
  lastCameraPosition = camPos;
  lastCameraRotation = camRot;
  const Vector3 fwd = camNode.forward();
  FaceCamera(deviceNameTexts, fwd);
  const float d = engine::Distance(node().position(), camNode.position());
  lastCameraDistance = d;
  const float s = ScaleForDistance(d);
  if (node().localScale() != Vector3{s, s, s}) node().SetLocalScale({s, s, s});
  const float kc = ContentGrowth(d, s);
  if (content != nullptr) {
    const float cs = contentScale * kc;
    // The three axes are always set alike here, so comparing x is enough.
    if (content->localScale().x != cs) content->SetLocalScale({cs, cs, cs});
  }
  const float kl = LabelGrowth(d, s, kc);
  for (size_t i = 0; i < deviceNameTexts.size(); ++i) {
    engine::TextMesh* t = deviceNameTexts[i];
    if (t == nullptr || t->node().localScale().x == kl) continue;
    t->node().SetLocalScale({kl, kl, kl});
    // The plate hangs about one and a half lines below the name's origin.
    const Vector3 base = i < nameTextBase.size() ? nameTextBase[i] : t->node().localPosition();
    // Counted from the stored base, not the current position, so repeated updates do not add up. A
    // growth of 2 at character size 0.1 lifts the name by 0.15, making room for the enlarged
    // plate.
    t->node().SetLocalPosition(base + Vector3{0, (kl - 1.0f) * 1.5f * t->characterSize, 0});
  }
  // Read after the scaling above, so the widget's own changes do not count as movement in the next
  // frame.
  lastTransformVersion = node().transformVersion();
}

}  // namespace havrelo

namespace havrelo {

// Removes the manager's handler for this widget, which is registered under its address, before
// that address becomes invalid.
void DeviceWrapper::OnDestroy() {
  // At the scene's end the manager may have gone first: then there is nothing to forget.
  if (DevicesManager::Instance != nullptr) DevicesManager::Instance->ForgetClickHandler(this);
}

}  // namespace havrelo

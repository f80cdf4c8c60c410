#include "placement/DeviceWrapper.h"

#include <algorithm>
#include <cmath>

#include "devices/SmartDevice.h"
#include "engine/render/Camera.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/SceneNode.h"
#include "placement/DevicesManager.h"
#include "ui/CameraManager.h"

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
  const float width = chars * 0.56f * text.characterSize + text.characterSize * 0.8f;
  const Vector3 s = plate->localScale();
  plate->SetLocalScale({width, s.y, s.z});
}

}  // namespace

void DeviceWrapper::Initialize(std::shared_ptr<SmartDevice> device, RemoveClickHandler onRemove,
                               int deviceIconStyle) {
  chosedVisualState = deviceIconStyle;
  smartDevice = std::move(device);
  onRemoveClickHandler = std::move(onRemove);
  for (engine::TextMesh* t : deviceNameTexts) {
    if (t == nullptr) continue;
    t->SetText(smartDevice != nullptr ? smartDevice->Label() : std::string());
    FitLabelPlate(*t);
  }
  SetAllActive(removeIcons, isInRemovalMode);
  HideVisuals();
  ReadStatus();
}

void DeviceWrapper::HideVisuals() { SetAllActive(visualStates, false); }

void DeviceWrapper::ShowVisuals() {
  HideVisuals();
  if (visualStates.empty()) return;
  const size_t i = chosedVisualState >= 0 && static_cast<size_t>(chosedVisualState) <
                                                 visualStates.size()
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
  isInRemovalMode = isEnabled;
  SetAllActive(removeIcons, isEnabled);
}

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

engine::Camera* DeviceWrapper::CurrentCamera() {
  if (CameraManager::Instance != nullptr) return CameraManager::Instance->GetCurrentCamera();
  return engine::Camera::main();
}

void DeviceWrapper::FaceCamera(const std::vector<engine::TextMesh*>& texts, const Vector3& fwd) {
  if (texts.empty()) return;
  const engine::Quaternion q = engine::LookRotation(fwd, engine::vec::Up);
  for (engine::TextMesh* t : texts)
    if (t != nullptr) t->node().SetRotation(q);
}

void DeviceWrapper::Update() {
  engine::Camera* cam = CurrentCamera();
  if (cam == nullptr) return;
  const SceneNode& camNode = cam->node();
  const Vector3 fwd = camNode.forward();
  FaceCamera(deviceNameTexts, fwd);
  const float d = engine::Distance(node().position(), camNode.position());
  lastCameraDistance = d;
  const float s = ScaleForDistance(d);
  node().SetLocalScale({s, s, s});
  // Beyond the legible distance the label grows so that its size on screen stays put.
  const float k = std::isnan(d) ? 1.0f : std::max(1.0f, d / (kLabelLegibleDistance * s));
  for (engine::TextMesh* t : deviceNameTexts)
    if (t != nullptr && t->node().localScale().x != k) t->node().SetLocalScale({k, k, k});
}

}  // namespace havrelo

namespace havrelo {

void DeviceWrapper::OnDestroy() {
  if (DevicesManager::Instance != nullptr) DevicesManager::Instance->ForgetClickHandler(this);
}

}  // namespace havrelo

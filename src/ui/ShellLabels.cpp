/*
 * Small components that write a label, fit an element, move a marker or hide a node. The label
 * texts and the hiding are settled whenever the component is enabled, while the fitting and the
 * marker are checked on each frame. Safe area and portrait column are both expressed as anchors,
 * fractions of the parent's size, and are rewritten only when their inputs give something new.
 */
#include "ui/ShellLabels.h"

#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/gui/GuiSystem.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneNode.h"
#include "kit/PageKit.h"
#include "ui/UtilsManager.h"

namespace havrelo {

void BuildVersionLabels(engine::SceneNode& parent) {
  // Both labels are made empty; the component added to the same node fills in the text when it is
  // enabled.
  engine::Label* build = kit::Text(parent, "BuildLabel", kit::Bottom(40, 20), "", look::Caption,
                                   look::TextSecondary, engine::TextAlign::Center);
  build->node().AddComponent<UIBuildNumber>();
  engine::Label* hash = kit::Text(parent, "HashLabel", kit::Bottom(16, 20), "", look::Caption,
                                  look::TextSecondary, engine::TextAlign::Center);
  hash->node().AddComponent<UIHashValue>();
}

// Goes over the template once, so a {0} inside `value` is copied and not replaced again. "Build:
// v{0}" with "1.2" gives "Build: v1.2".
std::string FormatText(const std::string& text, const std::string& value) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, "{0}") == 0) {
      out += value;
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

void UIBuildNumber::OnEnable() {
  if (auto* label = node().GetComponent<engine::Label>())
    label->text = FormatText(Constants::BuildNumberFormat, engine::Application::Version());
}

std::string UIHashValue::TextFor(const std::string& identifier) {
  return identifier != "n/a" ? FormatText(Constants::HashForDevice, identifier)
                             : std::string(Constants::HashNotSupportedPlatform);
}

void UIHashValue::OnEnable() {
  if (auto* label = node().GetComponent<engine::Label>())
    label->text = TextFor(engine::Application::DeviceUniqueIdentifier());
}

void CanvasSafeArea::Awake() {
  if (canvas == nullptr) canvas = node().GetComponentInParent<engine::Canvas>();
}

void CanvasSafeArea::OnEnable() {
  lastSafeArea = engine::Screen::safeArea();
  ApplySafeArea(lastSafeArea);
}

void CanvasSafeArea::Update() {
  const engine::Rect area = engine::Screen::safeArea();
  // Without a canvas the size is compared with itself, so only a new safe area leads to another
  // fitting.
  const engine::Vector2 size =
      canvas != nullptr ? engine::Vector2(canvas->pixelRect().width, canvas->pixelRect().height)
                        : lastCanvasSize;
  if (area == lastSafeArea && size.x == lastCanvasSize.x && size.y == lastCanvasSize.y) return;
  lastSafeArea = area;
  ApplySafeArea(area);
}

void CanvasSafeArea::ApplySafeArea(const engine::Rect& area) {
  if (SafeAreaRect == nullptr) return;
  // The canvas covers the screen; before its first layout its rectangle is the screen's size.
  float w = 0, h = 0;
  if (canvas != nullptr && canvas->pixelRect().width > 0) {
    w = canvas->pixelRect().width;
    h = canvas->pixelRect().height;
  } else {
    w = static_cast<float>(engine::Application::ScreenWidth());
    h = static_cast<float>(engine::Application::ScreenHeight());
  }
  if (w <= 0 || h <= 0) return;
  // Records the canvas's own size even when the screen's was used above; the first layout then
  // differs from it and Update fits again.
  if (canvas != nullptr) lastCanvasSize = {canvas->pixelRect().width, canvas->pixelRect().height};
  // On a 1080 by 2400 canvas, an area at y 120 with height 2160 gives vertical anchors 0.05 and
  // 0.95.
  SafeAreaRect->anchorMin = {area.x / w, area.y / h};
  SafeAreaRect->anchorMax = {(area.x + area.width) / w, (area.y + area.height) / h};
}

void PortraitColumn::Update() {
  if (element == nullptr) return;
  const engine::SceneNode* parent = element->node().parent();
  const auto* box = parent != nullptr ? parent->GetComponent<engine::UIElement>() : nullptr;
  const engine::Rect r = box != nullptr ? box->screenRect() : engine::Rect{};
  float half = 0.5f;
  // A 1920 by 1080 parent at aspect 0.5625 gets a column 607.5 wide: half is about 0.158, the
  // anchors about 0.342 and 0.658.
  if (r.width > 0 && r.height > 0 && r.width > r.height * aspect)
    half = 0.5f * r.height * aspect / r.width;
  if (element->anchorMin.x == 0.5f - half && element->anchorMax.x == 0.5f + half) return;
  element->anchorMin = {0.5f - half, 0.0f};
  element->anchorMax = {0.5f + half, 1.0f};
}

void UserAvatar::Update() {
  if (arCamera != nullptr) node().SetPosition(arCamera->position());
}

void HideWhenScanningNotSupported::OnEnable() {
  const UtilsManager* utils = UtilsManager::Find();
  // A scene without a UtilsManager counts as unsupported, so the node is hidden then too.
  const bool supported = utils != nullptr && utils->IsMeshSubsystemSupported();
  if (!supported) node().SetActive(false);
}

}  // namespace havrelo

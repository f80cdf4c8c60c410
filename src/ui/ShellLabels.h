#pragma once
// The small components of the shell: the build and device labels, the safe-area fitting of the
// interface, the user marker that follows the AR camera, and hiding what needs scene meshing on a
// device without it. Frame thread only.

#include <string>

#include "engine/gui/UIElement.h"
#include "engine/scene/Component.h"

namespace engine {
class Canvas;
class SceneNode;
}  // namespace engine

namespace havrelo {

struct Constants {
  static constexpr const char* PlaceDevicesListSeparator = "{0} devices";
  static constexpr const char* HashForDevice = "Hash: {0}";
  static constexpr const char* HashNotSupportedPlatform = "Hash: not supported platform";
  static constexpr const char* BuildNumberFormat = "Build: v{0}";
  static constexpr const char* BrandSmartThings = "SmartThings";
  static constexpr const char* BrandPhilipsHue = "Philips Hue";
};

// `text` with every {0} replaced by `value`.
std::string FormatText(const std::string& text, const std::string& value);

// The build number and the device hash, small at the bottom of `parent` ("BuildLabel",
// "HashLabel").
void BuildVersionLabels(engine::SceneNode& parent);

class UIBuildNumber : public engine::Component {
 public:
  void OnEnable() override;
};

class UIHashValue : public engine::Component {
 public:
  void OnEnable() override;
  // The label's text for a platform identifier ("n/a" when the platform has none).
  static std::string TextFor(const std::string& identifier);
};

// Fits an element to the screen's safe area (cut-outs, system bars), again whenever it changes.
class CanvasSafeArea : public engine::Component {
 public:
  engine::UIElement* SafeAreaRect = nullptr;
  engine::Rect lastSafeArea;
  engine::Canvas* canvas = nullptr;
  // The canvas size the anchors were computed against: a resized window changes the screen's
  // safe area a frame before the canvas is laid out again, so both are watched.
  engine::Vector2 lastCanvasSize;

  void Awake() override;
  void OnEnable() override;
  void Update() override;
  void ApplySafeArea(const engine::Rect& area);
};

// Keeps its element a portrait column centred in its parent when the parent is wider than the
// shape of `aspect` (width / height): a phone's page in a wide desktop window.
class PortraitColumn : public engine::Component {
 public:
  engine::UIElement* element = nullptr;
  float aspect = 540.0f / 960.0f;
  void Update() override;
};

class UserAvatar : public engine::Component {
 public:
  engine::SceneNode* arCamera = nullptr;
  void Update() override;
};

class HideWhenScanningNotSupported : public engine::Component {
 public:
  void OnEnable() override;
};

}  // namespace havrelo

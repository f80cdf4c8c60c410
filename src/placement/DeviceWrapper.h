#pragma once
// The 3D control of one placed device: a scene node at the device's place in the cloud that shows
// the device's name and state, reacts to taps, scales with its distance to the view camera and
// turns its texts towards it. The look is scene content (WidgetTemplates); this code reaches it
// only through the lists below and treats every entry of a list alike. Device commands and status
// reads run as tasks on the widget, so they end with it. Frame thread only.

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "placement/IClickHandler.h"
#include "placement/IDeviceWrapper.h"

namespace engine {
class Camera;
struct Material;
class MeshRenderer;
class TextMesh;
}  // namespace engine

namespace havrelo {

class ViewCamera;

class DeviceWrapper : public engine::Component, public IDeviceWrapper, public IClickHandler {
 public:
  using RemoveClickHandler = std::function<void(IDeviceWrapper*)>;

  // The camera the widget faces and scales for; set by whoever makes the widget.
  const ViewCamera* viewCamera = nullptr;

  // Thresholds of the scale curve and the near parts (scene units from the camera).
  static constexpr float kNearLimit = 5.0f;
  static constexpr float kScaleNear = 5.0f;
  static constexpr float kScaleMiddle = 10.0f;
  static constexpr float kScaleFar = 15.0f;
  static constexpr float kMinScale = 0.5f;
  static constexpr float kMaxScale = 1.5f;
  // Far away the widget's content never looks smaller than it does at kContentLegibleDistance
  // at scale 1, and its name labels never smaller than at kLabelLegibleDistance, so a widget
  // stays readable across a floor while the scale curve still sets its size near by.
  static constexpr float kContentLegibleDistance = 5.0f;
  static constexpr float kLabelLegibleDistance = 2.0f;

  // Set by the template.
  std::vector<engine::TextMesh*> deviceNameTexts;
  std::vector<engine::SceneNode*> removeIcons;
  std::vector<engine::SceneNode*> visualStates;
  // The node all content hangs under, and its authored scale (set by the template; optional).
  engine::SceneNode* content = nullptr;
  float contentScale = 1.0f;
  // The marks of a widget being placed, under the root (set by the template; optional): a ring
  // on the floor under the widget and a line down to it.
  engine::SceneNode* placingMarker = nullptr;
  engine::SceneNode* placingRing = nullptr;
  engine::SceneNode* placingStem = nullptr;

  // Whether it shows the look of a widget being placed: translucent, with its marks. On while it
  // is the placement workflow's current widget, off once it is placed.
  bool ShowsPlacingLook() const { return placingLook_; }

  virtual void Initialize(std::shared_ptr<SmartDevice> smartDevice,
                          RemoveClickHandler onRemoveClickHandler, int deviceIconStyle);

  // IDeviceWrapper
  const std::shared_ptr<SmartDevice>& GetSmartDevice() const final { return smartDevice; }
  engine::SceneNode* GetSceneNode() final { return &node(); }
  int GetDeviceIconStyle() const final { return chosedVisualState; }
  void Select() override = 0;
  void Unselect() final { ReadStatus(); }
  void SetRemovalMode(bool isEnabled) override;
  // The periodic re-read; skipped while this widget's previous read is still under way, so a
  // slow or rate-limited service does not collect one more waiting read per widget each round.
  void RefreshState() final;
  void SetPlacementMode(bool placementMode) final { isInPlacementMode = placementMode; }
  void SetStyleChooseMode(bool styleChooseMode) final;
  void SetStyle(int visualStyle) override;
  int GetNumberOfStyles() const override { return static_cast<int>(visualStates.size()); }

  // IClickHandler
  void HandleClick() override = 0;
  void UpdateDimLevel(float) override {}
  void SetDimLevel(int) override {}

  void Update() override;
  void OnDestroy() override;

  // The widget scale at a distance from the camera (1 when the distance is not a number).
  static float ScaleForDistance(float d);

  // The state line its label shows ("ON", "42%", "Closed"); empty when it has none.
  virtual std::string StateText() const { return {}; }

  bool IsSwitchOn() const { return isSwitchOn; }
  bool IsInRemovalMode() const { return isInRemovalMode; }
  bool IsInPlacementMode() const { return isInPlacementMode; }

 protected:
  virtual void ReadStatus() = 0;
  // Starts a status read as one of this widget's tasks, remembered for RefreshState.
  void StartStatusRead(engine::Task read);
  void ShowVisuals();
  void HideVisuals();
  // The view camera's camera; the main camera when there is no view camera.
  engine::Camera* CurrentCamera() const;
  // The growth of the content and of the labels at a distance, for the widget scale s.
  static float ContentGrowth(float d, float s);
  static float LabelGrowth(float d, float s, float contentGrowth);
  static void FaceCamera(const std::vector<engine::TextMesh*>& texts, const engine::Vector3& fwd);
  // Distance to the camera found by the last Update (NaN before the first).
  float lastCameraDistance = std::numeric_limits<float>::quiet_NaN();
  // Where each name label stands at growth 1; labels rise as they grow so they clear the body.
  std::vector<engine::Vector3> nameTextBase;
  // False when neither the camera nor the widget moved since the last Update, which then left
  // everything as it was (so still views stay cached and colliders stay built).
  bool viewChanged = true;

 private:
  engine::Vector3 lastCameraPosition{std::numeric_limits<float>::quiet_NaN()};
  engine::Quaternion lastCameraRotation{};
  uint64_t lastTransformVersion = 0;
  engine::TaskId statusRead = 0;
  void SetPlacingLook(bool on);
  void UpdatePlacingMarker();
  bool placingLook_ = false;
  // The materials the translucent look replaced, to put back.
  std::vector<std::pair<engine::MeshRenderer*, const engine::Material*>> opaqueMaterials_;

 protected:
  std::shared_ptr<SmartDevice> smartDevice;
  RemoveClickHandler onRemoveClickHandler;
  bool isSwitchOn = false;
  bool isInRemovalMode = false;
  bool isInPlacementMode = false;
  int chosedVisualState = 0;
};

// Shows or hides every node of a list.
void SetAllActive(const std::vector<engine::SceneNode*>& nodes, bool active);

}  // namespace havrelo

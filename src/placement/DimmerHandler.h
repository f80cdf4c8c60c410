#pragma once
// A widget with a level from 0 to 100: a dimmable light, or a window shade whose level is its
// opening. A tap on the body toggles it; a tap or drag on the level track moves the level, which
// the device is sent at the end of the touch. Frame thread only.

#include <vector>

#include "engine/core/Task.h"
#include "placement/DeviceWrapper.h"

namespace havrelo {

class DimmerHandler : public DeviceWrapper {
 public:
  // Label thresholds: the level text and the 0-end labels need a level above kTextThreshold, the
  // 100-end labels one below kFullLabelThreshold.
  static constexpr float kTextThreshold = 5.0f;
  static constexpr float kFullLabelThreshold = 95.0f;
  // A moved level at or below kOffThreshold switches off; above kFullThreshold it becomes 100.
  static constexpr float kOffThreshold = 9.0f;
  static constexpr float kFullThreshold = 90.0f;

  // Set by the template.
  std::vector<engine::SceneNode*> onStates;
  std::vector<engine::SceneNode*> offStates;
  std::vector<engine::SceneNode*> selectStates;
  std::vector<engine::SceneNode*> switchSpheres;
  std::vector<engine::TextMesh*> currentPercentages;
  std::vector<engine::TextMesh*> text0Percentages;
  std::vector<engine::TextMesh*> text100Percentages;
  std::vector<engine::SceneNode*> partsThatHideWhenFarAway;

  void Initialize(std::shared_ptr<SmartDevice> smartDevice, RemoveClickHandler onRemoveClickHandler,
                  int deviceIconStyle) override;
  void HandleClick() override;
  void UpdateDimLevel(float increase) override;
  void SetDimLevel(int dimLevel) override;
  void Select() override;
  void SetRemovalMode(bool isEnabled) override;
  int GetNumberOfStyles() const override;
  void Update() override;
  std::string StateText() const override;

  float CurrentDimLevel() const { return currentDimLevel; }
  bool WasDimmerMoved() const { return wasDimmerMoved; }

 protected:
  void ReadStatus() override;

 private:
  bool IsShade() const;
  void SetDimLevelVisuals(float level);
  void SetState();
  void UpdatePercentageTextVisibility();
  void SetPercentageTexts();
  engine::Task HandleClickAsync();

  float currentDimLevel = 0.0f;
  bool wasDimmerMoved = false;
  bool statusAnswered = false;
};

}  // namespace havrelo

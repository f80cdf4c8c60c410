/*
 * Holds one level and one on/off flag, and draws both through knobs, texts and body nodes. Track
 * input changes only the level shown and marks it as moved; the click that ends the touch then
 * sends that level, or toggles when nothing was moved. The look changes before the command goes
 * out and does not wait for its result. A status read overwrites both values with the device's
 * answer. The texts depend on the flag as well as the level, so the flag is set before they are
 * redrawn.
 */
#include "placement/DimmerHandler.h"

#include <algorithm>
#include <string>

#include "devices/SmartDevice.h"
#include "diagnostics/Logger.h"
#include "engine/render/Camera.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/SceneNode.h"

namespace havrelo {

bool DimmerHandler::IsShade() const {
  return smartDevice != nullptr &&
         HasFlag(smartDevice->DeviceCapability(), Capability::WindowShade);
}

// With three styles a shade is offered three and a light two. The lower bound keeps a light whose
// template has no styles at 0 instead of -1.
int DimmerHandler::GetNumberOfStyles() const {
  const int n = DeviceWrapper::GetNumberOfStyles();
  // The last style draws a shade; lights are not offered it.
  return IsShade() ? n : std::max(0, n - 1);
}

void DimmerHandler::HandleClick() {
  // Placement mode is tested first, so it wins when removal mode is on too. Neither mode sends the
  // device anything.
  if (isInPlacementMode) return;
  if (isInRemovalMode) {
    if (onRemoveClickHandler) onRemoveClickHandler(this);
    return;
  }
  StartTask(HandleClickAsync());
}

engine::Task DimmerHandler::HandleClickAsync() {
  // A copy of the pointer keeps the device alive while the command is awaited.
  const std::shared_ptr<SmartDevice> device = smartDevice;
  if (device == nullptr) co_return;
  if (wasDimmerMoved) {
    // Cleared before the wait, so a track touch made while the command runs counts as a new move.
    wasDimmerMoved = false;
    int level = static_cast<int>(currentDimLevel);
    // A moved level of 7 becomes off at 0, 50 stays 50, 90 stays 90 and 93 becomes 100.
    if (currentDimLevel <= kOffThreshold) {
      isSwitchOn = false;
      level = 0;
    } else {
      isSwitchOn = true;
      if (currentDimLevel > kFullThreshold) level = 100;
    }
    SetDimLevelVisuals(static_cast<float>(level));
    // The body shows the state the level implies at once, like the level text beside it.
    SetState();
    engine::Task command = device->SetSwitchLevel(level, isSwitchOn, [](bool) {});
    co_await command;
  } else {
    isSwitchOn = !isSwitchOn;
    // The level text must read what the body shows: a shade opens and closes all the way, and a
    // light switched on at a level that reads as off comes on at full.
    const bool fullOn = isSwitchOn && !IsShade() && currentDimLevel <= kTextThreshold;
    // The flag is already flipped here, so the texts written with the new level match the new
    // state.
    if (IsShade()) SetDimLevelVisuals(isSwitchOn ? 100.0f : 0.0f);
    if (fullOn) SetDimLevelVisuals(100.0f);
    SetState();
    // A light that was off at 3 is sent level 100. One that was off at 40 gets a plain switch
    // command below and keeps its 40, because switching off by a tap does not change the level.
    if (fullOn) {
      engine::Task command = device->SetSwitchLevel(100, true, [](bool) {});
      co_await command;
    } else if (IsShade()) {
      Logger::Log(Logger::LogLevel::DEBUG,
                  std::string("HandleClickAsync - isSwitchOn: ") + (isSwitchOn ? "True" : "False"));
      engine::Task command =
          device->SetShade(isSwitchOn ? ShadeCommand::open : ShadeCommand::close, [](bool) {});
      co_await command;
    } else {
      engine::Task command = device->SetSwitch(isSwitchOn, [](bool) {});
      co_await command;
    }
  }
}

void DimmerHandler::Initialize(std::shared_ptr<SmartDevice> device, RemoveClickHandler onRemove,
                               int deviceIconStyle) {
  DeviceWrapper::Initialize(std::move(device), std::move(onRemove), deviceIconStyle);
  // Until the device answers, the level text reads as the device's kind says "nothing yet".
  if (!statusAnswered) SetPercentageTexts();
}

void DimmerHandler::SetDimLevel(int dimLevel) {
  // Only marks and shows the level, so a drag can call this on each move without sending a
  // command. The mark makes the next click send the level even if it ended where it began.
  wasDimmerMoved = true;
  SetDimLevelVisuals(static_cast<float>(dimLevel));
}

void DimmerHandler::UpdateDimLevel(float increase) {
  wasDimmerMoved = true;
  // The sum is cut to a whole number: 40 plus 2.7 gives 42.
  SetDimLevelVisuals(static_cast<float>(static_cast<int>(currentDimLevel + increase)));
}

void DimmerHandler::ReadStatus() {
  // Unselect comes through here, so this ends the selected look. The on and off bodies that Select
  // hid return with SetState, once the device has answered.
  SetAllActive(selectStates, false);
  if (smartDevice == nullptr) return;
  StartStatusRead(smartDevice->GetSwitchLevel([this](bool isOn, int level) {
    statusAnswered = true;
    isSwitchOn = isOn;
    currentDimLevel = static_cast<float>(level);
    SetDimLevelVisuals(static_cast<float>(level));
    SetState();
    ShowVisuals();
  }));
}

// The number needs both the flag and a level above 5: on at 6 reads "6%", while on at 5 or off at
// 40 reads "Off", or "Closed" for a shade.
void DimmerHandler::SetPercentageTexts() {
  std::string text;
  if (currentDimLevel > kTextThreshold && isSwitchOn)
    text = std::to_string(static_cast<int>(currentDimLevel)) + "%";
  else
    text = IsShade() ? "Closed" : "Off";
  for (engine::TextMesh* t : currentPercentages)
    if (t != nullptr) t->SetText(text);
}

void DimmerHandler::SetDimLevelVisuals(float level) {
  // A level is always a whole number; anything outside 0..100 (a device's odd reply, -1 for
  // none) is clamped before it is stored or shown.
  currentDimLevel = std::clamp(static_cast<float>(static_cast<int>(level)), 0.0f, 100.0f);
  for (engine::SceneNode* knob : switchSpheres) {
    if (knob == nullptr) continue;
    engine::Vector3 p = knob->localPosition();
    // Level 0 puts the knob at -0.5, 25 at -0.25 and 100 at 0.5; x and z keep their values from
    // the template.
    p.y = currentDimLevel / 100.0f - 0.5f;
    knob->SetLocalPosition(p);
  }
  SetPercentageTexts();
  UpdatePercentageTextVisibility();
}

void DimmerHandler::SetState() {
  SetAllActive(onStates, isSwitchOn);
  SetAllActive(offStates, !isSwitchOn);
  SetPercentageTexts();
}

// Both comparisons are strict: at 5 the 0-end labels are hidden, at 50 both ends show, and at 95
// the 100-end labels are hidden.
void DimmerHandler::UpdatePercentageTextVisibility() {
  const bool show0 = !isInRemovalMode && currentDimLevel > kTextThreshold;
  const bool show100 = !isInRemovalMode && currentDimLevel < kFullLabelThreshold;
  for (engine::TextMesh* t : text0Percentages)
    if (t != nullptr) t->node().SetActive(show0);
  for (engine::TextMesh* t : text100Percentages)
    if (t != nullptr) t->node().SetActive(show100);
}

// Only the look changes; the flag and level stay as they were.
void DimmerHandler::Select() {
  SetAllActive(selectStates, true);
  SetAllActive(onStates, false);
  SetAllActive(offStates, false);
}

void DimmerHandler::SetRemovalMode(bool isEnabled) {
  // The base call comes first because the label visibility depends on the removal flag.
  DeviceWrapper::SetRemovalMode(isEnabled);
  UpdatePercentageTextVisibility();
}

// Taken from the first level label, so it cannot differ from what that label shows.
std::string DimmerHandler::StateText() const {
  return !currentPercentages.empty() && currentPercentages[0] != nullptr
             ? currentPercentages[0]->text()
             : std::string();
}

void DimmerHandler::Update() {
  // Runs first because the code below uses the distance and the change flag it finds.
  DeviceWrapper::Update();
  if (!viewChanged) return;
  engine::Camera* cam = CurrentCamera();
  if (cam == nullptr) return;
  const engine::Vector3 fwd = cam->node().forward();
  FaceCamera(currentPercentages, fwd);
  FaceCamera(text0Percentages, fwd);
  FaceCamera(text100Percentages, fwd);
  // A distance that is not a number compares as false, so the near parts are hidden.
  const bool near = lastCameraDistance < kNearLimit;
  // Nodes already in the right state are not touched, so a moving camera changes them only when it
  // crosses the limit.
  for (engine::SceneNode* n : partsThatHideWhenFarAway)
    if (n != nullptr && n->activeSelf() != near) n->SetActive(near);
}

}  // namespace havrelo

/*
 * Turns a tap into a toggle, or into a removal request in removal mode, and ignores it in
 * placement mode. Taps and status reads both set isSwitchOn first and then call SetSwitchState,
 * which brings the nodes and texts in line with it.
 */
#include "placement/SwitchHandler.h"

#include "devices/SmartDevice.h"
#include "engine/render/Camera.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/SceneNode.h"

namespace havrelo {

void SwitchHandler::HandleClick() {
  if (isInPlacementMode) return;
  if (isInRemovalMode) {
    if (onRemoveClickHandler) onRemoveClickHandler(this);
    return;
  }
  isSwitchOn = !isSwitchOn;
  SetSwitchState();
  // The widget already shows the new state; the callback ignores its argument, so nothing here
  // turns it back.
  if (smartDevice != nullptr) StartTask(smartDevice->SetSwitch(isSwitchOn, [](bool) {}));
}

void SwitchHandler::ReadStatus() {
  if (smartDevice == nullptr) return;
  StartStatusRead(smartDevice->GetSwitchLevel([this](bool isOn, int) {
    isSwitchOn = isOn;
    SetSwitchState();
    ShowVisuals();
  }));
}

void SwitchHandler::SetSwitchState() {
  SetAllActive(onStates, isSwitchOn);
  SetAllActive(offStates, !isSwitchOn);
  for (engine::TextMesh* t : stateTexts)
    if (t != nullptr) t->SetText(isSwitchOn ? "ON" : "OFF");
}

std::string SwitchHandler::StateText() const {
  return !stateTexts.empty() && stateTexts[0] != nullptr ? stateTexts[0]->text() : std::string();
}

void SwitchHandler::Update() {
  DeviceWrapper::Update();
  if (!viewChanged) return;
  if (engine::Camera* cam = CurrentCamera()) FaceCamera(stateTexts, cam->node().forward());
}

}  // namespace havrelo

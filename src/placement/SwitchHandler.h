#pragma once
// An on/off widget: a tap toggles the device. Frame thread only.

#include <vector>

#include "placement/DeviceWrapper.h"

namespace havrelo {

class SwitchHandler : public DeviceWrapper {
 public:
  // Set by the template.
  std::vector<engine::SceneNode*> onStates;
  std::vector<engine::SceneNode*> offStates;
  std::vector<engine::TextMesh*> stateTexts;

  void HandleClick() override;
  void Select() override { SetSwitchState(); }
  void Update() override;
  std::string StateText() const override;

 protected:
  void ReadStatus() override;

 private:
  void SetSwitchState();
};

}  // namespace havrelo

#pragma once
// One row of the device list: a device's name and whether it is already placed on this floor, or a
// separator naming the service whose devices follow. Frame thread only.

#include <functional>
#include <memory>
#include <string>

#include "engine/scene/Component.h"

namespace engine {
class Button;
class Label;
class Panel;
class SceneNode;
}  // namespace engine

namespace havrelo {

class SmartDevice;

class DeviceButton : public engine::Component {
 public:
  using ClickHandler = std::function<void(const std::shared_ptr<SmartDevice>&)>;

  // Set by the row template.
  engine::Label* buttonText = nullptr;
  engine::SceneNode* devicePlacedCheckbox = nullptr;
  engine::Button* button = nullptr;
  // The row's background; a separator gets a light band so its dark text reads on a dark page.
  engine::Panel* background = nullptr;

  void SetSmartDevice(std::shared_ptr<SmartDevice> device, ClickHandler onClick,
                      bool deviceAlreadyPlaced);
  void SetAsListSeparator(const std::string& name);
  void OnButtonClick();

  const std::shared_ptr<SmartDevice>& smartDevice() const { return smartDevice_; }
  bool isSeparator() const { return isSeparator_; }

 private:
  std::shared_ptr<SmartDevice> smartDevice_;
  ClickHandler onButtonClick_;
  bool isSeparator_ = false;
};

}  // namespace havrelo

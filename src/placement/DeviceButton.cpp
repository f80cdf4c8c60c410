/*
 * Fills one row of the device list, either with a device and the handler for its click or as a
 * separator whose button takes no clicks. The row's widget pointers may be null, so each is
 * checked before use.
 */
#include "placement/DeviceButton.h"

#include "devices/DeviceText.h"
#include "devices/SmartDevice.h"
#include "engine/gui/Controls.h"
#include "engine/scene/SceneNode.h"

namespace havrelo {

namespace {
constexpr const char* PlaceDevicesListSeparator = "{0} devices";
constexpr engine::Color32 kSeparatorColor{9, 65, 83, 255};
constexpr engine::Color32 kSeparatorBand{205, 239, 234, 255};
}  // namespace

void DeviceButton::SetSmartDevice(std::shared_ptr<SmartDevice> device, ClickHandler onClick,
                                  bool deviceAlreadyPlaced) {
  smartDevice_ = std::move(device);
  onButtonClick_ = std::move(onClick);
  if (devicePlacedCheckbox != nullptr) devicePlacedCheckbox->SetActive(deviceAlreadyPlaced);
  if (buttonText != nullptr && smartDevice_ != nullptr)
    buttonText->text = smartDevice_->GetDeviceName();
}

void DeviceButton::SetAsListSeparator(const std::string& name) {
  isSeparator_ = true;
  if (buttonText != nullptr) {
    // The name takes the place of {0}, so "Kitchen" gives the caption "Kitchen devices".
    buttonText->text = DeviceText::Format(PlaceDevicesListSeparator, {name});
    buttonText->color = engine::Color::FromColor32(kSeparatorColor);
  }
  if (devicePlacedCheckbox != nullptr) devicePlacedCheckbox->SetActive(false);
  if (button != nullptr) button->interactable = false;
  if (background != nullptr) background->color = engine::Color::FromColor32(kSeparatorBand);
}

void DeviceButton::OnButtonClick() {
  // Both are tested because a row may have no device, and calling an empty std::function throws.
  if (smartDevice_ != nullptr && onButtonClick_) onButtonClick_(smartDevice_);
}

}  // namespace havrelo

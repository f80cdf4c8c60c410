#pragma once
// What the page switch and the 3D view need of the placement workflow, which lives in the
// placement subsystem: its page opening, removal mode, and the widgets of the current floor with
// the bridge their lights answer through. The scene description hands the screens one. Frame
// thread only.

namespace havrelo {

class PlacementPort {
 public:
  // The place-device page opens.
  virtual void OnNavigatedTo() = 0;
  virtual void EnableRemovalMode() = 0;
  virtual void DisableRemovalMode() = 0;
  // Starts finding the Hue bridge again (the placed lights are reached through it).
  virtual void FindBridgeAddress() = 0;
  virtual void UnplaceExistingDevices() = 0;
  virtual void LoadPlacedDevices() = 0;

 protected:
  ~PlacementPort() = default;
};

}  // namespace havrelo

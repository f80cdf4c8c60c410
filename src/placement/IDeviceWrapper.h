#pragma once
// What the placement workflow asks of a widget. Frame thread only.

#include <memory>

namespace engine {
class SceneNode;
}

namespace havrelo {

class SmartDevice;

class IDeviceWrapper {
 public:
  virtual ~IDeviceWrapper() = default;
  virtual const std::shared_ptr<SmartDevice>& GetSmartDevice() const = 0;
  virtual engine::SceneNode* GetSceneNode() = 0;
  virtual int GetDeviceIconStyle() const = 0;
  virtual void Select() = 0;
  virtual void Unselect() = 0;
  virtual void SetRemovalMode(bool isEnabled) = 0;
  // Reads the device's state again and shows it when it answers.
  virtual void RefreshState() = 0;
  // While set, taps do nothing.
  virtual void SetPlacementMode(bool placementMode) = 0;
  // While set, the style nodes are hidden.
  virtual void SetStyleChooseMode(bool styleChooseMode) = 0;
  virtual void SetStyle(int visualStyle) = 0;
  virtual int GetNumberOfStyles() const = 0;
};

}  // namespace havrelo

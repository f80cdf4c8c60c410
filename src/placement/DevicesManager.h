#pragma once
// The registry between the stored placements of the current floor and the live widgets, and the
// router of single-finger touches to widgets in the free 3D view. Placements are read from and
// written to the home file synchronously. Frame thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/SmartDeviceWithPlacement.h"
#include "engine/core/Math.h"
#include "engine/scene/SingletonBehaviour.h"

namespace engine {
class SceneNode;
}

namespace havrelo {

class ViewCamera;

class IClickHandler;
class SmartDevice;
struct DeviceAnchor;

class DevicesManager : public engine::SingletonBehaviour<DevicesManager> {
 public:
  // A touch that hits a widget farther than this from the camera is not taken.
  static constexpr float DISTANCE_TO_DEVICE_TO_INTERACT = 7.0f;
  // What a tap on a widget it cannot act on is answered with, and how far a finger may move
  // (pixels) and still tap rather than drag the view.
  static constexpr const char* kOutOfReachAnswer = "Come closer to switch it";
  static constexpr const char* kHiddenAnswer = "It is behind a wall: come around to switch it";
  static constexpr float kTapSlop = 24.0f;
  // Tag of the collider node that forms a dimmer's level track.
  static constexpr const char* DimmerScrollTag = "DimmerScroll";
  // The placement records of the current floor; empty when it has no record or no anchors.
  std::vector<SmartDeviceWithPlacement> LoadPlacedDevices();
  // Stores a new anchor for the widget's node (its world pose) on the current floor and saves.
  void AddPlacedDevice(const engine::SceneNode& node, const SmartDevice& smartDevice,
                       int deviceIconStyle);
  // Removes one anchor of the device from the current floor and saves. With `widgetNode` the
  // anchor whose stored pose is that node's is removed; the device's first anchor otherwise (or
  // when none has that pose).
  void RemovePlacedDevice(const std::string& deviceID,
                          const engine::SceneNode* widgetNode = nullptr);
  // True when this frame's touch was taken by a widget.
  bool HandleInput();
  // The camera touches are picked with; set by the scene (the main camera without it).
  const ViewCamera* viewCamera = nullptr;

  // The device object an anchor stands for; null for types that cannot be placed.
  static std::shared_ptr<SmartDevice> CreateDevice(const DeviceAnchor& anchor);
  // The index of the anchor to remove, or -1: pose match first, then the first of the device.
  static int FindAnchorToRemove(const std::vector<DeviceAnchor>& anchors,
                                const std::string& deviceID, const engine::SceneNode* widgetNode);
  // The level a hit on a scroll track stands for: local y -1 gives 0, +1 gives 100.
  static int LevelFromTrackHit(const engine::SceneNode& trackNode, const engine::Vector3& point);

  const std::vector<SmartDeviceWithPlacement>& smartDevicesWithPlacement() const {
    return smartDevicesWithPlacement_;
  }
  IClickHandler* activeClickHandler() const { return activeClickHandler_; }
  // A widget going away stops being the active one (called as it is destroyed).
  void ForgetClickHandler(const IClickHandler* handler) {
    if (activeClickHandler_ == handler) activeClickHandler_ = nullptr;
  }

 private:
  std::string DataPath() const;
  static std::string CurrentFloorID();
  void Notify(IClickHandler* handler);

  std::vector<SmartDeviceWithPlacement> smartDevicesWithPlacement_;
  IClickHandler* activeClickHandler_ = nullptr;
  struct Unanswered {
    int fingerId;
    engine::Vector2 start;
    const char* answer;
  };
  std::optional<Unanswered> unanswered_;
};

}  // namespace havrelo

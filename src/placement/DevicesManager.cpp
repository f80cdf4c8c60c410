/*
 * Turns the current floor's stored anchors into device objects with poses, writes placements back,
 * and hands single-finger touches to widgets. Loading replaces an in-memory list, while adding and
 * removing edit only the home file, so the list shows a change after the next load. A touch is
 * tied to a widget when it begins: the pick, the reach test and the wall test run then, and later
 * phases go to the remembered handler. A touch refused by either test is kept aside with its
 * answer, which is shown only if it ends as a tap.
 */
#include "placement/DevicesManager.h"

#include <limits>

#include "devices/DemoDevice.h"
#include "devices/DeviceText.h"
#include "devices/HueLightDevice.h"
#include "devices/SmartThingDevice.h"
#include "diagnostics/Logger.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/platform/Application.h"
#include "engine/render/Camera.h"
#include "engine/scene/SceneNode.h"
#include "kit/Toast.h"
#include "kit/ViewCamera.h"
#include "placement/IClickHandler.h"
#include "placement/IDeviceWrapper.h"
#include "placement/PlaceDevicesManager.h"
#include "scanning/PointsManager.h"
#include "storage/CurrentFloor.h"
#include "storage/HomeFileManager.h"

namespace havrelo {

using engine::Vector3;

namespace {

// A stored pose matches a widget's when it is the same to well within a grid cell and a degree;
// the stored floats went through the node's parent transform once.
constexpr float kPoseMatchMetres = 0.005f;
constexpr float kPoseMatchDegrees = 0.5f;

}  // namespace

std::string DevicesManager::CurrentFloorID() { return CurrentFloor::Id(); }

std::string DevicesManager::DataPath() const {
  return engine::Application::PersistentDataPath().string();
}

// Fields absent from the anchor become empty strings instead of stopping the load. A type with no
// case gives null, which LoadPlacedDevices skips.
std::shared_ptr<SmartDevice> DevicesManager::CreateDevice(const DeviceAnchor& a) {
  const std::string id = a.DeviceId.value_or(""), label = a.Label.value_or(""),
                    component = a.ComponentID.value_or("");
  switch (a.SmartDeviceType) {
    case SmartDeviceType::SmartThingsDevice:
      return std::make_shared<SmartThingDevice>(id, label, component, a.DeviceCapability);
    case SmartDeviceType::HueLightDevice:
      return std::make_shared<HueLightDevice>(id, label, component, a.DeviceCapability);
    case SmartDeviceType::DemoDevice:
      return std::make_shared<DemoDevice>(id, label, component, a.DeviceCapability);
    default:
      return nullptr;
  }
}

std::vector<SmartDeviceWithPlacement> DevicesManager::LoadPlacedDevices() {
  const std::string floorId = CurrentFloorID();
  const std::optional<FloorData> floor = HomeFileManager::LoadFloorData(DataPath(), floorId);
  // Emptied before the floor is checked, so a floor without a record does not keep the previous
  // floor's devices.
  smartDevicesWithPlacement_ = {};
  if (!floor) return smartDevicesWithPlacement_;
  for (const DeviceAnchor& a : floor->DeviceAnchors) {
    std::shared_ptr<SmartDevice> device = CreateDevice(a);
    // The skipped anchor stays in the file, so an index into this list need not be the same index
    // in DeviceAnchors.
    if (device == nullptr) continue;
    smartDevicesWithPlacement_.emplace_back(std::move(device), a.Position.ToVector3(),
                                            a.Rotation.ToQuaternion(), a.DeviceIconStyle);
  }
  return smartDevicesWithPlacement_;
}

void DevicesManager::AddPlacedDevice(const engine::SceneNode& node, const SmartDevice& device,
                                     int deviceIconStyle) {
  DeviceAnchor anchor;
  anchor.DeviceId = device.DeviceId();
  anchor.Label = device.Label();
  anchor.SmartDeviceType = device.SmartDeviceType();
  anchor.ComponentID = device.ComponentID();
  anchor.DeviceCapability = device.DeviceCapability();
  anchor.DeviceIconStyle = deviceIconStyle;
  anchor.Position = Vector3Serializer(node.position());
  anchor.Rotation = QuaternionSerializer(node.rotation());
  const std::string floorId = CurrentFloorID();
  // Read, append and write under the store's lock, so nothing saved in between is lost.
  if (!HomeFileManager::UpdateFloorData(
          DataPath(), floorId, [&](FloorData& floor) { floor.DeviceAnchors.push_back(anchor); }))
    Logger::LogError("DevicesManager.AddPlacedDevice: no floor " + floorId +
                     " in the home file; the placement is not stored");
}

// Several anchors may share one device id, so the pose tells them apart. With ids A, B, A and a
// widget standing at the third pose, index 0 is kept as the fallback, 1 is skipped and 2 is
// returned. Without a node the search stops at index 0.
int DevicesManager::FindAnchorToRemove(const std::vector<DeviceAnchor>& anchors,
                                       const std::string& deviceID,
                                       const engine::SceneNode* widgetNode) {
  int first = -1;
  for (size_t i = 0; i < anchors.size(); ++i) {
    const DeviceAnchor& a = anchors[i];
    if (!DeviceText::EqualsIgnoreCase(a.DeviceId.value_or(""), deviceID)) continue;
    if (first < 0) first = static_cast<int>(i);
    if (widgetNode == nullptr) break;
    const bool samePlace =
        engine::Distance(a.Position.ToVector3(), widgetNode->position()) <= kPoseMatchMetres;
    // The stored rotation is brought to unit length first, so its rounding does not distort the
    // measured angle.
    const bool sameTurn = engine::AngleBetween(engine::Normalize(a.Rotation.ToQuaternion()),
                                               widgetNode->rotation()) <= kPoseMatchDegrees;
    if (samePlace && sameTurn) return static_cast<int>(i);
  }
  return first;
}

void DevicesManager::RemovePlacedDevice(const std::string& deviceID,
                                        const engine::SceneNode* widgetNode) {
  const std::string floorId = CurrentFloorID();
  HomeFileManager::UpdateFloorData(DataPath(), floorId, [&](FloorData& floor) {
    // The index is looked up inside the update, on the same anchors it is erased from; one found
    // earlier could point at another anchor by then. A result of -1 leaves the anchors as they
    // are.
    const int i = FindAnchorToRemove(floor.DeviceAnchors, deviceID, widgetNode);
    if (i >= 0) floor.DeviceAnchors.erase(floor.DeviceAnchors.begin() + i);
  });
}

// Working in the track's own space makes the result independent of where the track stands, how it
// is turned and how large it is. Local y 0.5 gives 75. Nothing is clamped here: y 1.5 gives 125,
// and DimmerHandler limits it to 100.
int DevicesManager::LevelFromTrackHit(const engine::SceneNode& trackNode, const Vector3& point) {
  const Vector3 local = trackNode.InverseTransformPoint(point);
  return static_cast<int>(((local.y + 1.0f) * 0.5f) * 100.0f);
}

// The two interfaces are unrelated, so the cast goes through the object's real type. A handler
// that is no device widget is passed on as null.
void DevicesManager::Notify(IClickHandler* handler) {
  if (PlaceDevicesManager* place = PlaceDevicesManager::Find())
    place->JustClickedOn(dynamic_cast<IDeviceWrapper*>(handler));
}

bool DevicesManager::HandleInput() {
  if (engine::Input::touchCount() != 1) {
    unanswered_.reset();  // a pinch or a turn, not a tap
    return false;
  }
  const engine::Touch touch = engine::Input::GetTouch(0);
  if (touch.phase != engine::TouchPhase::Began && unanswered_ &&
      unanswered_->fingerId == touch.fingerId) {
    // A widget the touch could not act on: a tap (not a drag of the view) says why.
    const engine::Vector2 moved = touch.position - unanswered_->start;
    // Squared lengths are compared, measured from where the touch began. A move of (20, 10) gives
    // 500 against 576 and still counts as a tap; (20, 15) gives 625 and is a drag. Once dropped,
    // the answer does not return if the finger moves back.
    if (moved.x * moved.x + moved.y * moved.y > kTapSlop * kTapSlop) {
      unanswered_.reset();
    } else if (touch.phase == engine::TouchPhase::Ended) {
      Toast::Say(unanswered_->answer);
      unanswered_.reset();
    } else if (touch.phase == engine::TouchPhase::Canceled) {
      unanswered_.reset();
    }
  }
  engine::Camera* cam = CameraOf(viewCamera);
  auto pick = [&](engine::RaycastHit& hit, IClickHandler*& handler) {
    if (cam == nullptr) return false;
    const engine::Ray ray = cam->ScreenPointToRay({touch.position.x, touch.position.y, 0.0f});
    // The ray has no practical length limit, so a widget out of reach is still found and can be
    // answered instead of counting as a miss.
    if (!engine::Physics::Raycast(ray, std::numeric_limits<float>::max(), engine::layers::AllLayers,
                                  hit) ||
        hit.node == nullptr)
      return false;
    // The collider hit may be a child such as the level track, so the handler is searched for
    // upwards. A hit on something without a handler counts as a miss.
    handler = hit.node->GetComponentInParent<IClickHandler>();
    return handler != nullptr;
  };

  if (touch.phase == engine::TouchPhase::Began) {
    engine::RaycastHit hit;
    IClickHandler* handler = nullptr;
    unanswered_.reset();
    if (pick(hit, handler)) {
      // Tested before the wall, so a widget both too far and hidden gets the distance answer. A
      // hit at exactly 7 is accepted.
      if (hit.distance > DISTANCE_TO_DEVICE_TO_INTERACT) {
        unanswered_ = Unanswered{touch.fingerId, touch.position, kOutOfReachAnswer};
        return false;
      }
      const Vector3 camPos = cam->node().position();
      Vector3 pointHit;
      // Only a point nearer than the widget hides it: with the widget hit at 4, a point at 3
      // refuses the touch and one at 4.2 does not.
      if (PointsManager::Instance().RayCastPer10Cm(camPos, hit.point, pointHit) &&
          engine::Distance(camPos, pointHit) < hit.distance) {
        unanswered_ = Unanswered{touch.fingerId, touch.position, kHiddenAnswer};
        return false;
      }
      activeClickHandler_ = handler;
      // A press on the track sets the level at once, without waiting for a move. In a
      // DimmerHandler this also makes the release send that level instead of toggling.
      if (hit.node->CompareTag(DimmerScrollTag)) {
        activeClickHandler_->SetDimLevel(LevelFromTrackHit(*hit.node, hit.point));
        Notify(activeClickHandler_);
      }
      return true;
    }
    // A touch that begins off every widget ends no earlier one: without this, a touch cancelled
    // by the system would leave its widget active, and the next tap anywhere would click it.
    activeClickHandler_ = nullptr;
    return false;
  }
  // A touch that began off the widgets is not picked up when it later slides over one.
  if (activeClickHandler_ == nullptr) return false;
  switch (touch.phase) {
    case engine::TouchPhase::Moved: {
      engine::RaycastHit hit;
      IClickHandler* handler = nullptr;
      if (pick(hit, handler) && hit.node->CompareTag(DimmerScrollTag)) {
        activeClickHandler_->SetDimLevel(LevelFromTrackHit(*hit.node, hit.point));
        Notify(activeClickHandler_);
      }
      // Taken even when the finger has slid off the track: the widget keeps the touch and its last
      // level. Reach and walls are not tested again during a drag.
      return true;
    }
    case engine::TouchPhase::Ended: {
      IClickHandler* handler = activeClickHandler_;
      // Cleared before the click, so code run by HandleClick already finds no active widget. No
      // new pick is made, so the click goes to the widget where the touch began, wherever the
      // finger lifts.
      activeClickHandler_ = nullptr;
      handler->HandleClick();
      Notify(handler);
      return true;
    }
    case engine::TouchPhase::Canceled:
      // Let go without HandleClick, so a cancelled touch neither toggles the widget nor sends a
      // command.
      activeClickHandler_ = nullptr;
      return false;
    // Other phases leave the active widget in place, so a later move or end still reaches it.
    default:
      return false;
  }
}

}  // namespace havrelo

/*
 * Takes a device from a row in the list to a confirmed widget in the scene, and keeps the
 * confirmed widgets up to date or removes them. A tapped row makes a widget, which SetUI leads
 * through the steps of choosing a look, aiming and adjusting while Update moves it with the
 * camera; confirming stores the placement and moves the pointer from currentlyPlacedDevice to
 * allPlacedDevices. Loops over allPlacedDevices therefore miss the widget still being placed. The
 * scene holds the widget nodes and the lists here hold plain pointers, so a pointer must leave its
 * list or field when its node is destroyed.
 */
#include "placement/PlaceDevicesManager.h"

#include <algorithm>

#include "devices/DemoManager.h"
#include "devices/DeviceText.h"
#include "devices/HueEventStream.h"
#include "devices/HueHubDiscovery.h"
#include "devices/HueLightDevice.h"
#include "devices/SmartDevice.h"
#include "devices/SmartThingDevice.h"
#include "devices/SmartThingsConnect.h"
#include "diagnostics/Logger.h"
#include "engine/core/Time.h"
#include "engine/gui/Controls.h"
#include "engine/platform/Analytics.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/render/Camera.h"
#include "engine/scene/SceneNode.h"
#include "kit/ViewCamera.h"
#include "placement/DeviceButton.h"
#include "placement/DeviceWrapper.h"
#include "placement/DevicesManager.h"
#include "placement/WidgetTemplates.h"
#include "scanning/PointsManager.h"

namespace havrelo {

using engine::Vector3;

namespace {

// Gives the type's name for the log. The return after the switch covers a value that matches no
// enumerator.
const char* TypeName(SmartDeviceType t) {
  switch (t) {
    case SmartDeviceType::Unknown:
      return "Unknown";
    case SmartDeviceType::SmartThingsDevice:
      return "SmartThingsDevice";
    case SmartDeviceType::HueLightDevice:
      return "HueLightDevice";
    case SmartDeviceType::Sonos:
      return "Sonos";
    case SmartDeviceType::DemoDevice:
      return "DemoDevice";
  }
  return "Unknown";
}

// CreateWidget asks this first, so a Sonos or Unknown device gets no widget, whatever its
// capabilities say.
bool IsPlaceableType(SmartDeviceType t) {
  return t == SmartDeviceType::SmartThingsDevice || t == SmartDeviceType::HueLightDevice ||
         t == SmartDeviceType::DemoDevice;
}

float Now() { return static_cast<float>(engine::Time::time()); }

}  // namespace

// The set-up that needs the fields the scene description wires.
void PlaceDevicesManager::Start() {
  // Each wired field is tested before use, so a scene without some of these dialogs or labels
  // still starts.
  if (dialogToShowWhenWeDontHaveDevices != nullptr)
    dialogToShowWhenWeDontHaveDevices->SetActive(false);
  // The label's first text holds the {0} mark and is overwritten with a device's name later.
  // Keeping a copy lets "Place {0}" be filled in again for the next device; formatting from the
  // label itself would find no mark the second time.
  if (deviceNameToPlace != nullptr) deviceNameToPlaceTemplate = deviceNameToPlace->text;
  if (deviceNameToRemove != nullptr) deviceNameToRemoveTemplate = deviceNameToRemove->text;
  // A level plane through the lowest point serves as the floor for aiming. OnDeviceButtonClick
  // sets it again for each placement.
  plane = engine::Plane(engine::vec::Up, PointsManager::Instance().LowestPositionedPoint());
  if (removeDevicePlacementDialog != nullptr) removeDevicePlacementDialog->SetActive(false);
}

// The result can be null, and the callers here skip their work in that case.
engine::Camera* PlaceDevicesManager::CurrentCamera() const { return CameraOf(viewCamera); }

// The view camera answers when it is wired. Otherwise a ray through the middle of the viewport
// (0.5, 0.5) is cut with the floor plane, and a ray that misses the plane gives the zero point.
Vector3 PlaceDevicesManager::GroundPointAtViewCentre(engine::Camera& cam) const {
  if (viewCamera != nullptr) return viewCamera->FloorPointAtViewCentre();
  float enter = 0.0f;
  const engine::Ray ray = cam.ViewportPointToRay({0.5f, 0.5f, 0.0f});
  return plane.Raycast(ray, enter) ? ray.GetPoint(enter) : engine::vec::Zero;
}

// ---- steps ----

bool PlaceDevicesManager::IsChoosingStyle() const {
  // Testing the whole hierarchy matters: when the parent page is hidden the step is still
  // ChooseStyle, but nothing of it is on screen and the answer must be false.
  return currentPlacingDevicesUIPage == PlacingDevicesUIPage::ChooseStyle &&
         (choosingDeviceStylePage == nullptr || choosingDeviceStylePage->activeInHierarchy());
}

// Clearing the pointer after the destroy lets SetUI call this on every step change without
// destroying the same node twice.
void PlaceDevicesManager::DestroyBackdrop() {
  if (devicePlacementBackgroundPlane == nullptr) return;
  scene().Destroy(devicePlacementBackgroundPlane);
  devicePlacementBackgroundPlane = nullptr;
}

// Switches steps by first undoing what any step may have left behind (pages, backdrop, hidden
// styles) and then setting up the new one. Each step can thus be entered from any other, and
// entering the same step again is harmless to the pages.
void PlaceDevicesManager::SetUI(PlacingDevicesUIPage step) {
  currentPlacingDevicesUIPage = step;
  for (engine::SceneNode* page :
       {placingPage, postPlacementAdjustmentPage, choosingDeviceStylePage, selectDeviceToPlacePage})
    if (page != nullptr) page->SetActive(false);
  DestroyBackdrop();
  for (IDeviceWrapper* w : allPlacedDevices) w->SetStyleChooseMode(false);
  switch (step) {
    case PlacingDevicesUIPage::Placing:
      if (placingPage != nullptr) placingPage->SetActive(true);
      break;
    case PlacingDevicesUIPage::Adjusting:
      if (postPlacementAdjustmentPage != nullptr) postPlacementAdjustmentPage->SetActive(true);
      break;
    case PlacingDevicesUIPage::SelectDeviceToPlace:
      if (selectDeviceToPlacePage != nullptr) selectDeviceToPlacePage->SetActive(true);
      break;
    case PlacingDevicesUIPage::ChooseStyle: {
      // Hides the looks of the widgets already placed, so that the one being chosen stands alone.
      // That one is not in allPlacedDevices yet and stays visible.
      for (IDeviceWrapper* w : allPlacedDevices) w->SetStyleChooseMode(true);
      if (devicePlacementBackgroundPlaneTemplate)
        devicePlacementBackgroundPlane = scene().Instantiate(
            devicePlacementBackgroundPlaneTemplate, nullptr, "DevicePlacementBackgroundPlane");
      if (engine::Camera* cam = CurrentCamera()) {
        const Vector3 p = GroundPointAtViewCentre(*cam);
        engine::SceneNode& cn = cam->node();
        // Backs the camera off along its own line of sight when it is too near the ground point.
        // At a distance of 4 it moves back 10 - 4 = 6; at 10 or more it stays where it is.
        const float d = engine::Distance(cn.position(), p);
        if (d < CameraMinimumDistanceToSurfaceWhenChoosingStyle)
          cn.SetPosition(cn.position() -
                         cn.forward() * (CameraMinimumDistanceToSurfaceWhenChoosingStyle - d));
      }
      break;
    }
  }
}

// Entry to the list step. Setting the check time here puts the next periodic refresh a full
// interval away.
void PlaceDevicesManager::OnNavigatedTo() {
  LoadDevices();
  lastDeviceCheckTime = Now();
  SetUI(PlacingDevicesUIPage::SelectDeviceToPlace);
}

// ---- device list ----

void PlaceDevicesManager::CleanDevicesList() {
  if (scrollDevicesContentParent == nullptr) return;
  // Rows already marked for destruction can still be among the children, so they are passed over
  // rather than destroyed again.
  for (const auto& child : scrollDevicesContentParent->children())
    if (!child->pendingDestroy()) scene().Destroy(child.get());
}

// Fills the list from scratch. Demo mode adds its rows at once and starts no task; otherwise the
// services are read in a task whose id is kept so that a later call can stop it.
void PlaceDevicesManager::LoadDevices() {
  CleanDevicesList();
  // A read still running from an earlier visit would add its rows to the new list. A stopped task
  // does not reach its last line, so loadingDevices has to be reset here.
  if (listTask != 0) {
    StopTask(listTask);
    listTask = 0;
    loadingDevices = false;
  }
  if (dialogToShowWhenWeDontHaveDevices != nullptr)
    dialogToShowWhenWeDontHaveDevices->SetActive(false);
  if (engine::Preferences::Get().GetInt(DemoManager::DemoModeKey) == 1) {
    DeviceList demo;
    for (auto& d : DemoManager::GetDemoDevices()) demo.push_back(d);
    InitDevicesOnTheList(&demo);
    return;
  }
  listTask = StartTask(LoadServiceDevices());
}

// Reads SmartThings and then Hue, one after the other, so each brand's rows follow its own
// separator. A service without stored credentials is skipped, and the dialog appears only when
// neither read gave a device.
engine::Task PlaceDevicesManager::LoadServiceDevices() {
  loadingDevices = true;
  anyDeviceFound = false;
  const std::string token =
      engine::CredentialStore::Get().GetString(SmartThingsConnect::STAccessToken);
  if (!token.empty()) {
    engine::Task read = SmartThingsConnect::ReadAllSTDevices(
        token, [this](bool ok, const std::shared_ptr<SmartThingsConnect::DeviceList>& list) {
          // A failed read and an empty answer are treated alike: no separator, no rows, and
          // anyDeviceFound stays as it was.
          if (!ok || list == nullptr || list->empty()) return;
          AddSeparator(BrandSmartThings);
          // Copied into the DeviceList type that InitDevicesOnTheList takes. The elements are
          // shared pointers, so the devices themselves are not copied.
          DeviceList devices(list->begin(), list->end());
          InitDevicesOnTheList(&devices);
          anyDeviceFound = true;
        });
    co_await read;
    co_await engine::NextFrame{};
  }
  if (!engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName).empty()) {
    engine::Task read = HueHubDiscovery::ReadAllHueDevices(
        [this](bool ok, const std::shared_ptr<HueHubDiscovery::LightList>& list) {
          if (!ok || list == nullptr || list->empty()) return;
          AddSeparator(BrandPhilipsHue);
          DeviceList devices(list->begin(), list->end());
          InitDevicesOnTheList(&devices);
          anyDeviceFound = true;
        });
    co_await read;
    co_await engine::NextFrame{};
  }
  // Tested only after both reads have ended, as a device from either one is enough to keep the
  // dialog hidden.
  if (!anyDeviceFound && dialogToShowWhenWeDontHaveDevices != nullptr)
    dialogToShowWhenWeDontHaveDevices->SetActive(true);
  loadingDevices = false;
}

// Uses the same row template as the devices; the DeviceButton on the row then turns it into a
// heading.
void PlaceDevicesManager::AddSeparator(const std::string& brand) {
  if (scrollDevicesContentParent == nullptr || !deviceButtonTemplate) return;
  engine::SceneNode* row =
      scene().Instantiate(deviceButtonTemplate, scrollDevicesContentParent, "Separator");
  if (auto* b = row->GetComponent<DeviceButton>()) b->SetAsListSeparator(brand);
}

// Appends one row for each non-null device and clears nothing, so it can run once per service.
// CleanDevicesList has to run before the first call of a new list.
void PlaceDevicesManager::InitDevicesOnTheList(const DeviceList* list) {
  if (list == nullptr || list->empty()) {
    Logger::LogError(std::string("InitiDevicesOnTheList, list is ") +
                     (list == nullptr ? "null" : "empty"));
    return;
  }
  // The stored placements are read once, before the loop, and every device is checked against that
  // one copy.
  const std::vector<SmartDeviceWithPlacement> placed =
      devicesManager != nullptr ? devicesManager->LoadPlacedDevices()
                                : std::vector<SmartDeviceWithPlacement>{};
  if (scrollDevicesContentParent == nullptr || !deviceButtonTemplate) return;
  for (const std::shared_ptr<SmartDevice>& device : *list) {
    if (device == nullptr) continue;
    // Ids are compared without regard to case, so "AB12" in a stored record marks the device
    // "ab12" as placed.
    const bool alreadyPlaced =
        std::any_of(placed.begin(), placed.end(), [&](const SmartDeviceWithPlacement& p) {
          return p.SmartDevice() != nullptr &&
                 DeviceText::EqualsIgnoreCase(p.SmartDevice()->DeviceId(), device->DeviceId());
        });
    engine::SceneNode* row =
        scene().Instantiate(deviceButtonTemplate, scrollDevicesContentParent, device->Label());
    if (auto* b = row->GetComponent<DeviceButton>())
      b->SetSmartDevice(
          device, [this](const std::shared_ptr<SmartDevice>& d) { OnDeviceButtonClick(d); },
          alreadyPlaced);
  }
}

// ---- placing ----

DeviceWrapper* PlaceDevicesManager::CreateWidget(const std::shared_ptr<SmartDevice>& device) {
  // Null stands for a device that cannot be placed; both callers test for it. A widget that is
  // returned still needs Initialize.
  if (device == nullptr || !IsPlaceableType(device->SmartDeviceType())) return nullptr;
  const Capability caps = device->DeviceCapability();
  const engine::Template* t = nullptr;
  // A shade that reports its position only as a shade level is dimmed like a light, and so is a
  // Hue colour or white-ambiance light, whose one flag stands for switch, level and temperature.
  if (HasFlag(caps, Capability::SwitchLevel) || HasFlag(caps, Capability::WindowShadeLevel) ||
      HasFlag(caps, Capability::SwitchLevelColorTemperature))
    t = &dimmerDeviceTemplate;
  else if (HasFlag(caps, Capability::Switch))
    t = &switchDeviceTemplate;
  // Reached with null when the device has none of the tested capabilities, and with an empty
  // template when the scene did not supply one. As the level flags are tested before Switch, a
  // lamp with both gets the dimmer.
  if (t == nullptr || !*t) return nullptr;
  engine::SceneNode* n = scene().Instantiate(*t, devicesParentNode, device->Label());
  auto* w = n->GetComponent<DeviceWrapper>();
  // Without a DeviceWrapper nothing could operate or track the node, so it is destroyed instead of
  // being left in the scene.
  if (w == nullptr)
    scene().Destroy(n);
  else
    w->viewCamera = viewCamera;
  return w;
}

// Stops or restores taps on the confirmed widgets. The widget being placed has to be set on its
// own until it joins the list.
void PlaceDevicesManager::SetPlacementModeOnAll(bool placementMode) {
  for (IDeviceWrapper* w : allPlacedDevices) w->SetPlacementMode(placementMode);
}

// Starts a placement: makes the widget, enters the style step and blocks taps on all widgets until
// the placement is confirmed or cancelled.
void PlaceDevicesManager::OnDeviceButtonClick(const std::shared_ptr<SmartDevice>& device) {
  if (device == nullptr) return;
  Logger::Log(Logger::LogLevel::VERBOSE,
              DeviceText::Format("OnDeviceButtonClick - placing {0} - {1}",
                                 {device->Label(), TypeName(device->SmartDeviceType())}));
  if (currentlyPlacedDevice != nullptr) {
    // A second row tapped before the first placement ended replaces it.
    scene().Destroy(currentlyPlacedDevice->GetSceneNode());
    currentlyPlacedDevice = nullptr;
  }
  DeviceWrapper* w = CreateWidget(device);
  if (w == nullptr) return;
  // The widget reports a removal request through this callback. The last argument is the look,
  // which starts at 0 here and comes from the stored record in LoadPlacedDevices.
  w->Initialize(
      device, [this](IDeviceWrapper* x) { OnDeviceRemovalClicked(x); }, 0);
  currentlyPlacedDevice = w;
  if (deviceNameToPlace != nullptr)
    deviceNameToPlace->text = DeviceText::Format(deviceNameToPlaceTemplate, {device->Label()});
  SetUI(PlacingDevicesUIPage::ChooseStyle);
  // Taken again for each placement, so that aiming uses the lowest point as it is now and not as
  // it was at Start.
  plane = engine::Plane(engine::vec::Up, PointsManager::Instance().LowestPositionedPoint());
  currentlyDeviceStyle = 0;
  w->SetStyle(0);
  w->SetPlacementMode(true);
  SetPlacementModeOnAll(true);
  // A shade is offered its own look first (the looks after it cycle as for any dimmer).
  if (HasFlag(device->DeviceCapability(), Capability::WindowShade) &&
      HasFlag(device->DeviceCapability(), Capability::SwitchLevel)) {
    const auto& names = WidgetTemplates::DimmerStyleNames();
    const auto shade = std::find(names.begin(), names.end(), "Window shade");
    // The name list and the widget's own count are checked against each other. Were the shade look
    // at index 3 and the widget had 3 styles (0 to 2), the look would stay at 0.
    if (shade != names.end() && shade - names.begin() < w->GetNumberOfStyles()) {
      currentlyDeviceStyle = static_cast<int>(shade - names.begin());
      w->SetStyle(currentlyDeviceStyle);
    }
  }
}

// Runs every frame while a widget is being placed. It has no branch for the adjusting step, where
// the widget must stay put; following the camera there would undo each nudge in the next frame.
void PlaceDevicesManager::PlaceFollowingCamera(engine::Camera& cam) {
  engine::SceneNode& widget = *currentlyPlacedDevice->GetSceneNode();
  const engine::SceneNode& cn = cam.node();
  const Vector3 camPos = cn.position(), fwd = cn.forward();
  if (currentPlacingDevicesUIPage == PlacingDevicesUIPage::ChooseStyle) {
    // Switches the page on again if something else has hidden it while the step is still the style
    // choice.
    if (choosingDeviceStylePage != nullptr && !choosingDeviceStylePage->activeSelf())
      choosingDeviceStylePage->SetActive(true);
    const Vector3 e = cn.eulerAngles();
    // Holds the widget 4 units ahead of the camera and half a unit above the centre line, tilted
    // 25 degrees from the camera's pitch. The backdrop goes at 5 units, behind the widget.
    widget.SetPosition(camPos + fwd * 4.0f + cn.up() * 0.5f);
    widget.SetEulerAngles({e.x - 25.0f, e.y, e.z});
    if (devicePlacementBackgroundPlane != nullptr) {
      devicePlacementBackgroundPlane->SetPosition(camPos + fwd * 5.0f);
      devicePlacementBackgroundPlane->SetEulerAngles({e.x - 90.0f, e.y, e.z});
    }
  } else if (currentPlacingDevicesUIPage == PlacingDevicesUIPage::Placing) {
    const engine::Ray r(camPos, fwd);
    float enter = 0.0f;
    // The floor gives the first position and a hit in the point cloud then overrides it. With
    // neither, the widget keeps its last position.
    if (plane.Raycast(r, enter)) widget.SetPosition(r.GetPoint(enter));
    Vector3 h;
    // Searches up to 20 units ahead. The widget is set 0.2 in front of the hit on the same ray, so
    // a hit at a distance of 3.0 puts it at 2.8.
    if (PointsManager::Instance().RayCastPer10Cm(camPos, camPos + fwd * 20.0f, h))
      widget.SetPosition(r.GetPoint(engine::Distance(camPos, h) - 0.2f));
    // Drops the camera's pitch, so looking down at a spot does not tip the widget over. The other
    // two angles follow the camera.
    const Vector3 e = cn.eulerAngles();
    widget.SetEulerAngles({0.0f, e.y, e.z});
  }
}

void PlaceDevicesManager::Update() {
  // Tried each frame until a Hue light has a widget. From then on the task id is not 0 and the
  // test fails.
  if (hueEventsTask == 0) FollowHueEvents();
  if (currentlyPlacedDevice != nullptr)
    if (engine::Camera* cam = CurrentCamera()) PlaceFollowingCamera(*cam);
  const float now = Now();
  // The time is noted before the refresh, and JustClickedOn and OnNavigatedTo set it too, so the
  // interval counts from the latest of these.
  if (now - lastDeviceCheckTime > DeviceRefreshIntervalInSec) {
    lastDeviceCheckTime = now;
    RefreshDevicesState(nullptr);
  }
}

void PlaceDevicesManager::OnDestroy() {
  // The listener holds a pointer to this object and must not outlive it. It was set only if the
  // task was started.
  if (hueEventsTask != 0) HueEventStream::SetListener(nullptr);
}

void PlaceDevicesManager::FollowHueEvents() {
  const bool anyHue =
      std::any_of(allPlacedDevices.begin(), allPlacedDevices.end(), [](IDeviceWrapper* w) {
        return w->GetSmartDevice() != nullptr &&
               w->GetSmartDevice()->SmartDeviceType() == SmartDeviceType::HueLightDevice;
      });
  if (!anyHue) return;
  // Set before the stream starts, so that its first event already finds a listener.
  HueEventStream::SetListener([this](const std::string& id) { OnHueLightChanged(id); });
  hueEventsTask = StartTask(HueEventStream::Run());
}

// An empty id stands for all Hue lights. Otherwise only widgets whose id is exactly equal are read
// again, and one light may have several.
void PlaceDevicesManager::OnHueLightChanged(const std::string& lightId) {
  for (IDeviceWrapper* w : allPlacedDevices) {
    const SmartDevice* d = w->GetSmartDevice().get();
    engine::SceneNode* n = w->GetSceneNode();
    // A widget marked for destruction may still be listed, so it is skipped along with those of
    // other device types.
    if (d == nullptr || n == nullptr || n->pendingDestroy() ||
        d->SmartDeviceType() != SmartDeviceType::HueLightDevice)
      continue;
    if (lightId.empty() || d->DeviceId() == lightId) w->RefreshState();
  }
}

// ---- style ----

void PlaceDevicesManager::OnDeviceStyleNextClick() {
  if (currentlyPlacedDevice == nullptr) return;
  // The count comes from the widget itself, and a count of 0 must return before the modulo below.
  // With 3 styles the index goes 0, 1, 2 and back to 0.
  const int n = currentlyPlacedDevice->GetNumberOfStyles();
  if (n <= 0) return;
  currentlyDeviceStyle = (currentlyDeviceStyle + 1) % n;
  currentlyPlacedDevice->SetStyle(currentlyDeviceStyle);
}

void PlaceDevicesManager::OnDeviceStylePrevClick() {
  if (currentlyPlacedDevice == nullptr) return;
  currentlyDeviceStyle -= 1;
  // Going back from 0 wraps to the last look: with 3 styles, -1 becomes 2. With no styles the max
  // keeps the index at 0.
  if (currentlyDeviceStyle < 0)
    currentlyDeviceStyle = std::max(0, currentlyPlacedDevice->GetNumberOfStyles() - 1);
  currentlyPlacedDevice->SetStyle(currentlyDeviceStyle);
}

void PlaceDevicesManager::OnDeviceStyleChooseClicked() { SetUI(PlacingDevicesUIPage::Placing); }

// Gives up the placement. The pointer is cleared together with the destroy, as Update would
// otherwise go on moving the destroyed widget.
void PlaceDevicesManager::OnDeviceStyleChooseCancelClicked() {
  if (currentlyPlacedDevice != nullptr) scene().Destroy(currentlyPlacedDevice->GetSceneNode());
  currentlyPlacedDevice = nullptr;
  SetPlacementModeOnAll(false);
  NavigateToPlaceDevicePage();
}

// Leads back to the device list, through the screens' page switch when there is one. The direct
// way reloads the list and returns to its step.
void PlaceDevicesManager::NavigateToPlaceDevicePage() {
  if (navigateToPlaceDevicePage)
    navigateToPlaceDevicePage();
  else
    OnNavigatedTo();
}

// ---- aiming and adjusting ----

void PlaceDevicesManager::OnPlaceDeviceBeforeAdjustmentClicked() {
  SetUI(PlacingDevicesUIPage::Adjusting);
}
// Goes back to the looks with the same widget, which keeps the style chosen so far.
void PlaceDevicesManager::OnPlaceDeviceCancelClicked() { SetUI(PlacingDevicesUIPage::ChooseStyle); }
void PlaceDevicesManager::OnDeviceAdjustmentCancelClicked() {
  SetUI(PlacingDevicesUIPage::Placing);
}

// Shared by the six nudge handlers. It does nothing when no widget is being placed.
void PlaceDevicesManager::MoveCurrentlyPlaced(const Vector3& delta) {
  if (currentlyPlacedDevice == nullptr) return;
  engine::SceneNode* n = currentlyPlacedDevice->GetSceneNode();
  n->SetPosition(n->position() + delta);
}

namespace {
// Removes the vertical part of a direction, so nudging sideways, away or closer leaves the
// widget's height alone even when the camera looks down.
Vector3 Flat(const Vector3& v) { return engine::ProjectOnPlane(v, engine::vec::Up); }
}  // namespace

// Directions are taken from the camera and not from the widget, so "right" is right on the screen
// however the widget is turned. Without a camera the tap has no effect.
void PlaceDevicesManager::OnDevicePlacementRightClicked() {
  if (engine::Camera* c = CurrentCamera())
    MoveCurrentlyPlaced(Flat(c->node().right()) * DeviceAdjustmentStep);
}
void PlaceDevicesManager::OnDevicePlacementLeftClicked() {
  if (engine::Camera* c = CurrentCamera())
    MoveCurrentlyPlaced(Flat(-c->node().right()) * DeviceAdjustmentStep);
}
void PlaceDevicesManager::OnDevicePlacementForwardClicked() {
  if (engine::Camera* c = CurrentCamera())
    MoveCurrentlyPlaced(Flat(c->node().forward()) * DeviceAdjustmentStep);
}
void PlaceDevicesManager::OnDevicePlacementBackwardClicked() {
  if (engine::Camera* c = CurrentCamera())
    MoveCurrentlyPlaced(Flat(c->node().forward()) * -DeviceAdjustmentStep);
}
// Up and down use the world's vertical axis and need no camera.
void PlaceDevicesManager::OnDevicePlacementUpClicked() {
  MoveCurrentlyPlaced(engine::vec::Up * DeviceAdjustmentStep);
}
void PlaceDevicesManager::OnDevicePlacementDownClicked() {
  MoveCurrentlyPlaced(engine::vec::Up * -DeviceAdjustmentStep);
}
void PlaceDevicesManager::OnDevicePlacementRotateRightClicked() {
  if (currentlyPlacedDevice == nullptr) return;
  engine::SceneNode* n = currentlyPlacedDevice->GetSceneNode();
  // Multiplying on the right turns the widget about its own up axis. At 5 degrees a tap, 18 taps
  // make a quarter turn.
  n->SetRotation(n->rotation() * engine::AngleAxis(RotationStepDegrees, engine::vec::Up));
}
void PlaceDevicesManager::OnDevicePlacementRotateLeftClicked() {
  if (currentlyPlacedDevice == nullptr) return;
  engine::SceneNode* n = currentlyPlacedDevice->GetSceneNode();
  n->SetRotation(n->rotation() * engine::AngleAxis(-RotationStepDegrees, engine::vec::Up));
}

// Stores the placement, with the node's current position and turn, and makes the widget one of the
// placed ones.
void PlaceDevicesManager::OnPlaceDeviceClicked() {
  if (currentlyPlacedDevice == nullptr) return;
  if (devicesManager != nullptr && currentlyPlacedDevice->GetSmartDevice() != nullptr)
    devicesManager->AddPlacedDevice(*currentlyPlacedDevice->GetSceneNode(),
                                    *currentlyPlacedDevice->GetSmartDevice(),
                                    currentlyPlacedDevice->GetDeviceIconStyle());
  // Has to come before SetPlacementModeOnAll(false), which reaches only listed widgets; otherwise
  // the new widget would go on ignoring taps.
  allPlacedDevices.push_back(currentlyPlacedDevice);
  currentlyPlacedDevice = nullptr;
  SetPlacementModeOnAll(false);
  NavigateToPlaceDevicePage();
}

// ---- removal ----

void PlaceDevicesManager::EnableRemovalMode() {
  for (IDeviceWrapper* w : allPlacedDevices) w->SetRemovalMode(true);
}

void PlaceDevicesManager::DisableRemovalMode() {
  for (IDeviceWrapper* w : allPlacedDevices) w->SetRemovalMode(false);
}

// Only remembers the widget and asks the user. Nothing is removed until
// OnConfirmedRemoveDevicePlacementClicked.
void PlaceDevicesManager::OnDeviceRemovalClicked(IDeviceWrapper* widget) {
  if (widget == nullptr) return;
  currentlyRemovedDevice = widget;
  if (deviceNameToRemove != nullptr && widget->GetSmartDevice() != nullptr)
    deviceNameToRemove->text =
        DeviceText::Format(deviceNameToRemoveTemplate, {widget->GetSmartDevice()->Label()});
  if (removeDevicePlacementDialog != nullptr) removeDevicePlacementDialog->SetActive(true);
}

void PlaceDevicesManager::OnConfirmedRemoveDevicePlacementClicked() {
  IDeviceWrapper* w = currentlyRemovedDevice;
  // The widget may have gone while the dialog was open, for example when the floor's widgets were
  // cleared. IsLive must come before any use of the pointer.
  if (w == nullptr || !IsLive(w)) {
    currentlyRemovedDevice = nullptr;
    return;
  }
  // The stored record is removed while the widget and its node can still be asked for the id; the
  // destroy comes last.
  if (devicesManager != nullptr && w->GetSmartDevice() != nullptr)
    devicesManager->RemovePlacedDevice(w->GetSmartDevice()->DeviceId(), w->GetSceneNode());
  allPlacedDevices.erase(std::remove(allPlacedDevices.begin(), allPlacedDevices.end(), w),
                         allPlacedDevices.end());
  scene().Destroy(w->GetSceneNode());
  currentlyRemovedDevice = nullptr;
}

// ---- rebuilding and refreshing ----

void PlaceDevicesManager::LoadPlacedDevices() {
  const std::vector<SmartDeviceWithPlacement> records =
      devicesManager != nullptr ? devicesManager->LoadPlacedDevices()
                                : std::vector<SmartDeviceWithPlacement>{};
  // Drops only the pointers. The old nodes are destroyed by UnplaceExistingDevices, which has to
  // run first or they stay in the scene.
  allPlacedDevices.clear();
  for (const SmartDeviceWithPlacement& r : records) {
    DeviceWrapper* w = CreateWidget(r.SmartDevice());
    // A record whose device is missing or cannot have a widget is left out here but stays in the
    // stored placements.
    if (w == nullptr) continue;
    w->node().SetPosition(r.Position());
    w->node().SetRotation(r.Rotation());
    w->Initialize(
        r.SmartDevice(), [this](IDeviceWrapper* x) { OnDeviceRemovalClicked(x); },
        r.DeviceIconStyle());
    allPlacedDevices.push_back(w);
  }
  // Reports the number of widgets made, which is lower than the number of records when some were
  // skipped.
  engine::Analytics::LogEvent(
      LoadPlacedDevicesEvent,
      {{"allPlacedDevices", static_cast<int64_t>(allPlacedDevices.size())}});
}

// Clears the scene without touching the stored placements, so LoadPlacedDevices can build them
// again. A pending removal is forgotten, as its widget is among those destroyed.
void PlaceDevicesManager::UnplaceExistingDevices() {
  for (IDeviceWrapper* w : allPlacedDevices) scene().Destroy(w->GetSceneNode());
  allPlacedDevices.clear();
  currentlyRemovedDevice = nullptr;
}

// Compares addresses only and does not read through the pointer, so it can be asked about a widget
// that no longer exists.
bool PlaceDevicesManager::IsLive(const IDeviceWrapper* widget) const {
  return std::find(allPlacedDevices.begin(), allPlacedDevices.end(), widget) !=
         allPlacedDevices.end();
}

// Asks each listed widget to read its device again. The exception is matched by scene node, and
// null excepts none.
void PlaceDevicesManager::RefreshDevicesState(IDeviceWrapper* exceptThisDevice) {
  for (IDeviceWrapper* w : allPlacedDevices) {
    engine::SceneNode* n = w->GetSceneNode();
    if (n == nullptr || n->pendingDestroy()) continue;
    if (exceptThisDevice != nullptr && exceptThisDevice->GetSceneNode() == n) continue;
    w->RefreshState();
  }
}

// Call after a widget was operated. Other widgets of the same device, matched by id without regard
// to case, read their state again 5 seconds later.
void PlaceDevicesManager::JustClickedOn(IDeviceWrapper* widget) {
  // Puts off the periodic refresh, so that it does not fall right after the user's tap.
  lastDeviceCheckTime = Now();
  if (widget == nullptr || widget->GetSmartDevice() == nullptr) return;
  const std::string& id = widget->GetSmartDevice()->DeviceId();
  for (IDeviceWrapper* other : allPlacedDevices) {
    if (other->GetSceneNode() == widget->GetSceneNode() || other->GetSmartDevice() == nullptr)
      continue;
    if (!DeviceText::EqualsIgnoreCase(other->GetSmartDevice()->DeviceId(), id)) continue;
    // The twin may be gone by the time the delay ends (removed, floor changed).
    StartTask(engine::WaitAndDo(TwinRefreshDelaySec, [this, other] {
      if (IsLive(other) && !other->GetSceneNode()->pendingDestroy()) other->RefreshState();
    }));
  }
}

}  // namespace havrelo

#pragma once
// Everything the user does with widgets apart from operating them: the device list of the
// connected services, choosing a widget's look, aiming it into the cloud, nudging it into place
// and confirming it; removing placements; rebuilding all widgets of the current floor; and
// re-reading device state every 10 s and 5 s after a twin widget was used. The pages are scene
// nodes set up by PlacementPages and held in the fields below. Frame thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Task.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SingletonBehaviour.h"

namespace engine {
class Camera;
class Label;
class SceneNode;
}  // namespace engine

namespace havrelo {

class ViewCamera;

class DeviceWrapper;
class DevicesManager;
class IDeviceWrapper;
class SmartDevice;

enum class PlacingDevicesUIPage {
  Placing = 0,
  Adjusting = 1,
  ChooseStyle = 2,
  SelectDeviceToPlace = 3
};

class PlaceDevicesManager : public engine::SingletonBehaviour<PlaceDevicesManager> {
 public:
  static constexpr float DeviceRefreshIntervalInSec = 10.0f;
  static constexpr float DeviceAdjustmentStep = 0.05f;
  static constexpr float CameraMinimumDistanceToSurfaceWhenChoosingStyle = 10.0f;
  static constexpr float TwinRefreshDelaySec = 5.0f;
  static constexpr float RotationStepDegrees = 5.0f;
  static constexpr const char* BrandSmartThings = "SmartThings";
  static constexpr const char* BrandPhilipsHue = "Philips Hue";
  static constexpr const char* LoadPlacedDevicesEvent = "PlaceDeviceManager.LoadPlacedDevices";

  // Set by the scene description. The view camera is handed on to the widgets made here; without
  // it the main camera stands in.
  const ViewCamera* viewCamera = nullptr;
  engine::SceneNode* scrollDevicesContentParent = nullptr;
  engine::Template deviceButtonTemplate;
  engine::SceneNode* dialogToShowWhenWeDontHaveDevices = nullptr;
  engine::Template switchDeviceTemplate;
  engine::Template dimmerDeviceTemplate;
  engine::SceneNode* selectDeviceToPlacePage = nullptr;
  engine::SceneNode* choosingDeviceStylePage = nullptr;
  engine::SceneNode* placingPage = nullptr;
  engine::SceneNode* postPlacementAdjustmentPage = nullptr;
  engine::SceneNode* devicesParentNode = nullptr;
  engine::Label* deviceNameToPlace = nullptr;
  engine::Label* deviceNameToRemove = nullptr;
  engine::SceneNode* removeDevicePlacementDialog = nullptr;
  DevicesManager* devicesManager = nullptr;
  engine::Template devicePlacementBackgroundPlaneTemplate;

  // The page switch's "show the place-device page"; the screens set it. Without it the list is
  // reloaded here directly.
  std::function<void()> navigateToPlaceDevicePage;

  // Entry points.
  void OnNavigatedTo();
  void LoadPlacedDevices();
  void UnplaceExistingDevices();
  void EnableRemovalMode();
  void DisableRemovalMode();
  void JustClickedOn(IDeviceWrapper* widget);
  void RefreshDevicesState(IDeviceWrapper* exceptThisDevice = nullptr);
  PlacingDevicesUIPage CurrentPlacingDevicesUIPage() const { return currentPlacingDevicesUIPage; }
  // The style choice is on screen (its step, with its page shown when there is one): the view
  // camera leaves touches alone meanwhile.
  bool IsChoosingStyle() const;
  void SetUI(PlacingDevicesUIPage step);

  // Control handlers.
  void OnDeviceButtonClick(const std::shared_ptr<SmartDevice>& device);
  void OnDeviceStyleNextClick();
  void OnDeviceStylePrevClick();
  void OnDeviceStyleChooseClicked();
  void OnDeviceStyleChooseCancelClicked();
  void OnPlaceDeviceBeforeAdjustmentClicked();
  void OnPlaceDeviceCancelClicked();
  void OnDeviceAdjustmentCancelClicked();
  void OnPlaceDeviceClicked();
  void OnDevicePlacementRightClicked();
  void OnDevicePlacementLeftClicked();
  void OnDevicePlacementForwardClicked();
  void OnDevicePlacementBackwardClicked();
  void OnDevicePlacementUpClicked();
  void OnDevicePlacementDownClicked();
  void OnDevicePlacementRotateRightClicked();
  void OnDevicePlacementRotateLeftClicked();
  void OnConfirmedRemoveDevicePlacementClicked();
  void OnDeviceRemovalClicked(IDeviceWrapper* widget);

  // State, for the screens and tests.
  const std::vector<IDeviceWrapper*>& AllPlacedDevices() const { return allPlacedDevices; }
  // A widget set up by other means (the gallery of looks): listed with the placed ones, so that
  // it gets its name plate.
  void AdoptPlacedWidget(IDeviceWrapper* widget) { allPlacedDevices.push_back(widget); }
  IDeviceWrapper* CurrentlyPlacedDevice() const { return currentlyPlacedDevice; }
  IDeviceWrapper* CurrentlyRemovedDevice() const { return currentlyRemovedDevice; }
  int CurrentlyDeviceStyle() const { return currentlyDeviceStyle; }
  float LastDeviceCheckTime() const { return lastDeviceCheckTime; }
  engine::SceneNode* DevicePlacementBackgroundPlane() const {
    return devicePlacementBackgroundPlane;
  }
  // True while the device list is being read from the services.
  bool IsLoadingDevices() const { return loadingDevices; }

  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  using DeviceList = std::vector<std::shared_ptr<SmartDevice>>;

  void LoadDevices();
  engine::Task LoadServiceDevices();
  void CleanDevicesList();
  void InitDevicesOnTheList(const DeviceList* list);
  void AddSeparator(const std::string& brand);
  // A widget of the kind the device's capabilities ask for under devicesParentNode, or null.
  DeviceWrapper* CreateWidget(const std::shared_ptr<SmartDevice>& device);
  void SetPlacementModeOnAll(bool placementMode);
  void NavigateToPlaceDevicePage();
  void MoveCurrentlyPlaced(const engine::Vector3& delta);
  engine::Camera* CurrentCamera() const;
  engine::Vector3 GroundPointAtViewCentre(engine::Camera& cam) const;
  void DestroyBackdrop();
  void PlaceFollowingCamera(engine::Camera& cam);
  bool IsLive(const IDeviceWrapper* widget) const;
  // Once a Hue light has a widget: follows the bridge's event stream, so that its widgets show
  // changes as they happen and stop asking the bridge while the stream is up.
  void FollowHueEvents();
  void OnHueLightChanged(const std::string& lightId);

  std::string deviceNameToPlaceTemplate;
  std::string deviceNameToRemoveTemplate;
  engine::Plane plane;
  IDeviceWrapper* currentlyPlacedDevice = nullptr;
  engine::SceneNode* devicePlacementBackgroundPlane = nullptr;
  int currentlyDeviceStyle = 0;
  IDeviceWrapper* currentlyRemovedDevice = nullptr;
  std::vector<IDeviceWrapper*> allPlacedDevices;
  float lastDeviceCheckTime = 0.0f;
  PlacingDevicesUIPage currentPlacingDevicesUIPage = PlacingDevicesUIPage::SelectDeviceToPlace;
  bool loadingDevices = false;
  bool anyDeviceFound = false;
  engine::TaskId listTask = 0;
  engine::TaskId hueEventsTask = 0;
};

}  // namespace havrelo

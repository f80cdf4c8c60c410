#include "app/AppScene.h"

#include <memory>

#include "app/AppPages.h"
#include "app/HomeTransferScreens.h"
#include "app/SimPhone.h"
#include "engine/ar/ArSessionComponent.h"
#include "engine/core/HostLog.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/platform/Application.h"
#include "engine/render/Camera.h"
#include "engine/scene/Scene.h"
#include "scanning/DelayedMeshProvider.h"
#include "scanning/PointCloudTemplate.h"
#include "scanning/PointsManager.h"
#include "sim/HomeLoader.h"
#include "sim/SimArDevice.h"
#include "storage/HomeFileManager.h"
#include "storage/HomeTransfer.h"
#include "devices/HueHubDiscovery.h"
#include "placement/PlaceDevicesManager.h"
#include "placement/PlacementPages.h"
#include "ui/CameraManager.h"
#include "ui/FloorsManager.h"
#include "ui/FloorsPages.h"
#include "ui/MeshEditorManager.h"
#include "ui/OnboardingPages.h"
#include "ui/TrimPage.h"
#include "ui/Home3DViewManager.h"
#include "ui/HomeScanManager.h"
#include "ui/Icons.h"
#include "ui/PageKit.h"
#include "ui/ScanDriverLinks.h"
#include "ui/ShellLabels.h"
#include "ui/Toast.h"
#include "ui/UIManager.h"
#include "ui/UtilsManager.h"

namespace havrelo {

namespace {

using namespace engine;

std::shared_ptr<const sim::Home> MakeHome(const AppSceneOptions& o) {
  std::string error;
  std::shared_ptr<const sim::Home> home =
      sim::HomeLoader::Open(o.homePreset, o.seed, o.meshFile, error);
  if (home == nullptr) HostLog::Error("Cannot open the home: " + error);
  return home;
}

}  // namespace

bool BuildAppScene(Scene& scene, const AppSceneOptions& o) {
  std::shared_ptr<const sim::Home> home = MakeHome(o);
  if (home == nullptr) return false;

  scene.CreateNode("Icons")->AddComponent<IconSet>();

  // The simulated phone: the device moves the AR camera while tracking runs.
  SceneNode* arCameraNode = scene.CreateNode("AR Camera");
  auto* arCamera = arCameraNode->AddComponent<Camera>();
  sim::SimArDeviceSettings settings;
  settings.screenWidth = Application::ScreenWidth();
  settings.screenHeight = Application::ScreenHeight();
  arCamera->fieldOfView = settings.longSideFovDegrees;
  arCamera->nearClipPlane = settings.nearClip;
  arCamera->backgroundColor = look::Background;
  arCameraNode->SetPosition({0, 1.5f, -1});
  auto* device =
      scene.CreateNode("AR Device")->AddComponent<sim::SimArDevice>(home, settings, arCameraNode);
  if (o.manual) device->walk().SetManual(true);
  arCameraNode->AddComponent<SimPhoneView>(device, arCamera);
  SceneNode* arSession = scene.CreateNode("AR Session");
  arSession->SetActive(false);
  arSession->AddComponent<ArSessionComponent>(device);
  scene.CreateNode("User Avatar")->AddComponent<UserAvatar>()->arCamera = arCameraNode;

  // While scanning a second camera draws the cloud over the live image, into an image of its own.
  SceneNode* followNode = scene.CreateNode("3D View Camera");
  auto* followCamera = followNode->AddComponent<Camera>();
  followCamera->clearFlags = CameraClearFlags::SolidColor;
  followCamera->backgroundColor = {0, 0, 0, 0};
  followCamera->depth = 1;

  // The scan driver; the floors' point buffers live under one parent, one buffer node per
  // instance of the point-cloud template.
  SceneNode* floorsParent = scene.CreateNode("Floors");
  SceneNode* providerNode = scene.CreateNode("Delayed Mesh Provider");
  providerNode->SetActive(false);
  auto* provider = providerNode->AddComponent<DelayedMeshProvider>();
  provider->ConnectArDevice(*device);
  provider->arMeshManagerNode = &device->node();
  provider->floorsParentNode = floorsParent;
  provider->pointCloudTemplate = MakePointCloudTemplate();
  // Headless runs drive the frame clock; the processing and loading slices keep to wall time.
  provider->budgetClock = [] { return Application::TimeSinceStartup() * 1000.0; };
  provider->SetScreenSize(static_cast<float>(settings.screenWidth),
                          static_cast<float>(settings.screenHeight));

  // The interface: a canvas, the follow camera's image under everything, the safe area, pages.
  SceneNode* canvasNode = scene.CreateNode("Canvas");
  canvasNode->AddComponent<Canvas>()->fitReference = true;
  if (o.safeAreaTop > 0 || o.safeAreaBottom > 0)
    canvasNode->AddComponent<SimulatedInsets>(o.safeAreaTop, o.safeAreaBottom);
  auto* overlayImage = scene.CreateNode("3D View Image", canvasNode)->AddComponent<Image>();
  overlayImage->SetStretch(0, 0, 0, 0);
  SceneNode* safeArea = scene.CreateNode("SafeArea", canvasNode);
  auto* safePanel = safeArea->AddComponent<Panel>();
  safePanel->color = look::Transparent;
  safePanel->raycastTarget = false;
  auto* fit = safeArea->AddComponent<CanvasSafeArea>();
  fit->SafeAreaRect = safePanel;
  // In a window wider than a phone the pages keep a phone's shape, centred over the view.
  SceneNode* column = scene.CreateNode("PageColumn", safeArea);
  auto* columnPanel = column->AddComponent<Panel>();
  columnPanel->color = look::Transparent;
  columnPanel->raycastTarget = false;
  column->AddComponent<PortraitColumn>()->element = columnPanel;
  safeArea = column;

  // Every screen, created once; their node is enabled once they are wired.
  SceneNode* managers = scene.CreateNode("Screens");
  managers->SetActive(false);
  auto* utils = managers->AddComponent<UtilsManager>();
  utils->arDevice = device;
  auto* cameras = managers->AddComponent<CameraManager>();
  cameras->arCamera = arCamera;
  cameras->camera3DView = followCamera;
  cameras->rawImageForRendering3DView = overlayImage;
  auto* homeScan = managers->AddComponent<HomeScanManager>();
  auto* view = managers->AddComponent<Home3DViewManager>();
  auto* floors = managers->AddComponent<FloorsManager>();

  ShellPages shell = BuildShellPages(*safeArea);
  const OnboardingPages onboarding = BuildOnboardingPages(*safeArea);
  SceneNode* scanPage = BuildHomeScanPage(*safeArea, *homeScan);
  if (o.manual) BuildWalkKeysLegend(*scanPage);
  SceneNode* viewPage = BuildHome3DViewPage(*safeArea, *view);
  BuildFloorPages(*view, *floors);
  const TrimPage trim = BuildTrimPage(*safeArea, *scene.CreateNode("Trim Cut Plane"));
  SceneNode* trimPage = trim.trimMeshCeilingPage;

  auto toPage = [](UIPage page) {
    return [page] {
      if (UIManager::Instance != nullptr) UIManager::Instance->SetUIPage(page);
    };
  };
  PlacementPageHooks placementHooks;
  placementHooks.onBack = [] { UIManager::Back(); };
  placementHooks.onRemovalDone = toPage(UIPage::Home3DView);
  placementHooks.navigateToPlaceDevicePage = toPage(UIPage::PlaceDevice);
  PlacementComponents placement = BuildPlacement(scene, safeArea, placementHooks);
  // Built last so the line lies over every page.
  BuildToast(*safeArea);
  PlaceDevicesManager* place = placement.placeDevicesManager;

  for (SceneNode* page :
       {shell.welcomePage, shell.getStartedPage, shell.getStartedScanningNotSupportedPage,
        onboarding.addDevicesManufacturesPage, onboarding.addSmartThingsDevicesManufacturesPage,
        onboarding.addHuePhilipsDevicesManufacturesPage, placement.placeDevicePage,
        placement.removeDevicePage, trimPage, scanPage, viewPage})
    page->SetActive(false);

  auto followAr = [cameras](bool follow) {
    cameras->SetCameraMode(follow ? CameraManager::Camera3DMode::FollowARCamera
                                  : CameraManager::Camera3DMode::UserControlled);
  };
  homeScan->arSession = arSession;
  homeScan->setCameraFollowsAr = followAr;
  ConnectScanDriver(*provider, floors, trim.manager);
  provider->OpenHome3DView = toPage(UIPage::Home3DView);
  auto& driver = homeScan->scanDriver;
  driver.StartScanning = [provider](const std::string& g) { provider->StartScanning(g); };
  driver.StopScanning = [provider] { provider->StopScanning(); };
  driver.ProcessMeshAterCollection = [provider](const std::string& g) {
    provider->ProcessMeshAterCollection(g);
  };
  driver.ResetExistingMesh = [provider](bool all) { provider->ResetExistingMesh(all); };
  driver.LoadMesh = [provider] { return provider->LoadMesh(); };
  driver.PercentageOfDensityPointsLoaded = [provider] {
    return provider->PercentageOfDensityPointsLoaded();
  };
  driver.PercentageOfProcessingLoaded = [provider] {
    return provider->PercentageOfProcessingLoaded();
  };
  driver.CancelScanning = [provider] {
    provider->StopScanning();
    provider->WaitForScanWorker();  // a frame in flight would add points after the reset
    provider->ResetExistingMesh(true);
  };
  driver.ScannedPointCount = [] {
    return static_cast<size_t>(PointsManager::Instance().Count());
  };
  providerNode->SetActive(true);
  view->arSession = arSession;
  view->homeScanManager = homeScan;
  view->screens.SetCameraFollowsAr = followAr;
  WireHomeTransfer(*view);
  view->screens.UnplaceExistingDevices = [place] { place->UnplaceExistingDevices(); };
  view->screens.EnableRemovalMode = [place] { place->EnableRemovalMode(); };
  floors->screens.UnplaceExistingDevices = [place] { place->UnplaceExistingDevices(); };
  floors->screens.LoadPlacedDevices = [place] { place->LoadPlacedDevices(); };
  managers->SetActive(true);

  // The page switch comes last: enabling it makes the start-up decision.
  SceneNode* shellNode = scene.CreateNode("UIManager");
  shellNode->SetActive(false);
  auto* ui = shellNode->AddComponent<UIManager>();
  ui->welcomePage = shell.welcomePage;
  ui->getStartedPage = shell.getStartedPage;
  ui->getStartedScanningNotSupportedPage = shell.getStartedScanningNotSupportedPage;
  ui->addDevicesManufacturesPage = onboarding.addDevicesManufacturesPage;
  ui->addSmartThingsDevicesManufacturesPage = onboarding.addSmartThingsDevicesManufacturesPage;
  ui->addHuePhilipsDevicesManufacturesPage = onboarding.addHuePhilipsDevicesManufacturesPage;
  ui->placeDevicePage = placement.placeDevicePage;
  ui->removeDevicePage = placement.removeDevicePage;
  ui->trimMeshCeilingPage = trimPage;
  ui->homeScanPage = scanPage;
  ui->home3DViewPage = viewPage;
  ui->homeScanManager = homeScan;
  ui->home3DViewManager = view;
  auto& s = ui->screens;
  s.PlaceDevicesOnNavigatedTo = [place] { place->OnNavigatedTo(); };
  s.UnplaceExistingDevices = [place] { place->UnplaceExistingDevices(); };
  s.LoadPlacedDevices = [place] { place->LoadPlacedDevices(); };
  s.DisableRemovalMode = [place] { place->DisableRemovalMode(); };
  s.FindBridgeAddress = [ui] { ui->StartTask(HueHubDiscovery::SetCurrentIpAddress()); };
  s.IsMeshSubsystemSupported = [utils] { return utils->IsMeshSubsystemSupported(); };
  ConnectOnboarding(*onboarding.manager, *ui);
  ConnectTrim(*trim.manager, *ui);
  ConnectFloors(*floors, *ui, *view, *homeScan);
  shellNode->SetActive(true);
  return true;
}

}  // namespace havrelo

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
#include "engine/render/PointMaterials.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/scene/Scene.h"
#include "scanning/ARDensePointCloud.h"
#include "scanning/ARDensePointCloudMeshVisualizer.h"
#include "sim/HomeGenerator.h"
#include "sim/HomeLoader.h"
#include "sim/SimArDevice.h"
#include "ui/FloorsManager.h"
#include "ui/Home3DViewManager.h"
#include "ui/HomeScanManager.h"
#include "ui/Icons.h"
#include "ui/OnboardingPages.h"
#include "ui/PageKit.h"
#include "ui/ShellLabels.h"
#include "ui/TrimPage.h"
#include "ui/UIManager.h"
#include "ui/UtilsManager.h"

namespace havrelo {

namespace {

using namespace engine;

std::shared_ptr<const sim::Home> MakeHome(const AppSceneOptions& o) {
  if (!o.meshFile.empty()) {
    std::string error;
    std::shared_ptr<const sim::Home> home = sim::HomeLoader::Load(o.meshFile, error);
    if (home == nullptr) HostLog::Error("Cannot load the home " + o.meshFile + ": " + error);
    return home;
  }
  sim::HomePreset preset;
  if (!sim::HomeGenerator::ParsePreset(o.homePreset, preset)) {
    HostLog::Error("Unknown home preset '" + o.homePreset + "'");
    return nullptr;
  }
  return sim::HomeGenerator::Generate(preset, o.seed);
}

// One point-cloud render buffer: the buffer, its mesh builder and the renderer.
void PointBufferTemplate(SceneNode& root) {
  auto* renderer = root.AddComponent<PointMeshRenderer>();
  renderer->SetMaterial(&PointMaterials::Normal());
  auto* visualizer = root.AddComponent<ARDensePointCloudMeshVisualizer>();
  visualizer->iOSMaterialSmall = &PointMaterials::Small();
  visualizer->iOSMaterial = &PointMaterials::Normal();
  visualizer->iOSMaterialBig = &PointMaterials::Big();
  root.AddComponent<ARDensePointCloud>()->pointCloudVisualizer = visualizer;
}

// Until the scan driver is part of the scene, loading a floor opens the 3D view at once.
engine::Task OpenHome3DView() {
  if (UIManager::Instance != nullptr) UIManager::Instance->SetUIPage(UIPage::Home3DView);
  co_return;
}

}  // namespace

bool BuildAppScene(Scene& scene, const AppSceneOptions& o) {
  std::shared_ptr<const sim::Home> home = MakeHome(o);
  if (home == nullptr) return false;

  scene.CreateNode("Icons")->AddComponent<IconSet>();

  // The simulated phone: the device, its camera pose and the tracking switch.
  SceneNode* arCameraNode = scene.CreateNode("AR Camera");
  sim::SimArDeviceSettings settings;
  settings.screenWidth = Application::ScreenWidth();
  settings.screenHeight = Application::ScreenHeight();
  auto* device =
      scene.CreateNode("AR Device")->AddComponent<sim::SimArDevice>(home, settings, arCameraNode);
  if (o.manual) device->walk().SetManual(true);
  SceneNode* arSession = scene.CreateNode("AR Session");
  arSession->SetActive(false);
  arSession->AddComponent<ArSessionComponent>(device);

  // The view camera.
  SceneNode* cameraNode = scene.CreateNode("Main Camera");
  auto* camera = cameraNode->AddComponent<Camera>();
  camera->fieldOfView = settings.longSideFovDegrees;
  camera->nearClipPlane = settings.nearClip;
  camera->farClipPlane = 60.0f;
  camera->backgroundColor = look::Background;
  cameraNode->SetPosition({0, 1.5f, -1});
  auto* phoneView = cameraNode->AddComponent<SimPhoneView>(device, camera, arCameraNode);
  SceneNode* avatar = scene.CreateNode("User Avatar");
  avatar->AddComponent<UserAvatar>()->arCamera = arCameraNode;

  // The floors' point buffers live under one parent, one buffer per template instance.
  SceneNode* floorsParent = scene.CreateNode("Floors");
  const Template bufferTemplate = PointBufferTemplate;
  (void)floorsParent;
  (void)bufferTemplate;

  // The interface: a canvas, the safe area inside it, the pages.
  SceneNode* canvasNode = scene.CreateNode("Canvas");
  canvasNode->AddComponent<Canvas>();
  if (o.safeAreaTop > 0 || o.safeAreaBottom > 0)
    canvasNode->AddComponent<SimulatedInsets>(o.safeAreaTop, o.safeAreaBottom);
  SceneNode* safeArea = scene.CreateNode("SafeArea", canvasNode);
  auto* safePanel = safeArea->AddComponent<Panel>();
  safePanel->color = look::Transparent;
  safePanel->raycastTarget = false;
  auto* fit = safeArea->AddComponent<CanvasSafeArea>();
  fit->SafeAreaRect = safePanel;

  SceneNode* managers = scene.CreateNode("Screens");
  managers->SetActive(false);  // until wired: the 3D view reads its labels when first enabled
  auto* utils = managers->AddComponent<UtilsManager>();
  utils->arDevice = device;
  auto* homeScan = managers->AddComponent<HomeScanManager>();
  auto* view = managers->AddComponent<Home3DViewManager>();
  auto* floors = managers->AddComponent<FloorsManager>();

  ShellPages shell = BuildShellPages(*safeArea);
  SceneNode* scanPage = BuildHomeScanPage(*safeArea, *homeScan);
  SceneNode* viewPage = BuildHome3DViewPage(*safeArea, *view);
  BuildFloorPages(*view, *floors);
  for (SceneNode* page : {shell.welcomePage, shell.getStartedPage,
                          shell.getStartedScanningNotSupportedPage, shell.addDevicesManufacturesPage,
                          shell.addSmartThingsDevicesManufacturesPage,
                          shell.addHuePhilipsDevicesManufacturesPage, shell.placeDevicePage,
                          shell.removeDevicePage, shell.trimMeshCeilingPage, scanPage, viewPage})
    page->SetActive(false);

  auto followAr = [phoneView](bool follow) { phoneView->followArCamera = follow; };
  homeScan->arSession = arSession;
  homeScan->setCameraFollowsAr = followAr;
  homeScan->scanDriver.LoadMesh = OpenHome3DView;
  homeScan->floors.CreateNewEmptyFloor = [floors] { return floors->CreateNewEmptyFloor(); };
  homeScan->floors.UpdateFloorChangeButtonState = [floors] { floors->UpdateFloorChangeButtonState(); };
  view->screens.FloorsOnNavigatedTo = [floors] { floors->OnNavigatedTo(); };
  floors->screens.ResetHomeScan = [homeScan] { homeScan->ResetHomeScan(); };
  floors->screens.LoadMesh = [homeScan] { homeScan->LoadMesh(); };
  floors->screens.ReloadApp = [] {
    if (UIManager::Instance != nullptr) UIManager::Instance->ReloadApp();
  };
  floors->screens.ScanFloor = [](const std::string& floorGuid) {
    if (UIManager::Instance != nullptr) UIManager::Instance->SetUIPage(UIPage::HomeScan, floorGuid);
  };
  floors->screens.ShowHomeSetup = [view] { view->SetUI(Home3DViewManagerUIPage::HomeSetup); };
  floors->screens.ShowFloorDetails = [view] { view->SetUI(Home3DViewManagerUIPage::FloorDetails); };
  view->arSession = arSession;
  view->homeScanManager = homeScan;
  view->screens.SetCameraFollowsAr = followAr;
  WireHomeTransfer(*view);
  managers->SetActive(true);

  // The page switch comes last: enabling it makes the start-up decision.
  SceneNode* shellNode = scene.CreateNode("UIManager");
  shellNode->SetActive(false);
  auto* ui = shellNode->AddComponent<UIManager>();
  ui->welcomePage = shell.welcomePage;
  ui->getStartedPage = shell.getStartedPage;
  ui->getStartedScanningNotSupportedPage = shell.getStartedScanningNotSupportedPage;
  ui->addDevicesManufacturesPage = shell.addDevicesManufacturesPage;
  ui->addSmartThingsDevicesManufacturesPage = shell.addSmartThingsDevicesManufacturesPage;
  ui->addHuePhilipsDevicesManufacturesPage = shell.addHuePhilipsDevicesManufacturesPage;
  ui->placeDevicePage = shell.placeDevicePage;
  ui->removeDevicePage = shell.removeDevicePage;
  ui->trimMeshCeilingPage = shell.trimMeshCeilingPage;
  ui->homeScanPage = scanPage;
  ui->home3DViewPage = viewPage;
  ui->homeScanManager = homeScan;
  ui->home3DViewManager = view;
  ui->screens.IsMeshSubsystemSupported = [utils] { return utils->IsMeshSubsystemSupported(); };
  ConnectOnboarding(*shell.addDevicesManufacturesManager, *ui);
  ConnectTrim(*shell.meshEditorManager, *ui);
  shellNode->SetActive(true);
  return true;
}

}  // namespace havrelo

/*
 * Opens the run's source first, a simulated home or a recorded capture, and stops at a page that
 * says why if that fails. Then it builds outward: the AR device with its cameras, the mesh
 * provider, the canvas and pages, the screens. Nodes that need wiring are created switched off,
 * get their pointers, and are switched on in a fixed order: provider, screens, page switch. Both
 * kinds of phone end in one device pointer and one set of screen settings, so the provider and the
 * utilities need not know which kind runs.
 */
#include "app/AppScene.h"

#include <filesystem>
#include <memory>

#include "app/AppPages.h"
#include "app/CapturePhone.h"
#include "app/PlacementScreens.h"
#include "app/ProviderScanDriver.h"
#include "app/SimPhone.h"
#include "app/StartProblems.h"
#include "app/TouchRouter.h"
#include "capture/CaptureArDevice.h"
#include "capture/RecordingReader.h"
#include "engine/ar/ArSessionComponent.h"
#include "engine/core/HostLog.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/platform/Application.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/render/Camera.h"
#include "engine/scene/Scene.h"
#include "kit/Icons.h"
#include "kit/PageKit.h"
#include "kit/Toast.h"
#include "placement/PlaceDevicesManager.h"
#include "placement/PlacementPages.h"
#include "scanning/DelayedMeshProvider.h"
#include "scanning/PointCloudTemplate.h"
#include "sim/HomeLoader.h"
#include "sim/SimArDevice.h"
#include "storage/HomeEvents.h"
#include "ui/CameraManager.h"
#include "ui/FloorsManager.h"
#include "ui/FloorsPages.h"
#include "ui/Home3DViewManager.h"
#include "ui/Home3DViewPage.h"
#include "ui/HomeScanManager.h"
#include "ui/HomeScanPage.h"
#include "ui/MeshEditorManager.h"
#include "ui/OnboardingPages.h"
#include "ui/ScanDriverLinks.h"
#include "ui/ShellLabels.h"
#include "ui/TrimPage.h"
#include "ui/UIManager.h"
#include "ui/UtilsManager.h"

namespace havrelo {

namespace {

using namespace engine;

// Returns null with the reason in `error`, which the caller shows on the page as well. The result
// is shared and read-only.
std::shared_ptr<const sim::Home> MakeHome(const AppSceneOptions& o, std::string& error) {
  std::shared_ptr<const sim::Home> home =
      sim::HomeLoader::Open(o.homePreset, o.seed, o.meshFile,
                            {o.meshZUp ? sim::UpAxis::Z : sim::UpAxis::Y, o.meshScale}, error);
  if (home == nullptr) HostLog::Error("Cannot open the home: " + error);
  return home;
}

// The recording is allocated at once, so it can be asked for its frames even when no capture was
// opened; it is then simply empty.
struct CaptureSource {
  std::shared_ptr<capture::Recording> recording = std::make_shared<capture::Recording>();
  Vector3 up{0.0f, 1.0f, 0.0f};
};

// Fills `src` in two steps whose order matters: the up axis is chosen from the recording that the
// first step has just read. The first failure skips the rest and leaves its reason in `error`.
bool OpenCapture(const AppSceneOptions& o, CaptureSource& src, std::string& error) {
  capture::UpSource source;
  if (!capture::OpenRecording(o.captureDir, {}, *src.recording, error) ||
      !capture::ChooseUp(*src.recording, o.captureUp, src.up, source, error)) {
    HostLog::Error("Cannot play the recording: " + error);
    return false;
  }
  // `source` tells how the axis was found and serves this log line only.
  HostLog::Info("Playing the recording " + o.captureDir + ", up " +
                capture::DescribeUp(src.up, source));
  return true;
}

}  // namespace

// When false is returned, the scene holds the page with the reason and none of the app's nodes,
// since the source is opened before anything else is created.
bool BuildAppScene(Scene& scene, const AppSceneOptions& o) {
  std::shared_ptr<const sim::Home> home;
  CaptureSource captured;
  std::string openError;
  // A capture folder wins over the preset and the mesh file, which are then not opened, and `home`
  // stays null.
  if (!o.captureDir.empty()) {
    if (!OpenCapture(o, captured, openError)) {
      BuildCannotOpenHomePage(scene, openError);
      return false;
    }
  } else {
    home = MakeHome(o, openError);
    if (home == nullptr) {
      BuildCannotOpenHomePage(scene, openError);
      return false;
    }
  }

  scene.CreateNode("Icons")->AddComponent<IconSet>();

  // The simulated phone: the device moves the AR camera while tracking runs.
  SceneNode* arCameraNode = scene.CreateNode("AR Camera");
  auto* arCamera = arCameraNode->AddComponent<Camera>();
  // Starts from the window's size and the simulator's lens. The recording branch below replaces
  // the size and the field of view with its own.
  sim::SimArDeviceSettings settings;
  settings.screenWidth = Application::ScreenWidth();
  settings.screenHeight = Application::ScreenHeight();
  arCamera->fieldOfView = settings.longSideFovDegrees;
  arCamera->nearClipPlane = settings.nearClip;
  arCamera->backgroundColor = look::Background;
  arCameraNode->SetPosition({0, 1.5f, -1});
  ArDevice* device;
  SceneNode* deviceNode = scene.CreateNode("AR Device");
  // Stays null for the simulated phone; the progress bar further down is built only when it is
  // set.
  capture::CaptureArDevice* captureDevice = nullptr;
  // Without a capture the recording is still empty, and that picks the simulated phone.
  if (captured.recording->frames.empty()) {
    auto* simDevice = deviceNode->AddComponent<sim::SimArDevice>(home, settings, arCameraNode);
    // Set before the scene runs, so the tour does not take a step first.
    if (o.manual) simDevice->walk().SetManual(true);
    arCameraNode->AddComponent<SimPhoneView>(simDevice, arCamera);
    device = simDevice;
  } else {
    captureDevice = deviceNode->AddComponent<capture::CaptureArDevice>(
        captured.recording, capture::RecordingWorld(captured.up), capture::CaptureDeviceSettings{},
        arCameraNode);
    arCamera->fieldOfView = captureDevice->fieldOfView();
    // The device's display has the recorded image's shape, whatever the window's.
    settings.screenWidth = captureDevice->screenWidth();
    settings.screenHeight = captureDevice->screenHeight();
    device = captureDevice;
  }
  SceneNode* arSession = scene.CreateNode("AR Session");
  // Switched off before the session component is added. Nothing in this function switches it on:
  // the scan and view screens receive the node for that.
  arSession->SetActive(false);
  arSession->AddComponent<ArSessionComponent>(&device->session());
  scene.CreateNode("User Avatar")->AddComponent<UserAvatar>()->arCamera = arCameraNode;

  // While scanning a second camera draws the cloud over the live image, into an image of its own.
  SceneNode* followNode = scene.CreateNode("3D View Camera");
  auto* followCamera = followNode->AddComponent<Camera>();
  followCamera->clearFlags = CameraClearFlags::SolidColor;
  // Cleared to zero alpha, so that where no point is drawn the live image shows through the
  // overlay.
  followCamera->backgroundColor = {0, 0, 0, 0};
  followCamera->depth = 1;
  // Eye-dome lighting gives the cloud its shape; "EYE_DOME_LIGHTING" 0 turns it off.
  const bool dome = engine::Preferences::Get().GetInt(kEyeDomeLightingKey, 1) != 0;
  // One setting for both cameras, so the cloud has the same shading in the overlay as in the full
  // view.
  arCamera->eyeDomeLighting = dome;
  followCamera->eyeDomeLighting = dome;

  // The scan driver; the floors' point buffers live under one parent, one buffer node per
  // instance of the point-cloud template.
  SceneNode* floorsParent = scene.CreateNode("Floors");
  SceneNode* providerNode = scene.CreateNode("Delayed Mesh Provider");
  // Off while the device, the parent, the template and the page callback are handed over; it is
  // switched on further down, just before the screens.
  providerNode->SetActive(false);
  auto* provider = providerNode->AddComponent<DelayedMeshProvider>();
  provider->ConnectArDevice(*device, deviceNode);
  provider->SetFloorsParent(floorsParent);
  provider->SetPointCloudTemplate(MakePointCloudTemplate());
  // Headless runs drive the frame clock; the processing and loading slices keep to wall time.
  provider->SetBudgetClock([] { return Application::TimeSinceStartup() * 1000.0; });
  // These are the device's sizes. With a recording they are the recorded image's, not the
  // window's.
  provider->SetScreenSize(static_cast<float>(settings.screenWidth),
                          static_cast<float>(settings.screenHeight));

  // The interface: a canvas, the follow camera's image under everything, the safe area, pages.
  SceneNode* canvasNode = scene.CreateNode("Canvas");
  canvasNode->AddComponent<Canvas>()->fitReference = true;
  if (o.safeAreaTop > 0 || o.safeAreaBottom > 0)
    canvasNode->AddComponent<SimulatedInsets>(o.safeAreaTop, o.safeAreaBottom);
  auto* overlayImage = scene.CreateNode("3D View Image", canvasNode)->AddComponent<Image>();
  overlayImage->SetStretch(0, 0, 0, 0);
  if (captureDevice != nullptr) {
    // How far the recording has played: a thin bar across the top while it plays.
    SceneNode* bar = scene.CreateNode("RecordingProgress", canvasNode);
    auto* track = bar->AddComponent<Panel>();
    track->color = look::Scrim;
    track->raycastTarget = false;
    track->anchorMin = {0.0f, 1.0f};
    track->anchorMax = {1.0f, 1.0f};
    // Both vertical anchors lie on the top edge, so the offsets alone give the height: from 8
    // below the edge up to the edge.
    track->offsetMin = {0.0f, -8.0f};
    track->offsetMax = {0.0f, 0.0f};
    auto* fill = scene.CreateNode("Played", bar)->AddComponent<Panel>();
    fill->color = look::Primary;
    fill->raycastTarget = false;
    fill->anchorMin = {0.0f, 0.0f};
    // Left and right anchors start equal, so the fill has no width. The view component later moves
    // the right one to the share played: at 0.25 it covers a quarter of the track.
    fill->anchorMax = {0.0f, 1.0f};
    bar->SetActive(false);
    // Placed on the camera's node and not on the bar, because it switches the bar on and off
    // itself and must keep updating while the bar is hidden.
    arCameraNode->AddComponent<CapturePhoneView>(captureDevice, arCamera, bar, fill);
  }
  SceneNode* safeArea = scene.CreateNode("SafeArea", canvasNode);
  auto* safePanel = safeArea->AddComponent<Panel>();
  safePanel->color = look::Transparent;
  // The panel covers the whole screen only to give its children a frame. As a touch target it
  // would take the drags meant for the 3D view.
  safePanel->raycastTarget = false;
  auto* fit = safeArea->AddComponent<CanvasSafeArea>();
  fit->SafeAreaRect = safePanel;
  // In a window wider than a phone the pages keep a phone's shape, centred over the view.
  SceneNode* column = scene.CreateNode("PageColumn", safeArea);
  auto* columnPanel = column->AddComponent<Panel>();
  columnPanel->color = look::Transparent;
  columnPanel->raycastTarget = false;
  column->AddComponent<PortraitColumn>()->element = columnPanel;
  // From here on the name means the column, so every page, the notice and the toast below are
  // built inside it.
  safeArea = column;

  // Every screen, created once; their node is enabled once they are wired.
  SceneNode* managers = scene.CreateNode("Screens");
  // Components added to this node wait until it is enabled, so the pointers may be filled in any
  // order before that.
  managers->SetActive(false);
  auto* utils = managers->AddComponent<UtilsManager>();
  utils->arDevice = device;
  auto* cameras = managers->AddComponent<CameraManager>();
  cameras->arCamera = arCamera;
  cameras->camera3DView = followCamera;
  cameras->rawImageForRendering3DView = overlayImage;
  auto* touches = managers->AddComponent<TouchRouter>();
  touches->camera = cameras;
  auto* homeScan = managers->AddComponent<HomeScanManager>();
  auto* view = managers->AddComponent<Home3DViewManager>();
  auto* floors = managers->AddComponent<FloorsManager>();

  ShellPages shell = BuildShellPages(*safeArea);
  // Said before any work is done that could not be saved; the pages stay usable below it.
  std::error_code absolute;
  // Made absolute so that the message names a place the user can find. The error code keeps a
  // failure from throwing in the middle of the build.
  const std::filesystem::path data =
      std::filesystem::absolute(Application::PersistentDataPath(), absolute);
  if (const std::string why = DataFolderProblem(data); !why.empty()) {
    const std::string text = "Nothing you do can be saved: the data folder " + data.string() +
                             " cannot be written (" + why + ").";
    HostLog::Error(text);
    // The notice is only added; the build goes on with the folder unwritable.
    BuildDataFolderNotice(*safeArea, text);
  }
  const OnboardingPages onboarding = BuildOnboardingPages(*safeArea);
  SceneNode* scanPage = BuildHomeScanPage(*safeArea, *homeScan);
  // The legend goes onto the scan page itself, so it shows and hides with that page.
  if (o.manual) BuildWalkKeysLegend(*scanPage);
  const Home3DViewPage viewPages = BuildHome3DViewPage(*safeArea, *view);
  SceneNode* viewPage = viewPages.page;
  // Needs the view's page parts, so it runs after the view page is built.
  BuildFloorPages(viewPages, *view, *floors);
  const TrimPage trim = BuildTrimPage(*safeArea, *scene.CreateNode("Trim Cut Plane"));
  SceneNode* trimPage = trim.trimMeshCeilingPage;

  // Makes a handler that opens one page. The page switch does not exist yet at this point, so it
  // is looked up when the handler runs, and without one the handler does nothing. The page number
  // is captured by value because the handler outlives this function.
  auto toPage = [](UIPage page) {
    return [page] {
      if (UIManager* ui = UIManager::Find()) ui->SetUIPage(page);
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
  // Placement is built after the cameras, so both this link and the touch router's two pointers
  // are filled in afterwards.
  ConnectViewCamera(placement, cameras);
  touches->placement = place;
  touches->widgets = placement.devicesManager;

  // The builders leave their pages switched on. A new page belongs in this list and among the page
  // switch's fields below; left out here, it would start visible along with the first page shown.
  for (SceneNode* page :
       {shell.welcomePage, shell.getStartedPage, shell.getStartedScanningNotSupportedPage,
        onboarding.addDevicesManufacturesPage, onboarding.addSmartThingsDevicesManufacturesPage,
        onboarding.addHuePhilipsDevicesManufacturesPage, placement.placeDevicePage,
        placement.removeDevicePage, trimPage, scanPage, viewPage})
    page->SetActive(false);

  // The home's events: the scan screen drops the points before the placement drops the widgets.
  auto* events = managers->AddComponent<HomeEvents>();
  auto* scanDriver = managers->AddComponent<ProviderScanDriver>(*provider);
  // One adapter stands for placement towards the home events, the view screen and the page switch,
  // so all three reach the same manager.
  auto* placementPort = managers->AddComponent<PlacementScreens>(*place);
  events->Subscribe(*homeScan);
  events->Subscribe(*placementPort);
  homeScan->arSession = arSession;
  homeScan->viewCamera = cameras;
  homeScan->scanDriver = scanDriver;
  // The provider reports to the floors screen and the trim manager. Linking them while it is still
  // off means no report can come before there is somebody to take it.
  ConnectScanDriver(*provider, floors, trim.manager);
  provider->SetOpenHome3DView(toPage(UIPage::Home3DView));
  // On before the screens, so that it is running when they start up and first call it through the
  // scan driver.
  providerNode->SetActive(true);
  view->arSession = arSession;
  view->homeScanManager = homeScan;
  view->viewCamera = cameras;
  view->placement = placementPort;
  view->homeEvents = events;
  floors->homeEvents = events;
  // The screens' fields are set by now. Enabling the node earlier would start them with null
  // pointers.
  managers->SetActive(true);

  // The page switch comes last: enabling it makes the start-up decision.
  SceneNode* shellNode = scene.CreateNode("UIManager");
  // Off until every page and screen is assigned, as the start-up decision picks among them.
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
  ui->placement = placementPort;
  // The answer is asked for when needed and not stored now. The captured component belongs to the
  // screens' node and lives in the same scene.
  ui->screens.IsMeshSubsystemSupported = [utils] { return utils->IsMeshSubsystemSupported(); };
  // Subscribed after the scan screen and the placement.
  events->Subscribe(*ui);
  // These three need the page switch to exist, yet must be done before it is enabled, because the
  // first page may be one of theirs.
  ConnectOnboarding(*onboarding.manager, *ui);
  ConnectTrim(*trim.manager, *ui);
  ConnectFloors(*floors, *ui, *view, *homeScan);
  shellNode->SetActive(true);
  return true;
}

}  // namespace havrelo

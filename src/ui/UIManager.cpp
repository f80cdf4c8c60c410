#include "ui/UIManager.h"

#include <exception>
#include <string>

#include "diagnostics/Logger.h"
#include "engine/gui/Controls.h"
#include "engine/input/Input.h"
#include "engine/platform/Analytics.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneNode.h"
#include "ui/Home3DViewManager.h"
#include "ui/HomeScanManager.h"

namespace havrelo {

namespace {
void Call(const std::function<void()>& f) {
  if (f) f();
}
}  // namespace

void UIManager::Awake() { engine::Application::SetSleepTimeoutNever(true); }

void UIManager::Start() { ReloadApp(); }

void UIManager::ReloadApp() {
  if (screens.ResumeUnfinishedScan && screens.ResumeUnfinishedScan()) {
    SetUIPage(UIPage::Home3DView, "IntroDialog");
  } else if (homeScanManager == nullptr || !homeScanManager->IsMeshAvailable()) {
    SetUIPage(UIPage::Welcome);
    return;
  } else {
    homeScanManager->LoadMesh();
  }
  Call(screens.FindBridgeAddress);
  Call(screens.UnplaceExistingDevices);
  Call(screens.LoadPlacedDevices);
}

void UIManager::SetUIPage(UIPage uiPage, const std::string& argument) {
  if (currentUIPage == UIPage::TrimMeshCeiling && uiPage != UIPage::TrimMeshCeiling)
    Call(screens.MeshEditorOnNavigatedFrom);
  // However the removal page is left (its Done button, the back key), the widgets leave
  // removal mode: otherwise they keep their badges and the next tap asks to remove.
  if (currentUIPage == UIPage::RemoveDevice && uiPage != UIPage::RemoveDevice)
    Call(screens.DisableRemovalMode);
  currentUIPage = uiPage;
  engine::Analytics::LogEvent("UIManager.SetUIPage",
                              {{"currentUIPage", std::string(UIPageName(uiPage))}});
  switch (uiPage) {
    case UIPage::Welcome:
      SetUI({welcomePage});
      break;
    case UIPage::HomeScan:
      if (homeScanManager != nullptr) homeScanManager->OnNavigatedTo(argument);
      SetUI({homeScanPage});
      break;
    case UIPage::Home3DView:
      if (home3DViewManager != nullptr) home3DViewManager->OnNavigatedTo(argument);
      SetUI({home3DViewPage});
      break;
    case UIPage::AddDevicesManufactures:
      Call(screens.AddDevicesOnNavigatedTo);
      SetUI({addDevicesManufacturesPage});
      break;
    case UIPage::AddSmartThingsDevicesManufactures:
      Call(screens.AddDevicesOnNavigatedToSmartThings);
      SetUI({addSmartThingsDevicesManufacturesPage});
      break;
    case UIPage::PlaceDevice:
      Call(screens.PlaceDevicesOnNavigatedTo);
      if (home3DViewManager != nullptr) home3DViewManager->OnDevicePlacingModeEnabled();
      SetUI({placeDevicePage});
      break;
    case UIPage::PlacingDevice:
      break;
    case UIPage::RemoveDevice:
      if (home3DViewManager != nullptr) home3DViewManager->OnDeviceRemovingModeEnabled();
      SetUI({removeDevicePage});
      break;
    case UIPage::GetStarted: {
      const bool supported =
          !screens.IsMeshSubsystemSupported || screens.IsMeshSubsystemSupported();
      SetUI({supported ? getStartedPage : getStartedScanningNotSupportedPage});
      break;
    }
    case UIPage::TrimMeshCeiling:
      Call(screens.MeshEditorOnNavigatedTo);
      SetUI({trimMeshCeilingPage});
      break;
    case UIPage::AddPhilipsHueDevicesManufactures:
      Call(screens.AddDevicesOnNavigatedToHueLights);
      SetUI({addHuePhilipsDevicesManufacturesPage});
      break;
  }
}

void UIManager::SetUI(std::initializer_list<engine::SceneNode*> shown) {
  try {
    for (engine::SceneNode* page :
         {welcomePage, getStartedPage, getStartedScanningNotSupportedPage,
          addDevicesManufacturesPage, addSmartThingsDevicesManufacturesPage,
          addHuePhilipsDevicesManufacturesPage, homeScanPage, home3DViewPage, placeDevicePage,
          removeDevicePage, trimMeshCeilingPage})
      if (page != nullptr) page->SetActive(false);
    for (engine::SceneNode* page : shown)
      if (page != nullptr) page->SetActive(true);
  } catch (const std::exception& e) {
    Logger::LogError(std::string("Exception from SetUI: ") + e.what());
  }
}

void UIManager::Update() {
  if (backKeyEnabled && engine::Input::GetKeyDown(engine::KeyCode::Escape)) OnBackKey();
}

void UIManager::OnBackKey() {
  switch (currentUIPage) {
    case UIPage::Home3DView:
      // A dialog or settings page over the view closes first, as on a phone.
      if (Home3DViewManager* view = Home3DViewManager::Find(); view != nullptr && view->OnBackKey())
        break;
      [[fallthrough]];
    case UIPage::Welcome:
      if (quit)
        quit();
      else
        engine::Application::Quit();
      break;
    case UIPage::HomeScan:
      // Backing out of a scan returns to the home when there is one (see OnBackClicked).
      if (homeScanManager != nullptr)
        homeScanManager->OnBackClicked();
      else
        SetUIPage(UIPage::Welcome);
      break;
    case UIPage::GetStarted:
      SetUIPage(UIPage::Welcome);
      break;
    case UIPage::AddDevicesManufactures:
    case UIPage::AddSmartThingsDevicesManufactures:
    case UIPage::PlaceDevice:
    case UIPage::PlacingDevice:
    case UIPage::RemoveDevice:
    case UIPage::TrimMeshCeiling:
      SetUIPage(UIPage::Home3DView);
      break;
    // Back from the Hue page leads where its back arrow always has: to the choice of services.
    case UIPage::AddPhilipsHueDevicesManufactures:
      SetUIPage(UIPage::AddDevicesManufactures);
      break;
  }
}

void UIManager::Back() {
  if (Instance != nullptr) Instance->OnBackKey();
}

void TargetUIPage::Awake() {
  if (auto* button = node().GetComponent<engine::Button>())
    button->onClick.AddListener([this] { ButtonClicked(); });
}

void TargetUIPage::ButtonClicked() {
  Logger::Log(Logger::LogLevel::VERBOSE,
              "TargetUIPage - ButtonClicked - " + std::string(UIPageName(targetPage)));
  if (UIManager* ui = UIManager::Find()) ui->SetUIPage(targetPage);
}

}  // namespace havrelo

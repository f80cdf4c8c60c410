/*
 * Switches the app between its pages. SetUIPage tells the screen being left, records the new page,
 * tells the screen being shown, runs the page's entry action and last activates its node, if it
 * has one. kPages gives name, node and screen for a page value; node and screen are pointers to
 * members, so they are read from the manager at each switch and may be set after the table exists.
 * Start chooses the first page through ReloadApp, and TargetUIPage buttons go through SetUIPage as
 * well.
 */
#include "ui/UIManager.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/Logger.h"
#include "engine/gui/Controls.h"
#include "engine/input/Input.h"
#include "engine/platform/Analytics.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneNode.h"
#include "ui/Home3DViewManager.h"
#include "ui/HomeScanManager.h"
#include "ui/PageTable.h"
#include "ui/PlacementPort.h"
#include "ui/ScanDriver.h"
#include "ui/ScanFloors.h"

namespace havrelo {

namespace {

// Every page with its name (what analytics records), the node the switch shows for it and the
// screen told when it is shown and left, in the order of UIPage. GetStarted shows
// getStartedScanningNotSupportedPage instead on a phone without scene meshing.
struct PageRow {
  UIPage page;
  std::string_view name;
  engine::SceneNode* UIManager::*node;  // none: what is shown stays (PlacingDevice)
  PageScreen* UIManager::*screen = nullptr;
};

constexpr std::array<PageRow, UIPageCount> kPages = {{
    {UIPage::Welcome, "Welcome", &UIManager::welcomePage},
    {UIPage::HomeScan, "HomeScan", &UIManager::homeScanPage},
    {UIPage::Home3DView, "Home3DView", &UIManager::home3DViewPage},
    {UIPage::AddDevicesManufactures, "AddDevicesManufactures",
     &UIManager::addDevicesManufacturesPage, &UIManager::onboarding},
    {UIPage::AddSmartThingsDevicesManufactures, "AddSmartThingsDevicesManufactures",
     &UIManager::addSmartThingsDevicesManufacturesPage, &UIManager::onboarding},
    {UIPage::PlaceDevice, "PlaceDevice", &UIManager::placeDevicePage},
    {UIPage::PlacingDevice, "PlacingDevice", nullptr},
    {UIPage::RemoveDevice, "RemoveDevice", &UIManager::removeDevicePage},
    {UIPage::GetStarted, "GetStarted", &UIManager::getStartedPage},
    {UIPage::TrimMeshCeiling, "TrimMeshCeiling", &UIManager::trimMeshCeilingPage, &UIManager::trim},
    {UIPage::AddPhilipsHueDevicesManufactures, "AddPhilipsHueDevicesManufactures",
     &UIManager::addHuePhilipsDevicesManufacturesPage, &UIManager::onboarding},
}};

// Lookups use the page value as the index, so a row out of place would show the wrong node. A
// forgotten row fails as well: the array is padded with a zero row whose page does not match its
// index.
static_assert(pagetable::InEnumOrder(kPages), "kPages is indexed by UIPage");

}  // namespace

std::string_view UIPageName(UIPage page) { return pagetable::NameOf(kPages, page); }

std::optional<UIPage> ParseUIPage(std::string_view name) {
  return pagetable::PageNamed(kPages, name);
}

void UIManager::Awake() { engine::Application::SetSleepTimeoutNever(true); }

void UIManager::Start() { ReloadApp(); }

// An unfinished scan comes first, then the check for a stored mesh. Without either, Welcome is
// shown and the placement is not touched, since there is no floor to put devices on.
void UIManager::ReloadApp() {
  if (ResumeUnfinishedScan()) {
    SetUIPage(UIPage::Home3DView, "IntroDialog");
  } else if (homeScanManager == nullptr || !homeScanManager->IsMeshAvailable()) {
    SetUIPage(UIPage::Welcome);
    return;
  } else {
    homeScanManager->LoadMesh();
  }
  if (placement == nullptr) return;
  placement->FindBridgeAddress();
  // A changed home runs this again with devices already placed, so these are unplaced before the
  // current ones are loaded.
  placement->UnplaceExistingDevices();
  placement->LoadPlacedDevices();
}

bool UIManager::ResumeUnfinishedScan() {
  ScanDriver* driver = homeScanManager != nullptr ? homeScanManager->scanDriver : nullptr;
  if (driver == nullptr) return false;
  // The progress label says what is being finished while it runs.
  Home3DViewManager* view = home3DViewManager;
  // Read before the text is replaced below, and captured by value because the callback can run
  // after this function has returned.
  const std::string usual = view != nullptr ? view->processingLabelTemplate : std::string();
  if (!driver->ResumeUnfinishedScan([view, usual] {
        if (view != nullptr) view->processingLabelTemplate = usual;
      }))
    return false;
  if (view != nullptr)
    view->processingLabelTemplate = "Finishing the scan that was interrupted: {0} %";
  // homeScanManager cannot be null here, as the driver was taken from it.
  if (homeScanManager->floors != nullptr) homeScanManager->floors->UpdateFloorChangeButtonState();
  return true;
}

void UIManager::OnHomeEvent(HomeEvent event) {
  if (event == HomeEvent::HomeChanged) ReloadApp();
}

// Setting the current page again skips OnPageLeft but repeats OnPageShown and the entry action, so
// a page can be reopened with another argument. A move between two pages of one screen, such as
// the onboarding ones, tells that screen both of the leaving and of the showing.
void UIManager::SetUIPage(UIPage uiPage, const std::string& argument) {
  if (currentUIPage != uiPage)
    if (PageScreen* left = ScreenOf(currentUIPage)) left->OnPageLeft(currentUIPage);
  // However the removal page is left (its Done button, the back key), the widgets leave
  // removal mode: otherwise they keep their badges and the next tap asks to remove.
  if (currentUIPage == UIPage::RemoveDevice && uiPage != UIPage::RemoveDevice)
    if (placement != nullptr) placement->DisableRemovalMode();
  // Changed after the old screen was told and before the new one is, so OnPageShown and the entry
  // actions below already find the new page as current.
  currentUIPage = uiPage;
  engine::Analytics::LogEvent("UIManager.SetUIPage",
                              {{"currentUIPage", std::string(UIPageName(uiPage))}});
  if (PageScreen* shown = ScreenOf(uiPage)) shown->OnPageShown(uiPage);
  // There is no default case, so a compiler that checks enum switches can point out a new page
  // that is not handled here.
  switch (uiPage) {
    case UIPage::Welcome:
    case UIPage::PlacingDevice:
    case UIPage::GetStarted:
    case UIPage::AddDevicesManufactures:
    case UIPage::AddSmartThingsDevicesManufactures:
    case UIPage::TrimMeshCeiling:
    case UIPage::AddPhilipsHueDevicesManufactures:
      break;
    case UIPage::HomeScan:
      if (homeScanManager != nullptr) homeScanManager->OnNavigatedTo(argument);
      break;
    case UIPage::Home3DView:
      if (home3DViewManager != nullptr) home3DViewManager->OnNavigatedTo(argument);
      break;
    case UIPage::PlaceDevice:
      if (placement != nullptr) placement->OnNavigatedTo();
      if (home3DViewManager != nullptr) home3DViewManager->OnDevicePlacingModeEnabled();
      break;
    case UIPage::RemoveDevice:
      if (home3DViewManager != nullptr) home3DViewManager->OnDeviceRemovingModeEnabled();
      break;
  }
  engine::SceneNode* UIManager::*node = kPages[static_cast<size_t>(uiPage)].node;
  // Going from PlaceDevice to PlacingDevice therefore keeps placeDevicePage active, while
  // currentUIPage does change and decides what the back key does.
  if (node == nullptr) return;  // what is shown stays
  engine::SceneNode* shown = this->*node;
  // When no support check is set, the usual GetStarted page is shown.
  if (uiPage == UIPage::GetStarted && screens.IsMeshSubsystemSupported &&
      !screens.IsMeshSubsystemSupported())
    shown = getStartedScanningNotSupportedPage;
  ShowOnly(shown);
}

// `page` must be a real UIPage value, as it indexes the table unchecked. The result is null both
// for a page without a screen and for a screen not yet set, so callers test it.
PageScreen* UIManager::ScreenOf(UIPage page) const {
  PageScreen* UIManager::*screen = kPages[static_cast<size_t>(page)].screen;
  return screen != nullptr ? this->*screen : nullptr;
}

// Hides each page node before activating one, so the result does not depend on which page was up;
// a null `shown` leaves them all hidden.
void UIManager::ShowOnly(engine::SceneNode* shown) {
  try {
    for (const PageRow& row : kPages)
      if (row.node != nullptr && this->*row.node != nullptr) (this->*row.node)->SetActive(false);
    // This node has no row in kPages, so the loop above does not reach it.
    if (getStartedScanningNotSupportedPage != nullptr)
      getStartedScanningNotSupportedPage->SetActive(false);
    if (shown != nullptr) shown->SetActive(true);
  } catch (const std::exception& e) {
    // A failure is logged and goes no further; currentUIPage already holds the new page by then.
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
      // With nothing closed over the view, back on the 3D view leaves the app just as it does on
      // Welcome.
      [[fallthrough]];
    case UIPage::Welcome:
      // A `quit` callback, when set, replaces the platform's own quit.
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
      // Leaving RemoveDevice this way also ends removal mode, because SetUIPage does that for any
      // change away from it.
      SetUIPage(UIPage::Home3DView);
      break;
    // Back from the Hue page leads where its back arrow always has: to the choice of services.
    case UIPage::AddPhilipsHueDevicesManufactures:
      SetUIPage(UIPage::AddDevicesManufactures);
      break;
  }
}

// Lets an on-screen back arrow act like the back key; it does not look at backKeyEnabled, which
// only guards the key in Update.
void UIManager::Back() {
  if (Instance != nullptr) Instance->OnBackKey();
}

void TargetUIPage::Awake() {
  // Looks for the button on its own node, so the Button has to be there before this component
  // awakes.
  if (auto* button = node().GetComponent<engine::Button>())
    button->onClick.AddListener([this] { ButtonClicked(); });
}

void TargetUIPage::On(engine::Component& button, UIPage page) {
  // The target can be set after the component is added because ButtonClicked reads it at the
  // click, not when the listener is registered.
  button.node().AddComponent<TargetUIPage>()->targetPage = page;
}

void TargetUIPage::ButtonClicked() {
  Logger::Log(Logger::LogLevel::VERBOSE,
              "TargetUIPage - ButtonClicked - " + std::string(UIPageName(targetPage)));
  // Without a UIManager the click is only logged.
  if (UIManager* ui = UIManager::Find()) ui->SetUIPage(targetPage);
}

}  // namespace havrelo

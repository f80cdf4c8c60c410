#include "app/AppPages.h"

#include "engine/gui/Controls.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "kit/PageKit.h"
#include "kit/Toast.h"
#include "kit/UiText.h"
#include "scanning/PointsManager.h"
#include "ui/FloorsPages.h"
#include "ui/FloorsManager.h"
#include "ui/Home3DViewManager.h"
#include "ui/HomeScanManager.h"
#include "ui/ShellLabels.h"
#include "ui/UIManager.h"
#include "ui/UtilsManager.h"

namespace havrelo {

namespace {

using engine::SceneNode;
using kit::ButtonKind;
using engine::TextAlign;

void GoTo(engine::Button* button, UIPage page) {
  button->node().AddComponent<TargetUIPage>()->targetPage = page;
}

Home3DViewManager* View() { return Home3DViewManager::Find(); }

void BuildLabels(SceneNode& parent) {
  engine::Label* build = kit::Text(parent, "BuildLabel", kit::Bottom(40, 20), "",
                                   look::Caption, look::TextSecondary, TextAlign::Center);
  build->node().AddComponent<UIBuildNumber>();
  engine::Label* hash = kit::Text(parent, "HashLabel", kit::Bottom(16, 20), "", look::Caption,
                                  look::TextSecondary, TextAlign::Center);
  hash->node().AddComponent<UIHashValue>();
}

// A numbered step of the get-started page.
void Step(SceneNode& page, const std::string& name, float top, Icon icon, const std::string& title,
          const std::string& text) {
  engine::Panel* card = kit::Card(page, name, kit::Top(top, 104));
  kit::IconImage(card->node(), "Icon", icon, kit::Box({0, 1}, {40, -40}, {32, 32}), look::Primary);
  kit::Text(card->node(), "Title", kit::Top(14, 28, 0), title, look::Heading)->offsetMin.x = 76;
  engine::Label* body = kit::Text(card->node(), "Text", kit::Top(44, 52, 0), text, look::Caption,
                                  look::TextSecondary);
  body->offsetMin.x = 76;
  body->offsetMax.x = -16;
  body->centerVertically = false;
}

}  // namespace

ShellPages BuildShellPages(SceneNode& safeArea) {
  ShellPages p;

  // Welcome: what the app does and the one way in.
  p.welcomePage = kit::Page(safeArea, "WelcomePage");
  {
    SceneNode& page = *p.welcomePage;
    kit::Card(page, "Badge", kit::Box({0.5f, 0.72f}, {0, 0}, {128, 128}), look::Surface, 64);
    kit::IconImage(page, "Logo", Icon::Home, kit::Box({0.5f, 0.72f}, {0, 0}, {72, 72}),
                   look::Primary);
    kit::Text(page, "WelcomeTitle", {{0, 0.55f}, {1, 0.55f}, {24, -24}, {-24, 24}}, "Havrelo", 40,
              look::Text, TextAlign::Center);
    engine::Label* lead = kit::Text(
        page, "WelcomeText", {{0, 0.55f}, {1, 0.55f}, {40, -110}, {-40, -34}},
        "Map your home in 3D, then switch lights and move shades from inside the map.",
        look::Body + 1, look::TextSecondary, TextAlign::Center);
    lead->centerVertically = false;
    GoTo(kit::Button(page, "GetStartedButton", kit::Bottom(88, look::ButtonHeight), "Get started",
                     ButtonKind::Primary, {}),
         UIPage::GetStarted);
    BuildLabels(page);
  }

  p.getStartedPage = kit::Page(safeArea, "GetStartedPage");
  {
    SceneNode& page = *p.getStartedPage;
    kit::TopBar(page, "Get started", [] { UIManager::Back(); });
    const float top = look::TopBarHeight + 8;
    Step(page, "Step1", top, Icon::Scan, "1  Scan a floor",
         "Walk slowly through every room, pointing the phone at walls, floor and ceiling.");
    Step(page, "Step2", top + 120, Icon::Floor, "2  Look at your floor",
         "The points appear as they are processed. Drag to move, pinch to zoom.");
    Step(page, "Step3", top + 240, Icon::Light, "3  Place your devices",
         "Connect SmartThings, a Philips Hue bridge or demo devices and put them on the map.");
    GoTo(kit::Button(page, "StartFirstScanButton", kit::Bottom(32, look::ButtonHeight),
                     "Scan a floor", ButtonKind::Primary, {}),
         UIPage::HomeScan);
  }

  p.getStartedScanningNotSupportedPage = kit::Page(safeArea, "ScanningNotSupportedPage");
  {
    SceneNode& page = *p.getStartedScanningNotSupportedPage;
    kit::TopBar(page, "Get started", [] { UIManager::Back(); });
    kit::EmptyState(page, "NotSupported", Icon::Scan,
                    "This phone cannot build a 3D map: it has no scene meshing.", "", {});
  }

  return p;
}

SceneNode* BuildHomeScanPage(SceneNode& safeArea, HomeScanManager& scan) {
  // Transparent: the live camera view shows through.
  SceneNode* page = kit::Page(safeArea, "HomeScanPage", false);
  // The way back, before and while scanning; it leads where the back key does.
  kit::IconButton(*page, "ScanBackButton", kit::Box({0, 1}, {look::Margin + 28, -44}, {56, 56}),
                  Icon::Back, [] { UIManager::Back(); }, look::Surface);

  engine::Panel* intro = kit::BottomSheet(*page, "ScanIntroPage", 300);
  {
    SceneNode& s = intro->node();
    kit::IconImage(s, "Icon", Icon::Scan, kit::Box({0, 1}, {48, -48}, {36, 36}), look::Primary);
    kit::Text(s, "Heading", kit::Top(28, 40, 0), "Scan this floor", look::Title)->offsetMin.x =
        84;
    engine::Label* body = kit::Text(
        s, "Text", kit::Top(84, 96),
        "Hold the phone upright and walk slowly through every room of this floor. Point it at the "
        "walls, the floor and the ceiling as you go.",
        look::Body, look::TextSecondary);
    body->centerVertically = false;
    kit::Button(s, "StartScanningButton", kit::Bottom(56, look::ButtonHeight), "Start scanning",
                ButtonKind::Primary, [&scan] { scan.OnStartScanningClicked(); });
  }

  SceneNode* scanning = kit::Group(*page, "ScanningPage", kit::Fill());
  {
    engine::Panel* status = kit::Card(*scanning, "ScanStatus", kit::Top(16, 64), look::Surface);
    status->offsetMin.x = look::Margin + 56 + 12;  // beside the back button
    kit::IconImage(status->node(), "Icon", Icon::Scan, kit::Box({0, 0.5f}, {32, 0}, {28, 28}),
                   look::Primary);
    engine::Label* text = kit::Text(status->node(), "ScanStatusText", kit::Fill(60, 26, 16, 6),
                                    "Scanning: walk through every room", look::Body);
    text->wrap = false;
    engine::Label* count = kit::Text(status->node(), "ScanPointsText", kit::Fill(60, 6, 16, 34),
                                     "", look::Caption, look::TextSecondary);
    auto* live = status->node().AddComponent<kit::LiveText>();
    live->label = count;
    live->source = [] {
      return uitext::GroupedCount(static_cast<size_t>(PointsManager::Instance().Count())) + " points so far";
    };
    kit::Button(*scanning, "DoneScanningButton", kit::Bottom(32, look::ButtonHeight), "Done",
                ButtonKind::Primary, [&scan] { scan.OnDoneHomeScanningClicked(); });
  }

  scan.introUIPage = &intro->node();
  scan.complete3DHomeScanUIPage = scanning;
  return page;
}

SceneNode* BuildHome3DViewPage(SceneNode& safeArea, Home3DViewManager& view) {
  SceneNode* page = kit::Page(safeArea, "Home3DViewPage", false);
  auto call = [](void (Home3DViewManager::*f)()) {
    return [f] {
      if (View() != nullptr) (View()->*f)();
    };
  };

  // Progress of the loading and the processing, at the top over the view.
  engine::Label* loading = nullptr;
  engine::Label* processing = nullptr;
  kit::ProgressBar* loadingBar =
      kit::Progress(*page, "LoadingProgress", kit::Top(88, 64), "Loading points {0} %", &loading);
  kit::ProgressBar* processingBar = kit::Progress(*page, "ProcessingProgress", kit::Top(160, 64),
                                                  "Processing frames {0} %", &processing);
  view.loadingLabel = loading;
  view.processingLabel = processing;
  view.loadingProgressNode = &loadingBar->node();
  view.processingProgressNode = &processingBar->node();
  loadingBar->source = [] {
    return View() != nullptr && View()->homeScanManager != nullptr
               ? View()->homeScanManager->PercentageOfDensityPointsLoaded()
               : 0.0f;
  };
  processingBar->source = [] {
    return View() != nullptr && View()->homeScanManager != nullptr
               ? View()->homeScanManager->PercentageOfProcessingLoaded()
               : 0.0f;
  };

  // The resting overlay: settings, the hint, adding a device.
  SceneNode* rest = kit::Group(*page, "ViewOverlay", kit::Fill());
  {
    kit::IconButton(*rest, "SettingsButton", kit::Box({1, 1}, {-44, -44}, {56, 56}),
                    Icon::Settings, call(&Home3DViewManager::OnSettingButtonClicked),
                    look::Surface);
    engine::Panel* hint = kit::Card(*rest, "Hint", kit::Bottom(104, 56), look::Surface);
    kit::Text(hint->node(), "HintText", kit::Fill(16, 0, 16, 0),
              "Drag to move, pinch to zoom, twist to turn. Tap a device to switch it.", look::Caption,
              look::TextSecondary, TextAlign::Center);
    GoTo(kit::Button(*rest, "AddDeviceButton", kit::Bottom(32, look::ButtonHeight), "Add a device",
                     ButtonKind::Primary, {}),
         UIPage::AddDevicesManufactures);
  }
  view.settingsButtonAndOnScreenInstruction = rest;

  // The settings sheet and its content pages.
  engine::Panel* sheet = kit::BottomSheet(*page, "SettingsSheet", 560);
  view.settingsUIPage = &sheet->node();
  auto content = [&](const std::string& name, const std::string& title, bool back,
                     std::function<void()> onBack = {}) {
    SceneNode* c = kit::Group(sheet->node(), name, kit::Fill(0, look::SheetRadius, 0, 0));
    SceneNode* bar = kit::Group(*c, "Bar", kit::Top(8, 56, 0));
    float left = look::Margin;
    if (back) {
      kit::IconButton(*bar, name + "Back", kit::Box({0, 0.5f}, {36, 0}, {look::Target, look::Target}),
                      Icon::Back, onBack ? onBack : call(&Home3DViewManager::OnBackButtonClicked),
                      look::Transparent);
      left = 68;
    }
    kit::Text(*bar, name + "Title", kit::Fill(left, 0, 72, 0), title, look::Title)->wrap = false;
    kit::IconButton(*bar, name + "Close", kit::Box({1, 0.5f}, {-36, 0}, {look::Target, look::Target}),
                    Icon::Close, call(&Home3DViewManager::OnCloseSettingButtonClicked),
                    look::Transparent);
    return c;
  };
  const float listTop = 76;
  {
    SceneNode* c = content("SettingsMenu", "Settings", false);
    struct Item {
      const char* name;
      Icon icon;
      const char* text;
      const char* secondary;
      void (Home3DViewManager::*f)();
    };
    const Item items[] = {
        {"HomeSetupButton", Icon::Floor, "Home setup", "Floors: add, rename, rescan",
         &Home3DViewManager::OnHomeSetupButtonClicked},
        {"ManageDevicesButton", Icon::Light, "Devices", "Add or remove devices",
         &Home3DViewManager::OnManageDevicesButtonClicked},
        {"ImportExportButton", Icon::Home, "Import and export", "Move your home to another phone",
         &Home3DViewManager::OnExportImportButtonClicked},
        {"ContactsButton", Icon::Link, "Contacts", "Help and questions",
         &Home3DViewManager::OnContactsButtonClicked},
        {"LegalButton", Icon::Check, "Legal", "Privacy policy and terms",
         &Home3DViewManager::OnLegalPageButtonClicked},
    };
    float top = listTop;
    for (const Item& it : items) {
      SceneNode* row = kit::ListRow(*c, it.name, top, it.icon, it.text, it.secondary, call(it.f));
      row->GetComponent<engine::UIElement>()->offsetMin.x = look::Margin;
      row->GetComponent<engine::UIElement>()->offsetMax.x = -look::Margin;
      top += look::RowHeight + 8;
    }
    view.content1MainUIPage = c;
  }
  {
    SceneNode* c = content("ContactsPage", "Contacts", true);
    engine::Label* t = kit::Text(*c, "ContactsText", kit::Top(listTop, 72),
                                 "Questions, ideas or trouble? The help pages answer most of them.",
                                 look::Body, look::TextSecondary);
    t->centerVertically = false;
    kit::Button(*c, "OpenFaqButton", kit::Top(listTop + 88, look::ButtonHeight), "Open the help pages",
                ButtonKind::Secondary, [] {
                  if (UtilsManager* utils = UtilsManager::Find()) utils->OpenFAQWWWPage();
                });
    view.content2ContactsUIPage = c;
  }
  {
    SceneNode* c = content("HomeSetupPage", "Home setup", true);
    // The floors list with its add button; BuildFloorPages fills it.
    kit::Group(*c, "FloorsList", {{0, 0}, {1, 1}, {look::Margin, 96}, {-look::Margin, -listTop}});
    // One tap would delete every floor: the question comes first.
    const kit::Confirmation askRescanHome = kit::Confirm(
        sheet->node(), *c, "RescanHomeDialog",
        "Scan the whole home again? Every floor and the devices placed on them are deleted.",
        "Scan again", call(&Home3DViewManager::OnUpdateHomeScanButtonClicked));
    kit::Button(*c, "RescanHomeButton", kit::Bottom(24, look::ButtonHeight), "Scan the whole home again",
                ButtonKind::Destructive, [askRescanHome, c] {
                  c->SetActive(false);
                  askRescanHome.Ask();
                });
    view.content3HomeSetupUIPage = c;
  }
  {
    SceneNode* c = content("DevicesPage", "Devices", true);
    GoTo(kit::Button(*c, "AddDevicesButton", kit::Top(listTop, look::ButtonHeight), "Add a device",
                     ButtonKind::Primary, {}),
         UIPage::AddDevicesManufactures);
    GoTo(kit::Button(*c, "RemoveDevicesButton", kit::Top(listTop + 72, look::ButtonHeight),
                     "Remove a device", ButtonKind::Secondary, {}),
         UIPage::RemoveDevice);
    GoTo(kit::Button(*c, "TrimCeilingButton", kit::Top(listTop + 144, look::ButtonHeight),
                     "Trim the ceiling", ButtonKind::Secondary, {}),
         UIPage::TrimMeshCeiling);
    view.content4DevicesUIPage = c;
  }
  {
    SceneNode* c = content("ImportExportPage", "Import and export", true);
    engine::Label* t = kit::Text(
        *c, "ImportExportText", kit::Top(listTop, 72),
        "Export saves your floors and placed devices to one file. Import replaces this home with "
        "the one in a file.",
        look::Body, look::TextSecondary);
    t->centerVertically = false;
    kit::Button(*c, "ExportButton", kit::Top(listTop + 88, look::ButtonHeight), "Export home",
                ButtonKind::Primary, call(&Home3DViewManager::OnExportFileClicked));
    kit::Button(*c, "ImportButton", kit::Top(listTop + 160, look::ButtonHeight), "Import home",
                ButtonKind::Secondary, call(&Home3DViewManager::OnImportFileClicked));
    view.importExportStatusLabel =
        kit::Text(*c, "ImportExportStatus", kit::Top(listTop + 232, 96), "", look::Body,
                  look::TextSecondary);
    view.importExportStatusLabel->centerVertically = false;
    // Nothing is replaced before the user has said yes to the picked file.
    const kit::Confirmation askImport =
        kit::Confirm(sheet->node(), *c, "ImportQuestionDialog", "", "Replace",
                     [] {
                       if (View() != nullptr) View()->OnImportQuestionAnswered(true);
                     });
    auto declined = [] {
      if (View() != nullptr) View()->OnImportQuestionAnswered(false);
    };
    askImport.dialog->FindInChildren("ImportQuestionDialogCancel")
        ->GetComponent<engine::Button>()
        ->onClick.AddListener(declined);
    auto* marker = askImport.dialog->GetComponent<kit::ConfirmationDialog>();
    marker->cancel = [hide = marker->cancel, declined] {
      hide();
      declined();
    };
    view.importQuestionDialog = askImport.dialog;
    SceneNode* question = askImport.dialog->FindInChildren("Question");
    question->SetName("ImportQuestionText");
    view.importQuestionText = question->GetComponent<engine::Label>();
    view.content5ImportExportUIPage = c;
  }
  {
    SceneNode* c = content("FloorDetailsPage", "Floor", true);
    view.content6FloorUIPage = c;
  }
  {
    SceneNode* c = content("LegalPage", "Legal", true);
    auto inset = [](SceneNode* row) {
      auto* e = row->GetComponent<engine::UIElement>();
      e->offsetMin.x = look::Margin;
      e->offsetMax.x = -look::Margin;
    };
    inset(kit::ListRow(*c, "PrivacyButton", listTop, Icon::Link, "Privacy policy", "", [] {
      if (UtilsManager* utils = UtilsManager::Find()) utils->OpenPrivacyPolicyPage();
    }));
    inset(kit::ListRow(*c, "TermsButton", listTop + 72, Icon::Link, "Terms of use", "", [] {
      if (UtilsManager* utils = UtilsManager::Find()) utils->OpenTermsPage();
    }));
    BuildLabels(*c);
    // Support asks for the device's hash: one tap puts it on the clipboard.
    auto* hash = c->FindInChildren("HashLabel")->GetComponent<engine::Label>();
    kit::Button(*c, "CopyHashButton", kit::Bottom(72, look::ButtonHeight), "Copy device hash",
                ButtonKind::Secondary, [hash] {
                  if (UtilsManager* utils = UtilsManager::Find()) utils->SetTextToClipboard(hash);
                });
    view.content7LegalUIPage = c;
  }

  // After a scan: what happens now.
  engine::Dialog* intro = kit::DialogBox(*page, "IntroDialog", 300);
  {
    SceneNode& d = intro->node();
    kit::Text(d, "IntroTitle", kit::Top(24, 40), "Your floor is on its way", look::Title);
    engine::Label* t = kit::Text(
        d, "IntroText", kit::Top(72, 110),
        "The points appear while the captured frames are processed. Meanwhile, drag to turn the "
        "view and pinch to zoom.",
        look::Body, look::TextSecondary);
    t->centerVertically = false;
    kit::Button(d, "IntroDialogCloseButton", kit::Bottom(24, look::ButtonHeight), "Got it",
                ButtonKind::Primary, call(&Home3DViewManager::OnIntroDialogCloseClicked));
  }
  view.introDialogAfterScanning = &intro->node();

  engine::Dialog* ask = kit::DialogBox(*page, "FindDevicesDialog", 300);
  {
    SceneNode& d = ask->node();
    kit::Text(d, "FindDevicesTitle", kit::Top(24, 40), "Find your devices?", look::Title);
    engine::Label* t =
        kit::Text(d, "FindDevicesText", kit::Top(72, 96),
                  "Connect SmartThings, a Philips Hue bridge or demo devices, then put them on "
                  "the map.",
                  look::Body, look::TextSecondary);
    t->centerVertically = false;
    engine::Button* later =
        kit::Button(d, "FindDevicesLaterButton", kit::Bottom(24, look::ButtonHeight), "Later",
                    ButtonKind::Secondary, call(&Home3DViewManager::OnCloseSettingButtonClicked));
    later->anchorMax.x = 0.5f;
    later->offsetMax.x = -8;
    engine::Button* find =
        kit::Button(d, "FindDevicesButton", kit::Bottom(24, look::ButtonHeight), "Find devices",
                    ButtonKind::Primary, {});
    find->anchorMin.x = 0.5f;
    find->offsetMin.x = 8;
    GoTo(find, UIPage::AddDevicesManufactures);
  }
  view.dialogToAskAboutFindingDevices = &ask->node();
  return page;
}

void BuildWalkKeysLegend(SceneNode& scanPage) {
  engine::Panel* card = kit::Card(scanPage, "WalkKeysLegend", kit::Top(96, 40), look::SurfaceOpaque);
  card->offsetMin.x = look::Margin + 56 + 12;  // under the status, beside the back button
  card->raycastTarget = false;
  kit::Text(card->node(), "WalkKeysText", kit::Fill(16, 0, 16, 0),
            "Walk: W A S D or arrow keys    Look: drag", look::Caption, look::TextSecondary);
}

void BuildToast(SceneNode& safeArea) {
  SceneNode* holder = kit::Group(safeArea, "Toast", kit::Fill());
  auto* toast = holder->AddComponent<Toast>();
  engine::Panel* card = kit::Card(*holder, "ToastCard", kit::Bottom(176, 64), look::SurfaceOpaque);
  card->raycastTarget = false;
  engine::Label* text = kit::Text(card->node(), "ToastText", kit::Fill(16, 0, 16, 0), "",
                                  look::Body, look::Text, TextAlign::Center);
  toast->label = text;
  toast->card = &card->node();
  card->node().SetActive(false);
}

void BuildFloorPages(Home3DViewManager& view, FloorsManager& floors) {
  FloorsPagesParents parents;
  parents.floorsList = view.content3HomeSetupUIPage->FindInChildren("FloorsList");
  parents.floorDetails =
      kit::Group(*view.content6FloorUIPage, "FloorDetailsArea", kit::Fill(0, 0, 0, 76));
  parents.floorDetailsTitle =
      view.content6FloorUIPage->FindInChildren("FloorDetailsPageTitle")->GetComponent<engine::Label>();
  parents.floorDetailsBack =
      view.content6FloorUIPage->FindInChildren("FloorDetailsPageBack")->GetComponent<engine::Button>();
  parents.overlay = view.settingsButtonAndOnScreenInstruction;
  BuildFloorsPages(parents, &floors);
}

}  // namespace havrelo

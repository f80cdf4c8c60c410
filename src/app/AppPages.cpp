#include "app/AppPages.h"

#include "engine/gui/Controls.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "ui/AddDevicesManufacturesManager.h"
#include "ui/CutPlaneVisual.h"
#include "ui/FloorButton.h"
#include "ui/MeshEditorManager.h"
#include "ui/FloorsManager.h"
#include "ui/Home3DViewManager.h"
#include "ui/HomeScanManager.h"
#include "ui/PageKit.h"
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

void Back(UIPage page) {
  if (UIManager::Instance != nullptr) UIManager::Instance->SetUIPage(page);
}

Home3DViewManager* View() { return Home3DViewManager::Instance; }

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
    kit::TopBar(page, "Get started", [] { Back(UIPage::Welcome); });
    const float top = look::TopBarHeight + 8;
    Step(page, "Step1", top, Icon::Scan, "1  Scan a floor",
         "Walk slowly through every room, pointing the phone at walls, floor and ceiling.");
    Step(page, "Step2", top + 120, Icon::Floor, "2  Look at your floor",
         "The points appear as they are processed. Drag to turn, pinch to zoom.");
    Step(page, "Step3", top + 240, Icon::Light, "3  Place your devices",
         "Connect SmartThings, a Philips Hue bridge or demo devices and put them on the map.");
    GoTo(kit::Button(page, "StartFirstScanButton", kit::Bottom(32, look::ButtonHeight),
                     "Scan a floor", ButtonKind::Primary, {}),
         UIPage::HomeScan);
  }

  p.getStartedScanningNotSupportedPage = kit::Page(safeArea, "ScanningNotSupportedPage");
  {
    SceneNode& page = *p.getStartedScanningNotSupportedPage;
    kit::TopBar(page, "Get started", [] { Back(UIPage::Welcome); });
    kit::EmptyState(page, "NotSupported", Icon::Scan,
                    "This phone cannot build a 3D map: it has no scene meshing.", "", {});
  }

  return p;
}

void BuildOnboardingPages(SceneNode& safeArea, AddDevicesManufacturesManager& add,
                          ShellPages& p) {
  auto on = [&add](void (AddDevicesManufacturesManager::*f)()) {
    return [&add, f] { (add.*f)(); };
  };
  auto row = [](SceneNode& page, const std::string& name, float top, Icon icon,
                const std::string& text, const std::string& secondary, std::function<void()> f) {
    SceneNode* r = kit::ListRow(page, name, top, icon, text, secondary, std::move(f));
    auto* e = r->GetComponent<engine::UIElement>();
    e->offsetMin.x = look::Margin;
    e->offsetMax.x = -look::Margin;
    return r;
  };

  // The service choice.
  p.addDevicesManufacturesPage = kit::Page(safeArea, "AddDevicesPage");
  {
    SceneNode& page = *p.addDevicesManufacturesPage;
    kit::TopBar(page, "Add devices", [] { Back(UIPage::Home3DView); });
    kit::Text(page, "AddDevicesText", kit::Top(look::TopBarHeight, 48),
              "Where are the devices you want on the map?", look::Body, look::TextSecondary);
    const float top = look::TopBarHeight + 56;
    row(page, "SmartThingsButton", top, Icon::Plug, "SmartThings",
        "Lights, plugs and shades of your account",
        [] { Back(UIPage::AddSmartThingsDevicesManufactures); });
    row(page, "HueButton", top + 72, Icon::Light, "Philips Hue", "Lights of a bridge on this network",
        [] { Back(UIPage::AddPhilipsHueDevicesManufactures); });
    row(page, "DemoButton", top + 144, Icon::Shade, "Try demo devices",
        "Two lights and a shade that live in the app", on(&AddDevicesManufacturesManager::OnTryDemoButton));
  }

  // SmartThings: a personal access token.
  p.addSmartThingsDevicesManufacturesPage = kit::Page(safeArea, "SmartThingsPage");
  {
    SceneNode& page = *p.addSmartThingsDevicesManufacturesPage;
    kit::TopBar(page, "SmartThings", [] { Back(UIPage::AddDevicesManufactures); });
    engine::Label* t = kit::Text(
        page, "SmartThingsText", kit::Top(look::TopBarHeight, 72),
        "Create a personal access token on the SmartThings token page, copy it and paste it here.",
        look::Body, look::TextSecondary);
    t->centerVertically = false;
    kit::Button(page, "OpenTokenPageButton", kit::Top(look::TopBarHeight + 80, look::ButtonHeight),
                "Open the token page", ButtonKind::Secondary,
                on(&AddDevicesManufacturesManager::OnBrowserOpenClicked));
    auto* field = page.scene().CreateNode("TokenField", &page)->AddComponent<engine::InputField>();
    field->placeholder = "Token";
    field->fontSize = look::Body;
    field->masked = true;
    kit::Top(look::TopBarHeight + 152, look::FieldHeight).ApplyTo(*field);
    field->onValueChanged.AddListener(
        [&add](const std::string&) { add.OnTokenValueChanged(); });
    add.tokenInputField = field;
    add.errorDot = &kit::Card(page, "TokenErrorDot",
                              kit::Box({1, 1}, {-look::Margin - 20, -(look::TopBarHeight + 180)}, {12, 12}),
                              look::Danger, 6)
                        ->node();
    engine::Label* message = kit::Text(page, "TokenMessage", kit::Top(look::TopBarHeight + 216, 96),
                                       "", look::Body, look::TextSecondary);
    message->centerVertically = false;
    add.tokenMessage = message;
    kit::Button(page, "ConnectSmartThingsButton", kit::Bottom(32, look::ButtonHeight), "Connect",
                ButtonKind::Primary, on(&AddDevicesManufacturesManager::OnSTConnectClicked));
  }

  // Philips Hue: search, press the link button, connect.
  p.addHuePhilipsDevicesManufacturesPage = kit::Page(safeArea, "HuePage");
  {
    SceneNode& page = *p.addHuePhilipsDevicesManufacturesPage;
    kit::TopBar(page, "Philips Hue", [] { Back(UIPage::AddDevicesManufactures); });
    SceneNode* wait = kit::Group(page, "HueSearching", kit::Fill(0, 0, 0, look::TopBarHeight));
    kit::IconImage(*wait, "Icon", Icon::Light, kit::Box({0.5f, 0.7f}, {0, 0}, {64, 64}), look::Primary);
    add.searchMessage = kit::Text(*wait, "HueSearchMessage", {{0, 0.5f}, {1, 0.5f}, {32, -60}, {-32, 60}},
                                  "", look::Body, look::TextSecondary, TextAlign::Center);
    add.searchAgainButton =
        &kit::Button(*wait, "HueSearchAgainButton", kit::Bottom(32, look::ButtonHeight), "Search again",
                     ButtonKind::Primary, on(&AddDevicesManufacturesManager::OnNavigatedToHueLights))
             ->node();
    add.pleaseWaitPage = wait;

    SceneNode* press = kit::Group(page, "HuePressButton", kit::Fill(0, 0, 0, look::TopBarHeight));
    kit::Card(*press, "Bridge", kit::Box({0.5f, 0.7f}, {0, 0}, {140, 140}), look::Surface, 70);
    kit::Card(*press, "LinkButton", kit::Box({0.5f, 0.7f}, {0, 0}, {56, 56}), look::Primary, 28);
    add.connectMessage = kit::Text(*press, "HueConnectMessage", {{0, 0.5f}, {1, 0.5f}, {32, -80}, {-32, 40}},
                                   "", look::Body, look::Text, TextAlign::Center);
    kit::Button(*press, "ConnectHueButton", kit::Bottom(32, look::ButtonHeight), "Connect",
                ButtonKind::Primary, on(&AddDevicesManufacturesManager::OnHuePhilipsConnectClicked));
    add.pressButtonToConnectPage = press;

    SceneNode* none = kit::Group(page, "HueNoBridge", kit::Fill(0, 0, 0, look::TopBarHeight));
    kit::EmptyState(*none, "HueNoBridgeState", Icon::Light,
                    "No Hue bridge answered on this network. Check that it is on and connected to "
                    "the same Wi-Fi.",
                    "Search again", on(&AddDevicesManufacturesManager::OnNavigatedToHueLights));
    add.couldntFindBridge = none;
  }
}

SceneNode* BuildTrimPage(SceneNode& safeArea, MeshEditorManager& trim) {
  SceneNode* page = kit::Page(safeArea, "TrimCeilingPage", false);
  kit::TopBar(*page, "Trim the ceiling", [] { Back(UIPage::Home3DView); }, "TrimBackButton", look::Surface);
  engine::Panel* sheet = kit::BottomSheet(*page, "TrimSheet", 220);
  SceneNode& s = sheet->node();
  trim.cutHeightText = kit::Text(s, "CutHeightText", kit::Top(20, 32), "", look::Heading);
  trim.hiddenCountText =
      kit::Text(s, "HiddenCountText", kit::Top(56, 24), "", look::Caption, look::TextSecondary);
  kit::IconButton(s, "CutDownButton", kit::Box({0, 0}, {look::Margin + 32, 116}, {64, 56}),
                  Icon::ArrowDown, [&trim] { trim.OnPlaneMoveDownButtonClicked(); });
  kit::IconButton(s, "CutUpButton", kit::Box({0, 0}, {look::Margin + 112, 116}, {64, 56}),
                  Icon::ArrowUp, [&trim] { trim.OnPlaneMoveUpButtonClicked(); });
  engine::Button* done = kit::Button(s, "TrimDoneButton", kit::Bottom(88, look::ButtonHeight), "Done",
                                     ButtonKind::Primary, [&trim] { trim.OnPlaneMoveDoneClicked(); });
  done->anchorMin.x = 0.5f;
  done->offsetMin.x = 8;
  return page;
}

SceneNode* BuildHomeScanPage(SceneNode& safeArea, HomeScanManager& scan) {
  // Transparent: the live camera view shows through.
  SceneNode* page = kit::Page(safeArea, "HomeScanPage", false);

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
    kit::IconImage(status->node(), "Icon", Icon::Scan, kit::Box({0, 0.5f}, {32, 0}, {28, 28}),
                   look::Primary);
    kit::Text(status->node(), "ScanStatusText", kit::Fill(60, 0, 16, 0),
              "Scanning: walk through every room", look::Body);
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
    kit::Text(*bar, name + "Title", kit::Fill(left, 0, 72, 0), title, look::Title);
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
                  if (UtilsManager::Instance != nullptr) UtilsManager::Instance->OpenFAQWWWPage();
                });
    view.content2ContactsUIPage = c;
  }
  {
    SceneNode* c = content("HomeSetupPage", "Home setup", true);
    SceneNode* list = c->scene().CreateNode("FloorsList", c);
    auto* scroll = list->AddComponent<engine::ScrollList>();
    kit::Place{{0, 0}, {1, 1}, {look::Margin, 168}, {-look::Margin, -listTop}}.ApplyTo(*scroll);
    kit::Button(*c, "AddFloorButton", kit::Bottom(96, look::ButtonHeight), "Add a floor",
                ButtonKind::Secondary, [] {
                  if (FloorsManager::Instance != nullptr)
                    FloorsManager::Instance->OnAddNewFloorButtonClicked();
                });
    kit::Button(*c, "RescanHomeButton", kit::Bottom(24, look::ButtonHeight), "Scan the whole home again",
                ButtonKind::Destructive, call(&Home3DViewManager::OnUpdateHomeScanButtonClicked));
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
        kit::Text(*c, "ImportExportStatus", kit::Top(listTop + 232, 56), "", look::Body,
                  look::TextSecondary);
    view.content5ImportExportUIPage = c;
  }
  {
    SceneNode* c = content("FloorDetailsPage", "Floor", true, [] {
      if (View() != nullptr) View()->SetUI(Home3DViewManagerUIPage::HomeSetup);
    });
    view.content6FloorUIPage = c;
  }
  {
    SceneNode* c = content("LegalPage", "Legal", true);
    kit::ListRow(*c, "PrivacyButton", listTop, Icon::Link, "Privacy policy", "", [] {
      if (UtilsManager::Instance != nullptr) UtilsManager::Instance->OpenPrivacyPolicyPage();
    })->GetComponent<engine::UIElement>()->offsetMin.x = look::Margin;
    kit::ListRow(*c, "TermsButton", listTop + 72, Icon::Link, "Terms of use", "", [] {
      if (UtilsManager::Instance != nullptr) UtilsManager::Instance->OpenTermsPage();
    })->GetComponent<engine::UIElement>()->offsetMin.x = look::Margin;
    BuildLabels(*c);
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

namespace {

// One row of the floors list, placed after the rows already there.
void FloorRowTemplate(SceneNode& root) {
  const int index = root.parent() != nullptr ? root.parent()->childCount() - 1 : 0;
  const float top = static_cast<float>(index) * (look::RowHeight + 8);
  auto* b = root.AddComponent<engine::Button>();
  b->text = "";
  b->color = look::Surface;
  b->cornerRadius = look::Radius;
  kit::Top(top, look::RowHeight, 0).ApplyTo(*b);
  kit::IconImage(root, "Icon", Icon::Floor, kit::Box({0, 0.5f}, {30, 0}, {28, 28}), look::Primary);
  auto* button = root.AddComponent<FloorButton>();
  button->buttonText = kit::Text(root, "FloorName", kit::Fill(60, 30, 16, 6), "", look::Body);
  button->secondaryText = kit::Text(root, "FloorSummary", kit::Fill(60, 8, 16, 34), "",
                                    look::Caption, look::TextSecondary);
  b->onClick.AddListener([button] { button->OnButtonClick(); });
  if (auto* list = root.parent() != nullptr ? root.parent()->GetComponent<engine::ScrollList>()
                                            : nullptr)
    list->contentHeight = top + look::RowHeight;
}

engine::InputField* Field(SceneNode& parent, const std::string& name, float top,
                          const std::string& placeholder) {
  auto* f = parent.scene().CreateNode(name, &parent)->AddComponent<engine::InputField>();
  f->placeholder = placeholder;
  f->fontSize = look::Body;
  kit::Top(top, look::FieldHeight).ApplyTo(*f);
  return f;
}

}  // namespace

void BuildFloorPages(Home3DViewManager& view, FloorsManager& floors) {
  SceneNode* setup = view.content3HomeSetupUIPage;
  floors.scrollDevicesContentParent = setup->FindInChildren("FloorsList");
  floors.floorButtonTemplate = FloorRowTemplate;
  floors.emptyFloorsListNode =
      kit::EmptyState(*setup, "NoFloors", Icon::Floor, "No floors yet: scan a floor to start.", "", {});

  SceneNode* details = view.content6FloorUIPage;
  floors.floorDetailsTitle = details->FindInChildren("FloorDetailsPageTitle")->GetComponent<engine::Label>();
  const float top = 80;
  kit::Text(*details, "FloorNumberCaption", kit::Top(top, 20), "Number", look::Caption, look::TextSecondary);
  floors.floorNumberInputField = Field(*details, "FloorNumberField", top + 22, "0");
  kit::Text(*details, "FloorNameCaption", kit::Top(top + 86, 20), "Name", look::Caption, look::TextSecondary);
  floors.floorNameInputField = Field(*details, "FloorNameField", top + 108, "Ground floor");
  floors.floorNameInputField->characterLimit = 120;
  floors.floorDetailsStatus = kit::Text(*details, "FloorStatus", kit::Top(top + 172, 28), "",
                                        look::Body, look::TextSecondary);
  auto onFloors = [](void (FloorsManager::*f)()) {
    return [f] {
      if (FloorsManager::Instance != nullptr) (FloorsManager::Instance->*f)();
    };
  };
  kit::Button(*details, "SaveFloorButton", kit::Bottom(168, look::ButtonHeight), "Save",
              ButtonKind::Primary, onFloors(&FloorsManager::OnSaveFloorDetailsButtonClicked));
  SceneNode* existing = kit::Group(*details, "FloorRemoveOptions", kit::Fill());
  engine::Button* rescan =
      kit::Button(*existing, "RescanFloorButton", kit::Bottom(96, look::ButtonHeight), "Scan again",
                  ButtonKind::Secondary, onFloors(&FloorsManager::OnConfirmedFloorSaveAndScanButtonClicked));
  (void)rescan;
  kit::Button(*existing, "RemoveFloorButton", kit::Bottom(24, look::ButtonHeight), "Remove floor",
              ButtonKind::Destructive, onFloors(&FloorsManager::OnConfirmedFloorRemoveButtonClicked));
  floors.floorRemoveOptionsNode = existing;

  // The change-floor button over the view, beside the settings.
  SceneNode* rest = view.settingsButtonAndOnScreenInstruction;
  engine::Button* change =
      kit::Button(*rest, "ChangeFloorButton", kit::Box({0, 1}, {24 + 80, -44}, {160, 56}), "",
                  ButtonKind::Secondary, onFloors(&FloorsManager::OnFloorChangeButtonClicked));
  change->color = look::Surface;
  kit::IconImage(change->node(), "Icon", Icon::Floor, kit::Box({0, 0.5f}, {28, 0}, {24, 24}),
                 look::Primary);
  floors.changeFloorButtonText =
      kit::Text(change->node(), "ChangeFloorText", kit::Fill(50, 0, 12, 0), "Floor", look::Body);
  floors.changeFloorButton = &change->node();
}

}  // namespace havrelo

/*
 * Builds the node tree of the 3D home page and stores the parts the screen later switches or
 * writes to in the fields of the `Home3DViewManager` it is given. Each settings page starts from
 * the same frame, made by `Content`, and adds its own rows, texts and buttons below the bar.
 * Clicks go back to the screen's methods, to `UtilsManager`, or to another page through
 * `TargetUIPage`. `BuildHome3DViewPage` has to run first: `BuildFloorPages` puts its content in
 * nodes that the first call left in the screen's fields and in the returned struct.
 */
#include "ui/Home3DViewPage.h"

#include <functional>
#include <string>

#include "engine/gui/Controls.h"
#include "engine/scene/SceneNode.h"
#include "ui/FloorsPages.h"
#include "ui/Home3DViewManager.h"
#include "ui/HomeScanManager.h"
#include "kit/PageKit.h"
#include "ui/ShellLabels.h"
#include "ui/UIManager.h"
#include "ui/UtilsManager.h"

namespace havrelo {

namespace {

using engine::SceneNode;
using engine::TextAlign;
using kit::ButtonKind;

// Where content starts below a page's bar. The bar begins at 8 and is 56 high, so it ends at 64
// and 12 stay free.
constexpr float kListTop = 76;

// Looked up at each use instead of being captured, so the handlers hold no pointer to the screen
// and have to cope with a null result.
Home3DViewManager* View() { return Home3DViewManager::Find(); }

// Turns a method of the screen into a click handler. Only the method pointer is captured; the
// screen is found at the click, and without one the click does nothing.
std::function<void()> Call(void (Home3DViewManager::*f)()) {
  return [f] {
    if (View() != nullptr) (View()->*f)();
  };
}

// Progress of the loading and the processing, at the top over the view.
void BuildProgress(SceneNode& page, Home3DViewManager& view) {
  // Filled by `kit::Progress` through its last argument, so they can be handed to the view only
  // after both bars are built.
  engine::Label* loading = nullptr;
  engine::Label* processing = nullptr;
  kit::ProgressBar* loadingBar =
      kit::Progress(page, "LoadingProgress", kit::Top(88, 64), "Loading points {0} %", &loading);
  kit::ProgressBar* processingBar = kit::Progress(page, "ProcessingProgress", kit::Top(160, 64),
                                                  "Processing frames {0} %", &processing);
  view.loadingLabel = loading;
  view.processingLabel = processing;
  view.loadingProgressNode = &loadingBar->node();
  view.processingProgressNode = &processingBar->node();
  // Read whenever the bar asks, so `homeScanManager` may be set after the page is built. Until
  // then the bar gets 0.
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
}

// The resting overlay: settings, the hint, adding a device.
SceneNode* BuildOverlay(SceneNode& page) {
  // The group gathers everything that belongs to the resting view, so the screen can show or hide
  // it through one node.
  SceneNode* rest = kit::Group(page, "ViewOverlay", kit::Fill());
  kit::IconButton(*rest, "SettingsButton", kit::Box({1, 1}, {-44, -44}, {56, 56}), Icon::Settings,
                  Call(&Home3DViewManager::OnSettingButtonClicked), look::Surface);
  engine::Panel* hint = kit::Card(*rest, "Hint", kit::Bottom(104, 56), look::Surface);
  kit::Text(hint->node(), "HintText", kit::Fill(16, 0, 16, 0),
            "Drag to move, pinch to zoom, twist to turn. Tap a device to switch it.", look::Caption,
            look::TextSecondary, TextAlign::Center);
  // The click handler is left empty because `TargetUIPage::On` gives the button its destination.
  // The other buttons here that lead to a `UIPage` work the same way.
  TargetUIPage::On(*kit::Button(*rest, "AddDeviceButton", kit::Bottom(32, look::ButtonHeight),
                                "Add a device", ButtonKind::Primary, {}),
                   UIPage::AddDevicesManufactures);
  return rest;
}

// A content page of the settings sheet: its bar with the title, the close button and, on all but
// the menu, the back arrow to the menu.
struct ContentPage {
  SceneNode* node = nullptr;
  engine::Label* title = nullptr;
  // Stays null on a page built without the back arrow.
  engine::Button* back = nullptr;
};

ContentPage Content(SceneNode& sheet, const std::string& name, const std::string& title,
                    bool back) {
  ContentPage c;
  c.node = kit::Group(sheet, name, kit::Fill(0, look::SheetRadius, 0, 0));
  SceneNode* bar = kit::Group(*c.node, "Bar", kit::Top(8, 56, 0));
  // The title starts at the margin when there is no back arrow, and at 68 when there is one, which
  // leaves room for the arrow centred 36 from the edge.
  float left = look::Margin;
  if (back) {
    c.back = kit::IconButton(*bar, name + "Back",
                             kit::Box({0, 0.5f}, {36, 0}, {look::Target, look::Target}), Icon::Back,
                             Call(&Home3DViewManager::OnBackButtonClicked), look::Transparent);
    left = 68;
  }
  c.title = kit::Text(*bar, name + "Title", kit::Fill(left, 0, 72, 0), title, look::Title);
  // The bar has room for one line, and the floor details page puts a floor's name here, which can
  // be long.
  c.title->wrap = false;
  kit::IconButton(*bar, name + "Close", kit::Box({1, 0.5f}, {-36, 0}, {look::Target, look::Target}),
                  Icon::Close, Call(&Home3DViewManager::OnCloseSettingButtonClicked),
                  look::Transparent);
  return c;
}

// Pulls a row in by the margin on both sides. The right offset is negative because it counts from
// the right edge. The row must carry a `UIElement`.
void Inset(SceneNode* row) {
  auto* e = row->GetComponent<engine::UIElement>();
  e->offsetMin.x = look::Margin;
  e->offsetMax.x = -look::Margin;
}

SceneNode* BuildSettingsMenu(SceneNode& sheet) {
  SceneNode* c = Content(sheet, "SettingsMenu", "Settings", false).node;
  struct Item {
    const char* name;
    Icon icon;
    const char* text;
    const char* secondary;
    void (Home3DViewManager::*f)();
  };
  // One line for each menu entry, in the order shown. A new entry needs only a line here and a
  // method of the screen that takes no arguments.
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
  float top = kListTop;
  for (const Item& it : items) {
    // `Call` copies the method pointer, so the handler still works after this local table is gone.
    Inset(kit::ListRow(*c, it.name, top, it.icon, it.text, it.secondary, Call(it.f)));
    // Rows are 8 apart: the first starts at 76, the second at 76 + `RowHeight` + 8.
    top += look::RowHeight + 8;
  }
  return c;
}

SceneNode* BuildContactsPage(SceneNode& sheet) {
  SceneNode* c = Content(sheet, "ContactsPage", "Contacts", true).node;
  engine::Label* t = kit::Text(*c, "ContactsText", kit::Top(kListTop, 72),
                               "Questions, ideas or trouble? The help pages answer most of them.",
                               look::Body, look::TextSecondary);
  // Starts the text at the top of its 72 high area, so a short text stays close to the bar. The
  // area ends 16 above the button, which starts at `kListTop` + 88.
  t->centerVertically = false;
  kit::Button(*c, "OpenFaqButton", kit::Top(kListTop + 88, look::ButtonHeight),
              "Open the help pages", ButtonKind::Secondary, [] {
                if (UtilsManager* utils = UtilsManager::Find()) utils->OpenFAQWWWPage();
              });
  return c;
}

// The floors list goes in its "FloorsList" area, filled by the floors pages.
SceneNode* BuildHomeSetupPage(SceneNode& sheet, Home3DViewPage& built) {
  SceneNode* c = Content(sheet, "HomeSetupPage", "Home setup", true).node;
  // Stretches with the sheet, but keeps `kListTop` free above for the bar and 96 below for the
  // rescan button, so a long list does not run under either.
  built.floorsList = kit::Group(*c, "FloorsList",
                                {{0, 0}, {1, 1}, {look::Margin, 96}, {-look::Margin, -kListTop}});
  // One tap would delete every floor: the question comes first.
  const kit::Confirmation askRescanHome = kit::Confirm(
      sheet, *c, "RescanHomeDialog",
      "Scan the whole home again? Every floor and the devices placed on them are deleted.",
      "Scan again", Call(&Home3DViewManager::OnUpdateHomeScanButtonClicked));
  // The page is hidden before the question is asked, so the two do not overlap. The confirmation
  // is captured by value because the local one ends with this function.
  kit::Button(*c, "RescanHomeButton", kit::Bottom(24, look::ButtonHeight),
              "Scan the whole home again", ButtonKind::Destructive, [askRescanHome, c] {
                c->SetActive(false);
                askRescanHome.Ask();
              });
  return c;
}

SceneNode* BuildDevicesPage(SceneNode& sheet) {
  SceneNode* c = Content(sheet, "DevicesPage", "Devices", true).node;
  TargetUIPage::On(*kit::Button(*c, "AddDevicesButton", kit::Top(kListTop, look::ButtonHeight),
                                "Add a device", ButtonKind::Primary, {}),
                   UIPage::AddDevicesManufactures);
  TargetUIPage::On(
      *kit::Button(*c, "RemoveDevicesButton", kit::Top(kListTop + 72, look::ButtonHeight),
                   "Remove a device", ButtonKind::Secondary, {}),
      UIPage::RemoveDevice);
  TargetUIPage::On(
      *kit::Button(*c, "TrimCeilingButton", kit::Top(kListTop + 144, look::ButtonHeight),
                   "Trim the ceiling", ButtonKind::Secondary, {}),
      UIPage::TrimMeshCeiling);
  return c;
}

SceneNode* BuildImportExportPage(SceneNode& sheet, Home3DViewManager& view) {
  SceneNode* c = Content(sheet, "ImportExportPage", "Import and export", true).node;
  engine::Label* t = kit::Text(
      *c, "ImportExportText", kit::Top(kListTop, 72),
      "Export saves your floors and placed devices to one file. Import replaces this home with "
      "the one in a file.",
      look::Body, look::TextSecondary);
  t->centerVertically = false;
  kit::Button(*c, "ExportButton", kit::Top(kListTop + 88, look::ButtonHeight), "Export home",
              ButtonKind::Primary, Call(&Home3DViewManager::OnExportFileClicked));
  kit::Button(*c, "ImportButton", kit::Top(kListTop + 160, look::ButtonHeight), "Import home",
              ButtonKind::Secondary, Call(&Home3DViewManager::OnImportFileClicked));
  // Empty until the screen has something to report on an export or import; it writes through this
  // field.
  view.importExportStatusLabel = kit::Text(*c, "ImportExportStatus", kit::Top(kListTop + 232, 96),
                                           "", look::Body, look::TextSecondary);
  view.importExportStatusLabel->centerVertically = false;
  // Nothing is replaced before the user has said yes to the picked file.
  const kit::Confirmation askImport =
      kit::Confirm(sheet, *c, "ImportQuestionDialog", "", "Replace", [] {
        if (View() != nullptr) View()->OnImportQuestionAnswered(true);
      });
  // Shared by the Cancel button and the dialog's own cancel action, so a refusal reaches the
  // waiting import as an answer and does not just close the dialog.
  auto declined = [] {
    if (View() != nullptr) View()->OnImportQuestionAnswered(false);
  };
  // The button is found by the dialog's name followed by "Cancel", so renaming the dialog means
  // changing this text too. The listener is added to those the button already has.
  askImport.dialog->FindInChildren("ImportQuestionDialogCancel")
      ->GetComponent<engine::Button>()
      ->onClick.AddListener(declined);
  auto* marker = askImport.dialog->GetComponent<kit::ConfirmationDialog>();
  // Wraps the existing cancel action: the old one is copied into `hide` before the assignment
  // replaces it, then runs first, and the refusal follows.
  marker->cancel = [hide = marker->cancel, declined] {
    hide();
    declined();
  };
  view.importQuestionDialog = askImport.dialog;
  SceneNode* question = askImport.dialog->FindInChildren("Question");
  // Renamed only after the lookup by its general name. The new name tells this label apart from
  // the question of the rescan dialog, which sits in the same sheet.
  question->SetName("ImportQuestionText");
  view.importQuestionText = question->GetComponent<engine::Label>();
  return c;
}

// Filled by the floors pages; its title names the floor and its back arrow leads to the list.
SceneNode* BuildFloorDetailsPage(SceneNode& sheet, Home3DViewPage& built) {
  // Keeps the whole `ContentPage`, unlike the other builders, because the floors pages need its
  // title and back arrow as well as the node.
  const ContentPage c = Content(sheet, "FloorDetailsPage", "Floor", true);
  built.floorDetailsTitle = c.title;
  built.floorDetailsBack = c.back;
  return c.node;
}

SceneNode* BuildLegalPage(SceneNode& sheet) {
  SceneNode* c = Content(sheet, "LegalPage", "Legal", true).node;
  Inset(kit::ListRow(*c, "PrivacyButton", kListTop, Icon::Link, "Privacy policy", "", [] {
    if (UtilsManager* utils = UtilsManager::Find()) utils->OpenPrivacyPolicyPage();
  }));
  Inset(kit::ListRow(*c, "TermsButton", kListTop + 72, Icon::Link, "Terms of use", "", [] {
    if (UtilsManager* utils = UtilsManager::Find()) utils->OpenTermsPage();
  }));
  BuildVersionLabels(*c);
  // Support asks for the device's hash: one tap puts it on the clipboard.
  auto* hash = c->FindInChildren("HashLabel")->GetComponent<engine::Label>();
  // The handler passes the label and not a copy of its text, so the text is not fixed when the
  // page is built.
  kit::Button(*c, "CopyHashButton", kit::Bottom(72, look::ButtonHeight), "Copy device hash",
              ButtonKind::Secondary, [hash] {
                if (UtilsManager* utils = UtilsManager::Find()) utils->SetTextToClipboard(hash);
              });
  return c;
}

// After a scan: what happens now.
SceneNode* BuildIntroDialog(SceneNode& page) {
  engine::Dialog* intro = kit::DialogBox(page, "IntroDialog", 300);
  SceneNode& d = intro->node();
  kit::Text(d, "IntroTitle", kit::Top(24, 40), "Your floor is on its way", look::Title);
  engine::Label* t = kit::Text(
      d, "IntroText", kit::Top(72, 110),
      "The points appear while the captured frames are processed. Meanwhile, drag to turn the "
      "view and pinch to zoom.",
      look::Body, look::TextSecondary);
  t->centerVertically = false;
  kit::Button(d, "IntroDialogCloseButton", kit::Bottom(24, look::ButtonHeight), "Got it",
              ButtonKind::Primary, Call(&Home3DViewManager::OnIntroDialogCloseClicked));
  return &d;
}

SceneNode* BuildFindDevicesDialog(SceneNode& page) {
  engine::Dialog* ask = kit::DialogBox(page, "FindDevicesDialog", 300);
  SceneNode& d = ask->node();
  kit::Text(d, "FindDevicesTitle", kit::Top(24, 40), "Find your devices?", look::Title);
  engine::Label* t =
      kit::Text(d, "FindDevicesText", kit::Top(72, 96),
                "Connect SmartThings, a Philips Hue bridge or demo devices, then put them on "
                "the map.",
                look::Body, look::TextSecondary);
  t->centerVertically = false;
  // "Later" uses the same screen method as the close buttons of the settings sheet.
  engine::Button* later =
      kit::Button(d, "FindDevicesLaterButton", kit::Bottom(24, look::ButtonHeight), "Later",
                  ButtonKind::Secondary, Call(&Home3DViewManager::OnCloseSettingButtonClicked));
  // Both buttons are built across the full width and then cut to half each, with 16 between them.
  // In a dialog 320 wide, this one ends at 160 - 8 = 152 and "Find devices" starts at 160 + 8 =
  // 168.
  later->anchorMax.x = 0.5f;
  later->offsetMax.x = -8;
  engine::Button* find = kit::Button(d, "FindDevicesButton", kit::Bottom(24, look::ButtonHeight),
                                     "Find devices", ButtonKind::Primary, {});
  find->anchorMin.x = 0.5f;
  find->offsetMin.x = 8;
  TargetUIPage::On(*find, UIPage::AddDevicesManufactures);
  return &d;
}

}  // namespace

Home3DViewPage BuildHome3DViewPage(SceneNode& safeArea, Home3DViewManager& view) {
  Home3DViewPage built;
  SceneNode* page = kit::Page(safeArea, "Home3DViewPage", false);
  built.page = page;
  BuildProgress(*page, view);
  view.settingsButtonAndOnScreenInstruction = BuildOverlay(*page);

  engine::Panel* sheet = kit::BottomSheet(*page, "SettingsSheet", 560);
  SceneNode& s = sheet->node();
  // Parent of the menu and the content pages, so it must be active for one of them to be seen.
  view.settingsUIPage = &s;
  view.settingsMenuPage = BuildSettingsMenu(s);
  view.contactsPage = BuildContactsPage(s);
  // This page and the floor details page also take `built`, because they hold the places the
  // floors pages fill later.
  view.homeSetupPage = BuildHomeSetupPage(s, built);
  view.devicesPage = BuildDevicesPage(s);
  view.importExportPage = BuildImportExportPage(s, view);
  view.floorDetailsPage = BuildFloorDetailsPage(s, built);
  view.legalPage = BuildLegalPage(s);

  view.introDialogAfterScanning = BuildIntroDialog(*page);
  view.dialogToAskAboutFindingDevices = BuildFindDevicesDialog(*page);
  return built;
}

// Needs the same `view` that `BuildHome3DViewPage` has filled, since `floorDetailsPage` is used
// here without a check, and the struct which that call returned.
void BuildFloorPages(const Home3DViewPage& page, Home3DViewManager& view, FloorsManager& floors) {
  FloorsPagesParents parents;
  parents.floorsList = page.floorsList;
  // The 76 kept free is the value of `kListTop` written out; change both together, or the floor's
  // content no longer lines up below the bar.
  parents.floorDetails =
      kit::Group(*view.floorDetailsPage, "FloorDetailsArea", kit::Fill(0, 0, 0, 76));
  parents.floorDetailsTitle = page.floorDetailsTitle;
  parents.floorDetailsBack = page.floorDetailsBack;
  // The resting overlay is the parent here, so what the floors pages add to it shows and hides
  // together with the settings button.
  parents.overlay = view.settingsButtonAndOnScreenInstruction;
  BuildFloorsPages(parents, &floors);
}

}  // namespace havrelo

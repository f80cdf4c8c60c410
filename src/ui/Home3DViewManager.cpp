/*
 * Runs the 3D home view: one sub-page at a time over the model, the settings sheet around some of
 * them, the import and export flow, and two progress displays. Navigation goes through SetUI,
 * which records subPage_, hides the nodes of the sub-page table and shows the chosen row's node.
 * subPage_ then steers OnBackKey and tells an answered import question whether to bring its page
 * back. Start must read the label templates before Update writes progress into the same labels.
 */
#include "ui/Home3DViewManager.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/HostLog.h"
#include "engine/gui/Controls.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneNode.h"
#include "kit/PageKit.h"
#include "storage/HomeEvents.h"
#include "storage/HomeFileManager.h"
#include "ui/CameraManager.h"
#include "ui/FloorsManager.h"
#include "ui/HomeScanManager.h"
#include "ui/HomeTransferText.h"
#include "ui/PageTable.h"
#include "ui/PlacementPort.h"
#include "ui/ShellLabels.h"
#include "ui/UIManager.h"

namespace havrelo {

namespace {

using Page = Home3DViewManagerUIPage;

// Every sub-page with its name (what a page argument says) and the node shown for it, in the
// order of Home3DViewManagerUIPage; a content page of the settings sheet shows the sheet too.
struct SubPageRow {
  Page page;
  std::string_view name;
  // A member pointer rather than a node, so the table can be a compile-time constant that SetUI
  // resolves against its own instance.
  engine::SceneNode* Home3DViewManager::*node;  // none: nothing over the view
  bool inSettingsSheet;
};

constexpr std::array<SubPageRow, 11> kSubPages = {{
    {Page::NoUI3DViewActive, "NoUI3DViewActive",
     &Home3DViewManager::settingsButtonAndOnScreenInstruction, false},
    {Page::SettingsPage, "SettingsPage", &Home3DViewManager::settingsMenuPage, true},
    {Page::Contacts, "Contacts", &Home3DViewManager::contactsPage, true},
    {Page::HomeSetup, "HomeSetup", &Home3DViewManager::homeSetupPage, true},
    {Page::PlacingDevices, "PlacingDevices", nullptr, false},
    {Page::RemovingDevices, "RemovingDevices", nullptr, false},
    {Page::IntroDialog, "IntroDialog", &Home3DViewManager::introDialogAfterScanning, false},
    {Page::ManageDevices, "ManageDevices", &Home3DViewManager::devicesPage, true},
    {Page::ImportExport, "ImportExport", &Home3DViewManager::importExportPage, true},
    {Page::FloorDetails, "FloorDetails", &Home3DViewManager::floorDetailsPage, true},
    {Page::LegalPage, "LegalPage", &Home3DViewManager::legalPage, true},
}};

// Stops the build when rows and enum drift apart, which would otherwise make SetUI show the node
// of a different page.
static_assert(pagetable::InEnumOrder(kSubPages), "kSubPages is indexed by Home3DViewManagerUIPage");

void Show(engine::SceneNode* node, bool shown) {
  if (node != nullptr) node->SetActive(shown);
}

}  // namespace

std::string_view Home3DViewPageName(Home3DViewManagerUIPage page) {
  return pagetable::NameOf(kSubPages, page);
}

std::optional<Home3DViewManagerUIPage> ParseHome3DViewPage(std::string_view name) {
  return pagetable::PageNamed(kSubPages, name);
}

void Home3DViewManager::Awake() {}

// The labels' texts are the templates the scene description gave them.
void Home3DViewManager::Start() {
  // The template is saved before the first progress text overwrites it in the label. The nodes
  // start hidden, and UpdateProgress shows them while there is progress to report.
  if (loadingLabel != nullptr) {
    loadingLabelTemplate = loadingLabel->text;
    Show(&loadingLabel->node(), false);
  }
  if (processingLabel != nullptr) {
    processingLabelTemplate = processingLabel->text;
    Show(&processingLabel->node(), false);
  }
  Show(loadingProgressNode, false);
  Show(processingProgressNode, false);
}

void Home3DViewManager::OnNavigatedTo(const std::string& argument) {
  Show(arSession, false);
  if (viewCamera != nullptr) viewCamera->SetCameraMode(CameraManager::Camera3DMode::UserControlled);
  // An argument that names no sub-page, such as a misspelt one, opens the bare view.
  SetUI(ParseHome3DViewPage(argument).value_or(Page::NoUI3DViewActive));
}

// Hides first and shows afterwards, so callers need not know what was open. FloorDetails, for
// example, ends with the settings sheet and floorDetailsPage shown, while PlacingDevices has no
// node and leaves the view free.
void Home3DViewManager::SetUI(Home3DViewManagerUIPage page) {
  subPage_ = page;
  Show(settingsUIPage, false);
  for (const SubPageRow& row : kSubPages)
    if (row.node != nullptr) Show(this->*row.node, false);
  // This question is not a row of the table, so the loop above does not reach it.
  Show(dialogToAskAboutFindingDevices, false);
  const SubPageRow& row = kSubPages[static_cast<size_t>(page)];
  if (row.inSettingsSheet) Show(settingsUIPage, true);
  if (row.node != nullptr) Show(this->*row.node, true);
  // The list is rebuilt on each entry to the home setup page, so edits made on the details page
  // show up. The call also forgets the floor that was being edited.
  if (page == Page::HomeSetup && floors != nullptr) floors->OnNavigatedTo();
}

void Home3DViewManager::OnDevicePlacingModeEnabled() { SetUI(Page::PlacingDevices); }

void Home3DViewManager::OnDeviceRemovingModeEnabled() {
  SetUI(Page::RemovingDevices);
  if (placement != nullptr) placement->EnableRemovalMode();
}

void Home3DViewManager::OnSettingButtonClicked() { SetUI(Page::SettingsPage); }
void Home3DViewManager::OnCloseSettingButtonClicked() { SetUI(Page::NoUI3DViewActive); }
void Home3DViewManager::OnBackButtonClicked() { SetUI(Page::SettingsPage); }
void Home3DViewManager::OnContactsButtonClicked() { SetUI(Page::Contacts); }
void Home3DViewManager::OnHomeSetupButtonClicked() { SetUI(Page::HomeSetup); }
void Home3DViewManager::OnManageDevicesButtonClicked() { SetUI(Page::ManageDevices); }
void Home3DViewManager::OnExportImportButtonClicked() { SetUI(Page::ImportExport); }
void Home3DViewManager::OnLegalPageButtonClicked() { SetUI(Page::LegalPage); }

void Home3DViewManager::OnIntroDialogCloseClicked() {
  SetUI(Page::NoUI3DViewActive);
  // The question waits in a task of its own, so closing the dialog does not hold up the view.
  StartTask(AskAboutFindingDevices());
}

// Returns true when the key closed something and false when it is left to the caller. What lies on
// top goes first: a confirmation, then the question about finding devices, then the sub-page,
// which gives way to the level above it.
bool Home3DViewManager::OnBackKey() {
  if (kit::CancelShownConfirmation(node().scene())) return true;
  // This dialog can be open while subPage_ is NoUI3DViewActive, for which the switch below returns
  // false, so it has to be tested before.
  if (dialogToAskAboutFindingDevices != nullptr && dialogToAskAboutFindingDevices->activeSelf()) {
    OnCloseSettingButtonClicked();
    return true;
  }
  switch (subPage_) {
    case Page::NoUI3DViewActive:
    case Page::PlacingDevices:
    case Page::RemovingDevices:
      return false;
    case Page::SettingsPage:
      OnCloseSettingButtonClicked();
      return true;
    case Page::IntroDialog:
      OnIntroDialogCloseClicked();
      return true;
    // One level up from here is the floors list and not the settings menu, the same way the page's
    // back arrow goes.
    case Page::FloorDetails:
      SetUI(Page::HomeSetup);
      return true;
    case Page::Contacts:
    case Page::HomeSetup:
    case Page::ManageDevices:
    case Page::ImportExport:
    case Page::LegalPage:
      OnBackButtonClicked();
      return true;
  }
  return false;
}

engine::Task Home3DViewManager::AskAboutFindingDevices() {
  // homeScanManager is tested as part of the condition, so the task goes on waiting while it is
  // unset. The extra delay starts once the threshold has been passed.
  co_await engine::WaitUntil{[this] {
    return homeScanManager != nullptr &&
           homeScanManager->PercentageOfProcessingLoaded() > QuestionThreshold;
  }};
  co_await engine::WaitSeconds{QuestionDelaySeconds};
  Show(dialogToAskAboutFindingDevices, true);
}

void Home3DViewManager::OnUpdateHomeScanButtonClicked() {
  // Wiped before the switch, so the welcome page does not open on the old floors.
  DestroyCurrentMeshAndPlacedDevices();
  if (UIManager* ui = UIManager::Find()) ui->SetUIPage(UIPage::Welcome);
}

void Home3DViewManager::OnExportFileClicked() {
  SetImportExportStatus("Exporting your home...");
  // The result arrives through the callback, which captures this, so the manager has to be alive
  // until then.
  HomeFileManager::ExportHomeData(
      engine::Application::PersistentDataPath().string(),
      [this](const HomeTransferOutcome& o) { SetImportExportStatus(ExportOutcomeText(o)); });
}

void Home3DViewManager::OnImportFileClicked() {
  SetImportExportStatus("Choose the file to import.");
  // The home is wiped only once the archive has proved good; the flow then starts over.
  HomeFileManager::ImportHomeData(
      engine::Application::PersistentDataPath().string(),
      [this](const HomeTransferOutcome& o) { SetImportExportStatus(ImportOutcomeText(o)); },
      [this](const std::string& path, std::function<void(bool)> answer) {
        // The question names the file without its folders: a path ending in /home.zip is shown as
        // home.zip.
        AskToReplaceHome(std::filesystem::path(path).filename().string(), std::move(answer));
      },
      homeEvents);
}

std::string Home3DViewManager::ReplaceHomeQuestion(const std::string& archiveName) {
  return "Replace the home on this phone with the one in " + archiveName +
         "? Its floors and the devices placed on them are deleted first.";
}

void Home3DViewManager::AskToReplaceHome(const std::string& archiveName,
                                         std::function<void(bool)> answer) {
  // With no dialog in the scene there is nothing to ask with, so the import goes ahead as if
  // confirmed.
  if (importQuestionDialog == nullptr) {
    answer(true);
    return;
  }
  // A question still open from an earlier pick is answered no first.
  if (importAnswer_) OnImportQuestionAnswered(false);
  // Kept until the user answers, because the import waits for this callback to learn whether it
  // may replace the home.
  importAnswer_ = std::move(answer);
  if (importQuestionText != nullptr) importQuestionText->text = ReplaceHomeQuestion(archiveName);
  SetImportExportStatus("");
  // subPage_ stays at ImportExport while its page is hidden, which is how OnImportQuestionAnswered
  // knows to bring the page back.
  Show(importExportPage, false);
  Show(importQuestionDialog, true);
}

void Home3DViewManager::OnImportQuestionAnswered(bool replace) {
  Show(importQuestionDialog, false);
  if (subPage_ == Page::ImportExport) Show(importExportPage, true);
  // Taken out of the member before it is called, so a second tap finds nothing to answer and the
  // callback may open a new question. The explicit null is needed because a moved-from
  // std::function is left in an unspecified state.
  std::function<void(bool)> answer = std::move(importAnswer_);
  importAnswer_ = nullptr;
  if (!answer) return;
  // Written before the answer is given, since the import may report its outcome during that call
  // and this text would then overwrite it.
  if (replace) SetImportExportStatus("Importing your home...");
  answer(replace);
}

void Home3DViewManager::SetImportExportStatus(const std::string& text) {
  if (importExportStatusLabel != nullptr) importExportStatusLabel->text = text;
}

void Home3DViewManager::DestroyCurrentMeshAndPlacedDevices() {
  // Published ahead of the early return below, so listeners are told even when there is no home
  // file to empty.
  if (homeEvents != nullptr) homeEvents->Publish(HomeEvent::HomeWiped);
  const std::string path =
      homeScanManager != nullptr ? homeScanManager->DataPath() : std::string();
  if (path.empty() || !std::filesystem::exists(HomeFileManager::HomeFilePath(path))) return;
  HomeData home = HomeFileManager::Load(path);
  // The files go while the records that lead to them are still in the list; clearing the list
  // first would leave nothing to find them by.
  for (const FloorData& floor : home.Floors) HomeFileManager::RemoveFloorFile(path, &floor);
  home.Floors.clear();
  HomeFileManager::Save(home, path);
}

std::string Home3DViewManager::ProgressText(const std::string& labelTemplate, float fraction) {
  // Written as a negated range so that NaN, which fails both comparisons, also gives an empty
  // text. Between the bounds the percentage is truncated and not rounded, so 0.756 is shown as 75.
  if (!(fraction > ProgressShownAbove && fraction < ProgressShownBelow)) return {};
  return FormatText(labelTemplate, std::to_string(static_cast<int>(fraction * 100.0f)));
}

// An empty progress text means hidden. The text is set before the label is shown, so an old
// percentage does not appear, and the nodes are switched only when their state differs, as Update
// calls this every frame. Without a label the holder is left alone too.
void Home3DViewManager::UpdateProgress(engine::Label* label, engine::SceneNode* holder,
                                       const std::string& tmpl, float fraction) {
  if (label == nullptr) return;
  const std::string text = ProgressText(tmpl, fraction);
  const bool shown = !text.empty();
  if (shown) label->text = text;
  if (label->node().activeSelf() != shown) label->node().SetActive(shown);
  if (holder != nullptr && holder->activeSelf() != shown) holder->SetActive(shown);
}

void Home3DViewManager::Update() {
  if (homeScanManager == nullptr) return;
  const float loaded = homeScanManager->PercentageOfDensityPointsLoaded();
  UpdateProgress(loadingLabel, loadingProgressNode, loadingLabelTemplate, loaded);
  // How long a start takes to show the whole floor, for the performance log.
  const bool loading = loaded > ProgressShownAbove && loaded < ProgressShownBelow;
  // True on the frame when the fraction leaves the range, so a load is logged once at its end; 2.5
  // seconds since startup is written as 2500 ms. A load that jumps past the range between two
  // frames leaves no entry.
  if (wasLoading_ && !loading)
    engine::HostLog::Info("Home3DViewManager - floor points shown " +
                    std::to_string(static_cast<int>(engine::Application::TimeSinceStartup() * 1000.0)) +
                    " ms after start");
  wasLoading_ = loading;
  UpdateProgress(processingLabel, processingProgressNode, processingLabelTemplate,
                 homeScanManager->PercentageOfProcessingLoaded());
}

}  // namespace havrelo

#include "ui/Home3DViewManager.h"

#include <array>
#include <cmath>
#include <string>

#include "engine/core/HostLog.h"
#include "engine/gui/Controls.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneNode.h"
#include "kit/PageKit.h"
#include "storage/HomeFileManager.h"
#include "ui/HomeScanManager.h"
#include "ui/ShellLabels.h"
#include "ui/UIManager.h"

namespace havrelo {

namespace {

using Page = Home3DViewManagerUIPage;

constexpr std::array<std::string_view, 11> kPageNames = {
    "NoUI3DViewActive", "SettingsPage",  "Contacts",      "HomeSetup",
    "PlacingDevices",   "RemovingDevices", "IntroDialog", "ManageDevices",
    "ImportExport",     "FloorDetails",  "LegalPage",
};

void Show(engine::SceneNode* node, bool shown) {
  if (node != nullptr) node->SetActive(shown);
}

}  // namespace

std::string_view Home3DViewPageName(Home3DViewManagerUIPage page) {
  const auto i = static_cast<size_t>(page);
  return i < kPageNames.size() ? kPageNames[i] : std::string_view("Unknown");
}

std::optional<Home3DViewManagerUIPage> ParseHome3DViewPage(std::string_view name) {
  for (size_t i = 0; i < kPageNames.size(); ++i)
    if (kPageNames[i] == name) return static_cast<Home3DViewManagerUIPage>(i);
  return std::nullopt;
}

void Home3DViewManager::Awake() {}

// The labels' texts are the templates the scene description gave them.
void Home3DViewManager::Start() {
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
  if (screens.SetCameraFollowsAr) screens.SetCameraFollowsAr(false);
  SetUI(ParseHome3DViewPage(argument).value_or(Page::NoUI3DViewActive));
}

void Home3DViewManager::SetUI(Home3DViewManagerUIPage page) {
  subPage_ = page;
  for (engine::SceneNode* n :
       {settingsUIPage, content1MainUIPage, content2ContactsUIPage, content3HomeSetupUIPage,
        content4DevicesUIPage, content5ImportExportUIPage, content6FloorUIPage,
        content7LegalUIPage, settingsButtonAndOnScreenInstruction, introDialogAfterScanning,
        dialogToAskAboutFindingDevices})
    Show(n, false);
  switch (page) {
    case Page::NoUI3DViewActive:
      Show(settingsButtonAndOnScreenInstruction, true);
      break;
    case Page::SettingsPage:
      Show(settingsUIPage, true);
      Show(content1MainUIPage, true);
      break;
    case Page::Contacts:
      Show(settingsUIPage, true);
      Show(content2ContactsUIPage, true);
      break;
    case Page::HomeSetup:
      Show(settingsUIPage, true);
      Show(content3HomeSetupUIPage, true);
      if (screens.FloorsOnNavigatedTo) screens.FloorsOnNavigatedTo();
      break;
    case Page::PlacingDevices:
    case Page::RemovingDevices:
      break;
    case Page::IntroDialog:
      Show(introDialogAfterScanning, true);
      break;
    case Page::ManageDevices:
      Show(settingsUIPage, true);
      Show(content4DevicesUIPage, true);
      break;
    case Page::ImportExport:
      Show(settingsUIPage, true);
      Show(content5ImportExportUIPage, true);
      break;
    case Page::FloorDetails:
      Show(settingsUIPage, true);
      Show(content6FloorUIPage, true);
      break;
    case Page::LegalPage:
      Show(settingsUIPage, true);
      Show(content7LegalUIPage, true);
      break;
  }
}

void Home3DViewManager::OnDevicePlacingModeEnabled() { SetUI(Page::PlacingDevices); }

void Home3DViewManager::OnDeviceRemovingModeEnabled() {
  SetUI(Page::RemovingDevices);
  if (screens.EnableRemovalMode) screens.EnableRemovalMode();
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
  StartTask(AskAboutFindingDevices());
}

bool Home3DViewManager::OnBackKey() {
  if (kit::CancelShownConfirmation(node().scene())) return true;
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
  co_await engine::WaitUntil{[this] {
    return homeScanManager != nullptr &&
           homeScanManager->PercentageOfProcessingLoaded() > QuestionThreshold;
  }};
  co_await engine::WaitSeconds{QuestionDelaySeconds};
  Show(dialogToAskAboutFindingDevices, true);
}

void Home3DViewManager::OnUpdateHomeScanButtonClicked() {
  DestoryCurrentMeshAndPlacedDevices();
  if (UIManager* ui = UIManager::Find()) ui->SetUIPage(UIPage::Welcome);
}

void Home3DViewManager::OnExportFileClicked() {
  if (!screens.ExportHomeData) {
    SetImportExportStatus("Export is not available in this build.");
    return;
  }
  SetImportExportStatus("Exporting your home...");
  screens.ExportHomeData([this](const std::string& outcome) { SetImportExportStatus(outcome); });
}

void Home3DViewManager::OnImportFileClicked() {
  if (!screens.ImportHomeData) {
    SetImportExportStatus("Import is not available in this build.");
    return;
  }
  SetImportExportStatus("Choose the file to import.");
  screens.ImportHomeData(
      [this](const std::string& outcome) { SetImportExportStatus(outcome); },
      [this](const std::string& name, std::function<void(bool)> answer) {
        AskToReplaceHome(name, std::move(answer));
      });
}

std::string Home3DViewManager::ReplaceHomeQuestion(const std::string& archiveName) {
  return "Replace the home on this phone with the one in " + archiveName +
         "? Its floors and the devices placed on them are deleted first.";
}

void Home3DViewManager::AskToReplaceHome(const std::string& archiveName,
                                         std::function<void(bool)> answer) {
  if (importQuestionDialog == nullptr) {
    answer(true);
    return;
  }
  // A question still open from an earlier pick is answered no first.
  if (importAnswer_) OnImportQuestionAnswered(false);
  importAnswer_ = std::move(answer);
  if (importQuestionText != nullptr) importQuestionText->text = ReplaceHomeQuestion(archiveName);
  SetImportExportStatus("");
  Show(content5ImportExportUIPage, false);
  Show(importQuestionDialog, true);
}

void Home3DViewManager::OnImportQuestionAnswered(bool replace) {
  Show(importQuestionDialog, false);
  if (subPage_ == Page::ImportExport) Show(content5ImportExportUIPage, true);
  std::function<void(bool)> answer = std::move(importAnswer_);
  importAnswer_ = nullptr;
  if (!answer) return;
  if (replace) SetImportExportStatus("Importing your home...");
  answer(replace);
}

void Home3DViewManager::SetImportExportStatus(const std::string& text) {
  if (importExportStatusLabel != nullptr) importExportStatusLabel->text = text;
}

void Home3DViewManager::DestoryCurrentMeshAndPlacedDevices() {
  if (homeScanManager != nullptr) homeScanManager->ResetHomeScan();
  if (screens.UnplaceExistingDevices) screens.UnplaceExistingDevices();
  const std::string path =
      homeScanManager != nullptr ? homeScanManager->DataPath() : std::string();
  if (path.empty() || !std::filesystem::exists(HomeFileManager::HomeFilePath(path))) return;
  HomeData home = HomeFileManager::Load(path);
  for (const FloorData& floor : home.Floors) HomeFileManager::RemoveFloorFile(path, &floor);
  home.Floors.clear();
  HomeFileManager::Save(home, path);
}

std::string Home3DViewManager::ProgressText(const std::string& labelTemplate, float fraction) {
  if (!(fraction > ProgressShownAbove && fraction < ProgressShownBelow)) return {};
  return FormatText(labelTemplate, std::to_string(static_cast<int>(fraction * 100.0f)));
}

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
  if (wasLoading_ && !loading)
    engine::HostLog::Info("Home3DViewManager - floor points shown " +
                    std::to_string(static_cast<int>(engine::Application::TimeSinceStartup() * 1000.0)) +
                    " ms after start");
  wasLoading_ = loading;
  UpdateProgress(processingLabel, processingProgressNode, processingLabelTemplate,
                 homeScanManager->PercentageOfProcessingLoaded());
}

}  // namespace havrelo

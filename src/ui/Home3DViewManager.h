#pragma once
// The 3D home view: turns AR tracking off, gives the view camera to the user, shows the loading
// and processing progress, and drives the overlay of sub-pages (the settings menu and its content
// pages, the after-scan introduction, the question about finding devices, the empty overlay while
// placing or removing devices). It also wipes the home before a new whole-home scan (published on
// `homeEvents` for the screens that show it) and starts export and import. The placement
// workflow, the floors screen and the view camera are fields the scene description sets; an
// unset one is skipped. Frame thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Task.h"
#include "engine/scene/SingletonBehaviour.h"
#include "ui/SubPageSwitch.h"

namespace engine {
class Label;
class SceneNode;
}  // namespace engine

namespace havrelo {

class CameraManager;
class FloorsManager;
class HomeEvents;
class HomeScanManager;
class PlacementPort;

enum class Home3DViewManagerUIPage {
  NoUI3DViewActive = 0,
  SettingsPage = 1,
  Contacts = 2,
  HomeSetup = 3,
  PlacingDevices = 4,
  RemovingDevices = 5,
  IntroDialog = 6,
  ManageDevices = 7,
  ImportExport = 8,
  FloorDetails = 9,
  LegalPage = 10,
};

std::string_view Home3DViewPageName(Home3DViewManagerUIPage page);
std::optional<Home3DViewManagerUIPage> ParseHome3DViewPage(std::string_view name);

class Home3DViewManager : public engine::SingletonBehaviour<Home3DViewManager>,
                          public SubPageSwitch {
 public:
  static constexpr float ProgressShownAbove = 0.0f;
  static constexpr float ProgressShownBelow = 0.99f;
  static constexpr float QuestionThreshold = 0.9f;
  static constexpr float QuestionDelaySeconds = 6.0f;

  // Fields set in the scene.
  engine::SceneNode* arSession = nullptr;
  HomeScanManager* homeScanManager = nullptr;
  engine::Label* loadingLabel = nullptr;
  engine::Label* processingLabel = nullptr;
  // The settings sheet, and the content pages shown in it one at a time.
  engine::SceneNode* settingsUIPage = nullptr;
  engine::SceneNode* settingsMenuPage = nullptr;
  engine::SceneNode* contactsPage = nullptr;
  engine::SceneNode* homeSetupPage = nullptr;
  engine::SceneNode* devicesPage = nullptr;
  engine::SceneNode* importExportPage = nullptr;
  engine::SceneNode* floorDetailsPage = nullptr;
  engine::SceneNode* legalPage = nullptr;
  engine::SceneNode* settingsButtonAndOnScreenInstruction = nullptr;
  engine::SceneNode* introDialogAfterScanning = nullptr;
  engine::SceneNode* dialogToAskAboutFindingDevices = nullptr;
  // Optional: the nodes that carry each label (a bar beside the text); shown with the label.
  engine::SceneNode* loadingProgressNode = nullptr;
  engine::SceneNode* processingProgressNode = nullptr;
  // Optional: the import/export page's status line.
  engine::Label* importExportStatusLabel = nullptr;
  // Optional: the question before an import replaces the home, and its text. Without it an
  // import goes ahead unasked.
  engine::SceneNode* importQuestionDialog = nullptr;
  engine::Label* importQuestionText = nullptr;

  PlacementPort* placement = nullptr;
  FloorsManager* floors = nullptr;
  CameraManager* viewCamera = nullptr;
  // Hears the home wiped; an import also publishes on it.
  const HomeEvents* homeEvents = nullptr;

  std::string loadingLabelTemplate;
  std::string processingLabelTemplate;

  void OnNavigatedTo(const std::string& argument);
  void OnDevicePlacingModeEnabled();
  void OnDeviceRemovingModeEnabled();

  void OnSettingButtonClicked();
  void OnCloseSettingButtonClicked();
  void OnBackButtonClicked();
  void OnContactsButtonClicked();
  void OnHomeSetupButtonClicked();
  void OnManageDevicesButtonClicked();
  void OnExportImportButtonClicked();
  void OnLegalPageButtonClicked();
  void OnUpdateHomeScanButtonClicked();
  void OnExportFileClicked();
  void OnImportFileClicked();
  void OnIntroDialogCloseClicked();
  // The answer to the question before an import (its Replace and Cancel buttons, the back key).
  void OnImportQuestionAnswered(bool replace);
  // "Replace the home on this phone with the one in NAME? ..."
  static std::string ReplaceHomeQuestion(const std::string& archiveName);
  // The back key while this page is current: closes the open dialog or steps back from the open
  // settings page, as that page's own back button does. False when nothing is open over the view
  // (the key then leaves the application).
  bool OnBackKey();

  void SetUI(Home3DViewManagerUIPage page) override;
  Home3DViewManagerUIPage currentSubPage() const { return subPage_; }

  // Clears the points and widgets, removes every floor with its files and saves the home (its
  // other fields stay).
  void DestroyCurrentMeshAndPlacedDevices();

  // The text a progress label shows for a fraction; empty outside the progress window.
  static std::string ProgressText(const std::string& labelTemplate, float fraction);

  void Awake() override;
  void Start() override;
  void Update() override;

 private:
  engine::Task AskAboutFindingDevices();
  void UpdateProgress(engine::Label* label, engine::SceneNode* holder, const std::string& tmpl,
                      float fraction);
  void SetImportExportStatus(const std::string& text);
  void AskToReplaceHome(const std::string& archiveName, std::function<void(bool)> answer);

  std::function<void(bool)> importAnswer_;

  Home3DViewManagerUIPage subPage_ = Home3DViewManagerUIPage::NoUI3DViewActive;
  bool wasLoading_ = false;
};

}  // namespace havrelo

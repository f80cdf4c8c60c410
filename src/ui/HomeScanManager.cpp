/*
 * Takes the user through scanning one floor and loads or clears the points when the home changes.
 * `OnNavigatedTo` picks the floor and keeps its id in `currentFloorToScanGuid`, which
 * `OnStartScanningClicked` hands to the scan driver. The scan then ends either in
 * `OnDoneHomeScanningClicked`, which opens the 3D view and starts processing, or in
 * `LeaveWithoutPoints`, which abandons the floor. The scene fields are optional: a step whose
 * object is unset is skipped.
 */
#include "ui/HomeScanManager.h"

#include <cctype>
#include <filesystem>
#include <string_view>

#include "engine/platform/Application.h"
#include "engine/scene/SceneNode.h"
#include "kit/Toast.h"
#include "storage/HomeFileManager.h"
#include "ui/CameraManager.h"
#include "ui/ScanDriver.h"
#include "ui/ScanFloors.h"
#include "ui/UIManager.h"

namespace havrelo {

namespace {

// 8-4-4-4-12 hexadecimal digits, optionally in braces, or 32 plain digits.
bool LooksLikeGuid(std::string_view s) {
  // Round brackets are accepted too. The 36 characters inside then go through the dashed check
  // below, so 32 plain digits in braces are refused.
  if (s.size() == 38 && ((s.front() == '{' && s.back() == '}') ||
                         (s.front() == '(' && s.back() == ')')))
    s = s.substr(1, 36);
  // The cast matters: `isxdigit` is undefined for negative values, which a plain `char` can hold
  // for non-ASCII text.
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (s.size() == 32) {
    for (char c : s)
      if (!hex(c)) return false;
    return true;
  }
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    // The dashes follow from the group lengths: 8, then 8 + 1 + 4 = 13, then 18 and 23.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !hex(s[i])) return false;
  }
  return true;
}

}  // namespace

std::string HomeScanManager::DataPath() const {
  return dataPath.empty() ? engine::Application::PersistentDataPath().string() : dataPath;
}

void HomeScanManager::OnNavigatedTo(const std::string& argument) {
  if (arSession != nullptr) arSession->SetActive(true);
  std::string floorGuid = argument;
  // Any argument that is not shaped like an id starts a new floor. Only the shape is checked here,
  // not whether such a floor exists. Without `floors` the id stays empty.
  if (floorGuid.empty() || !LooksLikeGuid(floorGuid))
    floorGuid = floors != nullptr ? floors->CreateNewEmptyFloor() : std::string();
  currentFloorToScanGuid = floorGuid;
  SetUI(HomeScanManagerUIPage::Intro);
}

void HomeScanManager::SetUI(HomeScanManagerUIPage page) {
  subPage_ = page;
  // Both pages are hidden before one is shown, so they are not visible together. Any value other
  // than `Complete3DHomeScan` shows the introduction.
  if (introUIPage != nullptr) introUIPage->SetActive(false);
  if (complete3DHomeScanUIPage != nullptr) complete3DHomeScanUIPage->SetActive(false);
  engine::SceneNode* shown =
      page == HomeScanManagerUIPage::Complete3DHomeScan ? complete3DHomeScanUIPage : introUIPage;
  if (shown != nullptr) shown->SetActive(true);
}

void HomeScanManager::OnStartScanningClicked() {
  if (scanDriver != nullptr) scanDriver->StartScanning(currentFloorToScanGuid);
  FollowArCamera(true);
  SetUI(HomeScanManagerUIPage::Complete3DHomeScan);
}

void HomeScanManager::OnDoneHomeScanningClicked() {
  // Nothing caught means nothing to process: the floor would be saved empty and shown as a
  // blank view. It ends as a scan backed out of.
  if (scanDriver != nullptr && scanDriver->ScannedPointCount() == 0) {
    // Asked before leaving, because `LeaveWithoutPoints` abandons the floor and reloads the app.
    // The message appears only when no saved floor had points.
    const bool firstFloor = !IsMeshAvailable();
    LeaveWithoutPoints();
    if (firstFloor)
      Toast::Say("Nothing was scanned: walk slowly past the walls");
    return;
  }
  if (scanDriver != nullptr) scanDriver->StopScanning();
  if (UIManager* ui = UIManager::Find()) ui->SetUIPage(UIPage::Home3DView, "IntroDialog");
  if (scanDriver != nullptr) scanDriver->ProcessMeshAfterCollection();
  if (floors != nullptr) floors->UpdateFloorChangeButtonState();
}

void HomeScanManager::OnBackClicked() { LeaveWithoutPoints(); }

void HomeScanManager::LeaveWithoutPoints() {
  if (scanDriver != nullptr) scanDriver->CancelScanning();
  FollowArCamera(false);
  if (arSession != nullptr) arSession->SetActive(false);
  // Uses the id, so it must come before the `clear` below. Without `floors`, the saved home file
  // tells whether a scanned floor is left.
  const bool scannedLeft =
      floors != nullptr ? floors->AbandonScan(currentFloorToScanGuid) : IsMeshAvailable();
  currentFloorToScanGuid.clear();
  SetUI(HomeScanManagerUIPage::Intro);
  UIManager* ui = UIManager::Find();
  if (ui == nullptr) return;
  // The view at once, so the scan page is not left up while the floor starts loading; the
  // start-up decision then loads the current floor (or shows the welcome page without one).
  if (scannedLeft) ui->SetUIPage(UIPage::Home3DView);
  ui->ReloadApp();
}

// Reads the home file again at each call. A floor counts when it names a points file; whether that
// file exists is not checked.
bool HomeScanManager::IsMeshAvailable() const {
  const std::string path = DataPath();
  if (!std::filesystem::exists(HomeFileManager::HomeFilePath(path))) return false;
  const HomeData home = HomeFileManager::Load(path);
  for (const FloorData& floor : home.Floors)
    if (floor.MeshPointsFile && !floor.MeshPointsFile->empty()) return true;
  return false;
}

void HomeScanManager::LoadMesh() {
  if (floors != nullptr) floors->UpdateFloorChangeButtonState();
  // The load runs as a task, and its progress can be followed through
  // `PercentageOfDensityPointsLoaded`.
  if (scanDriver != nullptr) StartTask(scanDriver->LoadMesh());
}

void HomeScanManager::ResetHomeScan() {
  if (scanDriver != nullptr) scanDriver->ResetExistingMesh(true);
}

float HomeScanManager::PercentageOfDensityPointsLoaded() const {
  return scanDriver != nullptr ? scanDriver->PercentageOfDensityPointsLoaded() : 0.0f;
}

float HomeScanManager::PercentageOfProcessingLoaded() const {
  return scanDriver != nullptr ? scanDriver->PercentageOfProcessingLoaded() : 0.0f;
}

void HomeScanManager::OnHomeEvent(HomeEvent event) {
  switch (event) {
    case HomeEvent::FloorChanged:
      // The old floor's points are cleared before the new floor starts loading, so the two do not
      // mix.
      ResetHomeScan();
      LoadMesh();
      break;
    case HomeEvent::HomeWiped:
      ResetHomeScan();
      break;
    case HomeEvent::HomeChanged:
      break;
  }
}

void HomeScanManager::FollowArCamera(bool follow) {
  if (viewCamera != nullptr)
    viewCamera->SetCameraMode(follow ? CameraManager::Camera3DMode::FollowARCamera
                                     : CameraManager::Camera3DMode::UserControlled);
}

}  // namespace havrelo

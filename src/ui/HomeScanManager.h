#pragma once
// The scan page: picks or creates the floor to scan, turns AR tracking on, starts the capture,
// and on "done" stops it, opens the 3D view with the after-scan introduction and starts the
// processing of the captured frames. Also answers whether any floor has been scanned and starts
// the loading of the current floor's points, and follows the home's events: its points go when
// the home is wiped, and another current floor is loaded. The scan driver, the floors screen and
// the view camera are fields the scene description sets; an unset one is skipped. Frame thread
// only.

#include <string>

#include "engine/scene/Component.h"
#include "storage/HomeEvents.h"

namespace engine {
class SceneNode;
}  // namespace engine

namespace havrelo {

class CameraManager;
class ScanDriver;
class ScanFloors;

enum class HomeScanManagerUIPage { Intro = 0, Complete3DHomeScan = 1 };

class HomeScanManager : public engine::Component, public HomeEventsListener {
 public:
  // Fields set in the scene.
  engine::SceneNode* introUIPage = nullptr;
  engine::SceneNode* complete3DHomeScanUIPage = nullptr;
  engine::SceneNode* arSession = nullptr;

  ScanDriver* scanDriver = nullptr;
  ScanFloors* floors = nullptr;
  // Follows the AR camera while scanning; the user's free view otherwise.
  CameraManager* viewCamera = nullptr;

  // The application's data folder; empty: the platform's persistent data path.
  std::string dataPath;

  std::string currentFloorToScanGuid;

  void OnNavigatedTo(const std::string& argument);
  void OnStartScanningClicked();
  void OnDoneHomeScanningClicked();
  // The way back (the page's back button and the back key): the capture stops and its points
  // go, the floor record made for the scan goes, and the 3D view of a scanned floor opens; on a
  // home without one, the welcome page.
  void OnBackClicked();
  bool IsMeshAvailable() const;
  void LoadMesh();
  void ResetHomeScan();
  float PercentageOfDensityPointsLoaded() const;
  float PercentageOfProcessingLoaded() const;

  HomeScanManagerUIPage currentSubPage() const { return subPage_; }
  void SetUI(HomeScanManagerUIPage page);

  std::string DataPath() const;

  void OnHomeEvent(HomeEvent event) override;

 private:
  void LeaveWithoutPoints();
  void FollowArCamera(bool follow);

  HomeScanManagerUIPage subPage_ = HomeScanManagerUIPage::Intro;
};

}  // namespace havrelo

#pragma once
// The scan page: picks or creates the floor to scan, turns AR tracking on, starts the capture,
// and on "done" stops it, opens the 3D view with the after-scan introduction and starts the
// processing of the captured frames. Also answers whether any floor has been scanned and starts
// the loading of the current floor's points. The scan driver and the floors screen live in other
// subsystems and are reached through `scanDriver` and `floors`, connected by the scene
// description; an unconnected entry is skipped. Frame thread only.

#include <functional>
#include <string>

#include "engine/core/Task.h"
#include "engine/scene/Component.h"

namespace engine {
class SceneNode;
}  // namespace engine

namespace havrelo {

enum class HomeScanManagerUIPage { Intro = 0, Complete3DHomeScan = 1 };

class HomeScanManager : public engine::Component {
 public:
  // Fields set in the scene.
  engine::SceneNode* introUIPage = nullptr;
  engine::SceneNode* complete3DHomeScanUIPage = nullptr;
  engine::SceneNode* arSession = nullptr;

  struct ScanDriver {
    std::function<void(const std::string& floorGuid)> StartScanning;
    std::function<void()> StopScanning;
    std::function<void(const std::string& floorGuid)> ProcessMeshAterCollection;
    std::function<void(bool)> ResetExistingMesh;
    std::function<engine::Task()> LoadMesh;  // reads the current floor, opens the 3D view
    std::function<float()> PercentageOfDensityPointsLoaded;
    std::function<float()> PercentageOfProcessingLoaded;
    // Stops a running capture and drops what it caught (the live points and their buffers).
    std::function<void()> CancelScanning;
    // The points the running scan has caught so far.
    std::function<size_t()> ScannedPointCount;
  } scanDriver;

  struct Floors {
    std::function<std::string()> CreateNewEmptyFloor;
    std::function<void()> UpdateFloorChangeButtonState;
    // The scan of a floor ended without points; true when a scanned floor is left to show.
    std::function<bool(const std::string& floorGuid)> AbandonScan;
  } floors;

  // Switches the view camera: true follows the AR camera, false is the user's free view.
  std::function<void(bool followArCamera)> setCameraFollowsAr;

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

 private:
  void LeaveWithoutPoints();

  HomeScanManagerUIPage subPage_ = HomeScanManagerUIPage::Intro;
};

}  // namespace havrelo

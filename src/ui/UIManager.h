#pragma once
// The application's shell: the top-level page switch with its entry actions, the start-up
// decision, and the back key (Escape, which a phone's back button produces). Exactly the node of
// the current page is shown (PlacingDevice keeps what is shown). The screens whose types live in
// other subsystems are reached through `screens`, connected by the scene description; an
// unconnected entry is skipped. Frame thread only.

#include <functional>
#include <string>

#include "engine/scene/SingletonBehaviour.h"
#include "ui/UIPage.h"

namespace engine {
class SceneNode;
}  // namespace engine

namespace havrelo {

class Home3DViewManager;
class HomeScanManager;

class UIManager : public engine::SingletonBehaviour<UIManager> {
 public:
  // Fields set in the scene.
  engine::SceneNode* welcomePage = nullptr;
  engine::SceneNode* getStartedPage = nullptr;
  engine::SceneNode* addDevicesManufacturesPage = nullptr;
  engine::SceneNode* addSmartThingsDevicesManufacturesPage = nullptr;
  engine::SceneNode* homeScanPage = nullptr;
  engine::SceneNode* home3DViewPage = nullptr;
  engine::SceneNode* placeDevicePage = nullptr;
  engine::SceneNode* removeDevicePage = nullptr;
  engine::SceneNode* trimMeshCeilingPage = nullptr;
  engine::SceneNode* getStartedScanningNotSupportedPage = nullptr;
  engine::SceneNode* addHuePhilipsDevicesManufacturesPage = nullptr;
  Home3DViewManager* home3DViewManager = nullptr;
  HomeScanManager* homeScanManager = nullptr;

  struct Screens {
    std::function<void()> AddDevicesOnNavigatedTo;           // service choice
    std::function<void()> AddDevicesOnNavigatedToSmartThings;
    std::function<void()> AddDevicesOnNavigatedToHueLights;
    std::function<void()> PlaceDevicesOnNavigatedTo;         // placement workflow
    std::function<void()> UnplaceExistingDevices;
    std::function<void()> LoadPlacedDevices;
    std::function<void()> DisableRemovalMode;                // on leaving the removal page
    std::function<void()> MeshEditorOnNavigatedTo;           // ceiling trim
    std::function<void()> MeshEditorOnNavigatedFrom;
    std::function<void()> FindBridgeAddress;                 // the Hue bridge's address task
    std::function<bool()> IsMeshSubsystemSupported;          // absent: supported
    // Finishes a scan an earlier run left between Done and its saved floor; true when it does.
    std::function<bool()> ResumeUnfinishedScan;
  } screens;

  // Quitting the application; absent: the platform's quit.
  std::function<void()> quit;

  // Whether Escape acts as the back key (a phone's back button; on by default here).
  bool backKeyEnabled = true;

  UIPage currentUIPage = UIPage::Welcome;

  void SetUIPage(UIPage uiPage, const std::string& argument = {});
  // The start-up decision: the welcome page without a scanned floor, else load the current floor
  // (its loading opens the 3D view), find the bridge again and rebuild the widgets.
  void ReloadApp();
  // What the back key does on the current page; public so the key's effect can be tested.
  void OnBackKey();
  // The on-screen back arrow of a page: always where the back key leads from it.
  static void Back();

  void Awake() override;
  // The start-up decision, once the scene description has wired the pages and screens.
  void Start() override;
  void Update() override;

 private:
  void SetUI(std::initializer_list<engine::SceneNode*> shown);
};

// A button that opens a page: the button on the same node calls SetUIPage(targetPage).
class TargetUIPage : public engine::Component {
 public:
  UIPage targetPage = UIPage::Welcome;
  void Awake() override;
  void ButtonClicked();
};

}  // namespace havrelo

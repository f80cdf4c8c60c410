#pragma once
// The application's shell: the top-level page switch with its entry actions, the start-up
// decision, and the back key (Escape, which a phone's back button produces). Exactly the node of
// the current page is shown (PlacingDevice keeps what is shown). It starts the application flow
// over when the home changed under the screens (a home event). The placement workflow is reached
// through `placement`, the other screens through `screens`, connected by the scene description;
// an unset one is skipped. Frame thread only.

#include <functional>
#include <string>

#include "engine/scene/SingletonBehaviour.h"
#include "storage/HomeEvents.h"
#include "ui/PageScreen.h"
#include "ui/PageSwitch.h"
#include "ui/UIPage.h"

namespace engine {
class SceneNode;
}  // namespace engine

namespace havrelo {

class Home3DViewManager;
class HomeScanManager;
class PlacementPort;

class UIManager : public engine::SingletonBehaviour<UIManager>,
                  public HomeEventsListener,
                  public PageSwitch {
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
  PlacementPort* placement = nullptr;
  // The screens told when their pages are shown and left: the service onboarding (its three
  // pages) and the ceiling trim.
  PageScreen* onboarding = nullptr;
  PageScreen* trim = nullptr;

  struct Screens {
    std::function<bool()> IsMeshSubsystemSupported;  // absent: supported
  } screens;

  // Quitting the application; absent: the platform's quit.
  std::function<void()> quit;

  // Whether Escape acts as the back key (a phone's back button; on by default here).
  bool backKeyEnabled = true;

  UIPage currentUIPage = UIPage::Welcome;

  void SetUIPage(UIPage uiPage, const std::string& argument = {}) override;
  // The start-up decision: the welcome page without a scanned floor, else load the current floor
  // (its loading opens the 3D view), find the bridge again and rebuild the widgets.
  void ReloadApp();
  // What the back key does on the current page; public so the key's effect can be tested.
  void OnBackKey();
  // The on-screen back arrow of a page: always where the back key leads from it.
  static void Back();

  void OnHomeEvent(HomeEvent event) override;

  void Awake() override;
  // The start-up decision, once the scene description has wired the pages and screens.
  void Start() override;
  void Update() override;

 private:
  // Hides every page but `shown`.
  void ShowOnly(engine::SceneNode* shown);
  PageScreen* ScreenOf(UIPage page) const;
  // Finishes a scan an earlier run left between Done and its saved floor; true when it does.
  bool ResumeUnfinishedScan();
};

// A button that opens a page: the button on the same node calls SetUIPage(targetPage).
class TargetUIPage : public engine::Component {
 public:
  UIPage targetPage = UIPage::Welcome;
  void Awake() override;
  void ButtonClicked();

  // Makes `button` open `page`.
  static void On(engine::Component& button, UIPage page);
};

}  // namespace havrelo

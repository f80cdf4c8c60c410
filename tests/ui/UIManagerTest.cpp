// The shell's decisions a user sees: which page a start opens, what the back key does on each
// page, the entry actions of the page switch, and the 3D view's progress labels, sub-pages, the
// question about finding devices and the wipe before a new scan of the whole home.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UiTestFolder.h"
#include "engine/core/Time.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/gui/GuiSystem.h"
#include "engine/platform/Analytics.h"
#include "engine/platform/Application.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "storage/HomeEvents.h"
#include "storage/HomeFileManager.h"
#include "ui/Home3DViewManager.h"
#include "ui/HomeScanManager.h"
#include "ui/PlacementPort.h"
#include "ui/ScanDriver.h"
#include "ui/ScanFloors.h"
#include "ui/ShellLabels.h"
#include "ui/UIManager.h"
#include "ui/UtilsManager.h"

namespace havrelo {
namespace {

using engine::SceneNode;

// The scan driver, the floors screen, the placement workflow and the ceiling trim as the screens
// see them: each call is written down; the placement drops its widgets when the home is wiped,
// as the app's does.
class Recorder : public ScanDriver,
                 public ScanFloors,
                 public PlacementPort,
                 public HomeEventsListener,
                 public PageScreen {
 public:
  // One log for all the roles, so a test can check the order of calls across different screens and
  // not only within one of them.
  std::vector<std::string> calls;
  // Fractions from 0 to 1 that a test sets and the driver's two percentage methods hand back.
  float processing = 0, loading = 0;

  void StartScanning(const std::string& g) override { calls.push_back("Start:" + g); }
  void StopScanning() override { calls.push_back("Stop"); }
  void CancelScanning() override {}
  void ProcessMeshAfterCollection() override { calls.push_back("Process"); }
  void ResetExistingMesh(bool) override { calls.push_back("ResetExistingMesh"); }
  // A plain function and not a coroutine, as it has no co_return: the call is logged at once,
  // whether or not the returned empty task is ever run.
  engine::Task LoadMesh() override {
    calls.push_back("LoadMesh");
    return engine::Task();
  }
  bool ResumeUnfinishedScan(std::function<void()>) override { return false; }
  float PercentageOfDensityPointsLoaded() const override { return loading; }
  float PercentageOfProcessingLoaded() const override { return processing; }
  // Not zero, so that Done counts as the end of a scan that caught something and goes on to
  // processing.
  size_t ScannedPointCount() const override { return 1; }

  // The same well-formed guid each time; tests tell new floors apart by counting the log entries,
  // not by the guid.
  std::string CreateNewEmptyFloor() override {
    calls.push_back("CreateNewEmptyFloor");
    return "0f8fad5b-d9cb-469f-a165-70867728950e";
  }
  void UpdateFloorChangeButtonState() override { calls.push_back("UpdateFloorChange"); }
  bool AbandonScan(const std::string&) override { return false; }

  void OnNavigatedTo() override { calls.push_back("PlaceTo"); }
  void EnableRemovalMode() override { calls.push_back("EnableRemovalMode"); }
  void DisableRemovalMode() override { calls.push_back("RemovalOff"); }
  void FindBridgeAddress() override { calls.push_back("FindBridge"); }
  void UnplaceExistingDevices() override { calls.push_back("Unplace"); }
  void LoadPlacedDevices() override { calls.push_back("LoadPlaced"); }

  // Goes through UnplaceExistingDevices so that a wipe shows up in the log as "Unplace", in its
  // place among the other subscribers' calls.
  void OnHomeEvent(HomeEvent event) override {
    if (event == HomeEvent::HomeWiped) UnplaceExistingDevices();
  }

  // The ceiling trim's page.
  void OnPageShown(UIPage) override { calls.push_back("TrimTo"); }
  void OnPageLeft(UIPage) override { calls.push_back("TrimFrom"); }
};

// Wires the real page switch, scan page and 3D view to one Recorder that stands in for their
// partners. SetUp leaves the shell inactive, so a test can first save floors or add subscribers
// and then call Start, which makes the start-up decision on that state.
class UIManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Time::UseDrivenClock(true);
    // Each driven frame counts as half a second, so a test converts waiting time into frames: 11
    // frames are 5.5 s.
    engine::Time::SetDrivenFrameStep(0.5);
    SceneNode* screens = scene.CreateNode("Screens");
    // Kept inactive until the fields below are filled, so the components do not come alive with
    // null pages or labels.
    screens->SetActive(false);
    scan = screens->AddComponent<HomeScanManager>();
    view = screens->AddComponent<Home3DViewManager>();
    scan->dataPath = folder.dataPath();
    scan->introUIPage = Node("Intro");
    scan->complete3DHomeScanUIPage = Node("Scanning");
    scan->arSession = Node("ARSession");
    scan->floors = &recorder;
    scan->scanDriver = &recorder;
    view->arSession = scan->arSession;
    view->homeScanManager = scan;
    // Walks the addresses of the page fields and gives each its own node, so that showing one
    // overlay can be told from showing another.
    for (SceneNode** n :
         {&view->settingsUIPage, &view->settingsMenuPage, &view->contactsPage, &view->homeSetupPage,
          &view->devicesPage, &view->importExportPage, &view->floorDetailsPage,
          &view->settingsButtonAndOnScreenInstruction, &view->introDialogAfterScanning,
          &view->legalPage, &view->dialogToAskAboutFindingDevices})
      *n = Node("Overlay");
    view->loadingLabel = Node("Loading")->AddComponent<engine::Label>();
    // The {0} marks where the percentage goes: a fraction of 0.5 reads "Loading points 50 %".
    view->loadingLabel->text = "Loading points {0} %";
    view->processingLabel = Node("Processing")->AddComponent<engine::Label>();
    view->processingLabel->text = "Processing frames {0} %";
    view->placement = &recorder;
    events = screens->AddComponent<HomeEvents>();
    // The order of subscription shows in the expected lists: on a wipe the scan page's
    // "ResetExistingMesh" comes before the recorder's "Unplace".
    events->Subscribe(*scan);
    events->Subscribe(recorder);
    view->homeEvents = events;
    screens->SetActive(true);

    shellNode = scene.CreateNode("UIManager");
    // Stays inactive through the whole of SetUp; only Start activates it.
    shellNode->SetActive(false);
    ui = shellNode->AddComponent<UIManager>();
    // Every page field gets a node of its own, which lets ShownCount find two pages shown at once.
    for (SceneNode** page :
         {&ui->welcomePage, &ui->getStartedPage, &ui->addDevicesManufacturesPage,
          &ui->addSmartThingsDevicesManufacturesPage, &ui->homeScanPage, &ui->home3DViewPage,
          &ui->placeDevicePage, &ui->removeDevicePage, &ui->trimMeshCeilingPage,
          &ui->getStartedScanningNotSupportedPage, &ui->addHuePhilipsDevicesManufacturesPage})
      *page = Node("Page");
    ui->homeScanManager = scan;
    ui->home3DViewManager = view;
    auto& s = ui->screens;
    ui->trim = &recorder;
    ui->placement = &recorder;
    // Reads the flag at each call, so a test can change the answer halfway through.
    s.IsMeshSubsystemSupported = [this] { return meshing; };
  }
  void TearDown() override {
    // The scene goes while the recorder, the folder and the other members its components point to
    // still exist.
    scene.Clear();
    // The clock setting is global and would otherwise carry over into the tests that follow.
    engine::Time::UseDrivenClock(false);
  }

  SceneNode* Node(const std::string& name) { return scene.CreateNode(name); }

  // The scene is wired: the page switch makes its start-up decision.
  void Start() {
    // Activation comes first, then the start of the components; home files must be saved before
    // this point to influence the first page.
    shellNode->SetActive(true);
    scene.StartComponents();
  }

  // The pages shown, by table position.
  std::vector<SceneNode*> Pages() const {
    return {ui->welcomePage, ui->getStartedPage, ui->addDevicesManufacturesPage,
            ui->addSmartThingsDevicesManufacturesPage, ui->homeScanPage, ui->home3DViewPage,
            ui->placeDevicePage, ui->removeDevicePage, ui->trimMeshCeilingPage,
            ui->getStartedScanningNotSupportedPage, ui->addHuePhilipsDevicesManufacturesPage};
  }
  // Counts each page's own active flag. A result of 1 proves that the page switch hid the previous
  // page as well as showing the new one.
  int ShownCount() const {
    int n = 0;
    for (SceneNode* p : Pages()) n += p->activeSelf() ? 1 : 0;
    return n;
  }

  // What marks a floor as scanned is the file name in its record. No point file is written, which
  // is enough because the recorder's LoadMesh reads none.
  void SaveFloor(bool withPoints) {
    FloorData f;
    if (withPoints) f.MeshPointsFile = "MeshPoints" + *f.UniqueGuid;
    HomeFileManager::SaveFloorData(folder.dataPath(), f);
  }

  // A new loop for each call is fine, since the scene keeps the components and their state between
  // calls.
  void Frames(int n) {
    engine::FrameLoop loop(scene);
    for (int i = 0; i < n; ++i) loop.Tick();
  }

  // Declared before the scene, so it is destroyed after it, and before the references below, which
  // are bound to its fields.
  Recorder recorder;
  testing::UiTestFolder folder;
  engine::Scene scene;
  HomeScanManager* scan = nullptr;
  Home3DViewManager* view = nullptr;
  UIManager* ui = nullptr;
  HomeEvents* events = nullptr;
  SceneNode* shellNode = nullptr;
  // Short names for the recorder's own fields: clearing or setting them here changes what the
  // screens see.
  std::vector<std::string>& calls = recorder.calls;
  float& processing = recorder.processing;
  float& loading = recorder.loading;
  bool meshing = true;
};

TEST_F(UIManagerTest, StartWithoutHomeFileShowsWelcome) {
  Start();
  EXPECT_EQ(ui->currentUIPage, UIPage::Welcome);
  EXPECT_TRUE(ui->welcomePage->activeSelf());
  // No second page may be left active beside the welcome page.
  EXPECT_EQ(ShownCount(), 1);
  // Without a home nothing is loaded, and no bridge is looked for.
  EXPECT_TRUE(calls.empty());
}

// Records alone do not make a home: as long as no floor names a point file, the start is the same
// as with no home file.
TEST_F(UIManagerTest, StartWithFloorsWithoutPointFilesShowsWelcome) {
  SaveFloor(false);
  SaveFloor(false);
  Start();
  EXPECT_EQ(ui->currentUIPage, UIPage::Welcome);
  EXPECT_TRUE(ui->welcomePage->activeSelf());
  EXPECT_TRUE(calls.empty());
}

// One scanned floor among several is enough, even when it is not the first saved.
TEST_F(UIManagerTest, StartWithAScannedFloorLoadsItFindsTheBridgeAndRebuildsWidgets) {
  SaveFloor(false);
  SaveFloor(true);
  Start();
  // The order matters at the end: existing widgets are removed before the placed ones are loaded,
  // so none appear twice.
  const std::vector<std::string> expected{"UpdateFloorChange", "LoadMesh", "FindBridge", "Unplace",
                                          "LoadPlaced"};
  EXPECT_EQ(calls, expected);
}

TEST_F(UIManagerTest, BackKeyOnEveryPage) {
  struct Case {
    UIPage page;
    UIPage after;  // where back leads (unused when it quits)
    bool quits;
  };
  // Most pages lead straight back to the 3D view or the welcome page. The Hue page is the
  // exception: it goes back one step, to the list of manufacturers it belongs to.
  const Case cases[] = {
      {UIPage::Welcome, UIPage::Welcome, true},
      {UIPage::Home3DView, UIPage::Home3DView, true},
      {UIPage::HomeScan, UIPage::Welcome, false},
      {UIPage::GetStarted, UIPage::Welcome, false},
      {UIPage::AddDevicesManufactures, UIPage::Home3DView, false},
      {UIPage::AddSmartThingsDevicesManufactures, UIPage::Home3DView, false},
      {UIPage::AddPhilipsHueDevicesManufactures, UIPage::AddDevicesManufactures, false},
      {UIPage::PlaceDevice, UIPage::Home3DView, false},
      {UIPage::PlacingDevice, UIPage::Home3DView, false},
      {UIPage::RemoveDevice, UIPage::Home3DView, false},
      {UIPage::TrimMeshCeiling, UIPage::Home3DView, false},
  };
  // One shell runs through all the cases, so each case also starts from whatever the one before
  // left behind.
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(UIPageName(c.page)));
    ui->SetUIPage(c.page);
    // Entering a page logs calls too; they are dropped here so that only the effects of the back
    // key are checked.
    calls.clear();
    int quits = 0;
    ui->quit = [&quits] { ++quits; };
    ui->OnBackKey();
    EXPECT_EQ(quits, c.quits ? 1 : 0);
    if (!c.quits) {
      EXPECT_EQ(ui->currentUIPage, c.after);
    }
    if (c.page == UIPage::TrimMeshCeiling) {
      ASSERT_FALSE(calls.empty());
      // The trim must be told first, before any entry action of the 3D view, because it still has
      // its page to finish.
      EXPECT_EQ(calls.front(), "TrimFrom");
    }
    // Leaving the removal page by the back key ends removal mode as its Done button does.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RemovalOff"),
              c.page == UIPage::RemoveDevice ? 1 : 0);
  }
}

// Over the 3D view the back key first closes what is open, one step as its back button would;
// only the bare view quits.
TEST_F(UIManagerTest, BackKeyInThe3DViewStepsOutOfItsSettingsBeforeQuitting) {
  using P = Home3DViewManagerUIPage;
  // Each pair is the open sub-page and the one expected after a single back key. Floor details
  // need three presses to reach the bare view: home setup, settings, then nothing open.
  const std::pair<P, P> steps[] = {{P::Contacts, P::SettingsPage},
                                   {P::LegalPage, P::SettingsPage},
                                   {P::FloorDetails, P::HomeSetup},
                                   {P::HomeSetup, P::SettingsPage},
                                   {P::SettingsPage, P::NoUI3DViewActive},
                                   {P::IntroDialog, P::NoUI3DViewActive}};
  Start();
  int quits = 0;
  ui->quit = [&quits] { ++quits; };
  ui->SetUIPage(UIPage::Home3DView);
  for (const auto& [open, after] : steps) {
    SCOPED_TRACE(std::string(Home3DViewPageName(open)));
    // Opens the sub-page on the view directly, so the shell has to ask the view what is open when
    // the key arrives.
    view->SetUI(open);
    ui->OnBackKey();
    EXPECT_EQ(view->currentSubPage(), after);
    // The view used up the key, so the shell stays on its page.
    EXPECT_EQ(ui->currentUIPage, UIPage::Home3DView);
  }
  EXPECT_EQ(quits, 0);
  view->SetUI(P::NoUI3DViewActive);
  ui->OnBackKey();
  // Exactly one quit in the whole test, and only once nothing was open any more.
  EXPECT_EQ(quits, 1);
}

TEST_F(UIManagerTest, PageSwitchEntryActionsAndShownPages) {
  Start();
  // The start has already recorded events. Clearing them makes index 0 the switch to PlaceDevice
  // and index 1 the switch to PlacingDevice.
  engine::Analytics::ClearRecentEvents();
  ui->SetUIPage(UIPage::PlaceDevice);
  EXPECT_TRUE(ui->placeDevicePage->activeSelf());
  EXPECT_EQ(ShownCount(), 1);
  EXPECT_EQ(view->currentSubPage(), Home3DViewManagerUIPage::PlacingDevices);
  // Compares the whole log: the start without a home added nothing to it, so the placement's entry
  // is the only call.
  EXPECT_EQ(calls, std::vector<std::string>{"PlaceTo"});

  // PlacingDevice changes the page and records it, and shows and hides nothing.
  ui->SetUIPage(UIPage::PlacingDevice);
  EXPECT_EQ(ui->currentUIPage, UIPage::PlacingDevice);
  // The place page is still the visible one although the current page has changed.
  EXPECT_TRUE(ui->placeDevicePage->activeSelf());
  const auto events = engine::Analytics::RecentEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "UIManager.SetUIPage");
  EXPECT_EQ(std::get<std::string>(events[1].properties.at("currentUIPage")), "PlacingDevice");

  ui->SetUIPage(UIPage::RemoveDevice);
  EXPECT_EQ(view->currentSubPage(), Home3DViewManagerUIPage::RemovingDevices);
  // Only the last call is checked, as the log still holds the earlier page entries.
  EXPECT_EQ(calls.back(), "EnableRemovalMode");

  // The same page value now leads to a different node: without meshing the user gets the page that
  // says scanning is not supported.
  meshing = false;
  ui->SetUIPage(UIPage::GetStarted);
  EXPECT_TRUE(ui->getStartedScanningNotSupportedPage->activeSelf());
  EXPECT_FALSE(ui->getStartedPage->activeSelf());
  meshing = true;
  ui->SetUIPage(UIPage::GetStarted);
  EXPECT_TRUE(ui->getStartedPage->activeSelf());
}

TEST_F(UIManagerTest, ScanPageFloorArgumentAndDone) {
  Start();
  // From the welcome page (no argument) every entry makes a new floor.
  ui->SetUIPage(UIPage::HomeScan);
  // Text that is not a guid is treated like a missing argument, so this entry makes a second
  // floor.
  ui->SetUIPage(UIPage::HomeScan, "not a guid");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateNewEmptyFloor"), 2);
  EXPECT_TRUE(scan->arSession->activeSelf());
  EXPECT_TRUE(scan->introUIPage->activeSelf());
  calls.clear();
  const std::string guid = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  ui->SetUIPage(UIPage::HomeScan, guid);
  // A valid guid names an existing floor to scan again, so no new floor may be created.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(scan->currentFloorToScanGuid, guid);

  scan->OnStartScanningClicked();
  EXPECT_TRUE(scan->complete3DHomeScanUIPage->activeSelf());
  EXPECT_FALSE(scan->introUIPage->activeSelf());
  // The recorder reports one scanned point, so Done takes the normal way: stop, process, then on
  // to the 3D view with its intro dialog.
  scan->OnDoneHomeScanningClicked();
  const std::vector<std::string> expected{"Start:" + guid, "Stop", "Process",
                                          "UpdateFloorChange"};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(ui->currentUIPage, UIPage::Home3DView);
  EXPECT_EQ(view->currentSubPage(), Home3DViewManagerUIPage::IntroDialog);
  EXPECT_TRUE(view->introDialogAfterScanning->activeSelf());
  // The AR session runs only for the scan page and must be off again in the view.
  EXPECT_FALSE(scan->arSession->activeSelf());
}

TEST_F(UIManagerTest, ViewArgumentNamesTheSubPage) {
  Start();
  ui->SetUIPage(UIPage::Home3DView, "ImportExport");
  EXPECT_EQ(view->currentSubPage(), Home3DViewManagerUIPage::ImportExport);
  EXPECT_TRUE(view->importExportPage->activeSelf());
  // The import and export page is shown together with the settings container, so both nodes have
  // to be active.
  EXPECT_TRUE(view->settingsUIPage->activeSelf());
  // An unknown name is no error: the view falls back to its bare state and closes the settings
  // left open by the step before.
  ui->SetUIPage(UIPage::Home3DView, "Nonsense");
  EXPECT_EQ(view->currentSubPage(), Home3DViewManagerUIPage::NoUI3DViewActive);
  EXPECT_TRUE(view->settingsButtonAndOnScreenInstruction->activeSelf());
  EXPECT_FALSE(view->settingsUIPage->activeSelf());
}

TEST_F(UIManagerTest, ProgressLabelsFollowTheFractions) {
  struct Case {
    float fraction;
    std::string text;  // empty: hidden
  };
  // The percentage is cut off and not rounded: 0.987 gives 98, not 99. The label is hidden at 0,
  // before loading has begun, and from 0.99 on, so the user never reads 99 or 100.
  const Case cases[] = {{0.0f, ""}, {0.5f, "Loading points 50 %"}, {0.987f, "Loading points 98 %"},
                        {0.99f, ""}, {1.0f, ""}};
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    loading = c.fraction;
    // The labels are refreshed per frame, so a new fraction needs one frame to show.
    Frames(1);
    EXPECT_EQ(view->loadingLabel->node().activeSelf(), !c.text.empty());
    if (!c.text.empty()) {
      EXPECT_EQ(view->loadingLabel->text, c.text);
    }
  }
  // The processing fraction stayed at 0 all along, so loading alone must not bring up the other
  // label.
  EXPECT_FALSE(view->processingLabel->node().activeSelf());
}

TEST_F(UIManagerTest, QuestionAboutDevicesComesSixSecondsAfterNinetyPercent) {
  Start();
  ui->SetUIPage(UIPage::Home3DView, "IntroDialog");
  // Below the ninety percent mark, so closing the intro dialog is not enough to bring the
  // question.
  processing = 0.5f;
  view->OnIntroDialogCloseClicked();
  // 20 frames are 10 s, longer than the six-second wait; the question still stays away because
  // processing is at 50 %.
  Frames(20);
  EXPECT_FALSE(view->dialogToAskAboutFindingDevices->activeSelf());
  processing = 0.95f;
  Frames(11);  // 5.5 s
  EXPECT_FALSE(view->dialogToAskAboutFindingDevices->activeSelf());
  // Brings the wait to 13 frames, or 6.5 s, just past the six seconds.
  Frames(2);
  EXPECT_TRUE(view->dialogToAskAboutFindingDevices->activeSelf());
  // Any later sub-page change hides it again.
  view->OnSettingButtonClicked();
  EXPECT_FALSE(view->dialogToAskAboutFindingDevices->activeSelf());
}

TEST_F(UIManagerTest, UpdateHomeScanWipesTheFloorsSoTheNextStartWelcomes) {
  SaveFloor(true);
  HomeData home = HomeFileManager::Load(folder.dataPath());
  // A value outside the floors, there to show that the wipe keeps the rest of the home data.
  home.PhilipsHueBridgeUserName = "kept";
  HomeFileManager::Save(home, folder.dataPath());
  Start();
  calls.clear();
  view->OnUpdateHomeScanButtonClicked();
  // The scan page drops its points before the widgets go, in the order in which the two
  // subscribed.
  EXPECT_EQ(calls, (std::vector<std::string>{"ResetExistingMesh", "Unplace"}));
  EXPECT_EQ(ui->currentUIPage, UIPage::Welcome);
  const HomeData after = HomeFileManager::Load(folder.dataPath());
  EXPECT_TRUE(after.Floors.empty());
  EXPECT_EQ(after.PhilipsHueBridgeUserName, "kept");
  // With the floors gone no record names a point file any more, so the scan page has no mesh to
  // offer.
  EXPECT_FALSE(scan->IsMeshAvailable());
}

// What each home event makes the scan page and the page switch do: another floor reloads the
// points, a wipe drops them (and the widgets), a changed home starts the flow over.
TEST_F(UIManagerTest, TheScreensFollowTheHomeEvents) {
  SaveFloor(true);
  // The shell subscribes last, after the scan page and the recorder, and so hears of each event
  // after them.
  events->Subscribe(*ui);
  Start();
  // The same calls as a start with a scanned floor, since a changed home runs the start-up
  // decision again.
  const std::vector<std::string> restart{"UpdateFloorChange", "LoadMesh", "FindBridge", "Unplace",
                                         "LoadPlaced"};
  struct Case {
    HomeEvent event;
    std::vector<std::string> calls;
  };
  // The events are only published and the saved floor is left alone. That is why HomeChanged, even
  // after HomeWiped, still finds a scanned floor and runs the full restart.
  const Case cases[] = {
      {HomeEvent::FloorChanged, {"ResetExistingMesh", "UpdateFloorChange", "LoadMesh"}},
      {HomeEvent::HomeWiped, {"ResetExistingMesh", "Unplace"}},
      {HomeEvent::HomeChanged, restart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.event));
    calls.clear();
    events->Publish(c.event);
    EXPECT_EQ(calls, c.calls);
  }
}

// The value "n/a" is replaced by a readable phrase; other hashes are shown as they are.
TEST(ShellLabelsTest, DeviceHashAndBuildTexts) {
  EXPECT_EQ(UIHashValue::TextFor("n/a"), "Hash: not supported platform");
  EXPECT_EQ(UIHashValue::TextFor("ab12"), "Hash: ab12");
  EXPECT_EQ(FormatText(Constants::BuildNumberFormat, "0.1.0"), "Build: v0.1.0");
}

TEST(CanvasSafeAreaTest, FitsTheSafeAreaAndOnlyAgainWhenItChanges) {
  engine::Scene scene;
  engine::Application::SetScreenSize(1080, 2340);
  // The anchors are fractions of the screen height: the area starts at 100 and ends at 100 + 2140
  // = 2240, out of 2340.
  engine::Screen::SetSafeArea({0, 100, 1080, 2140});
  SceneNode* n = scene.CreateNode("SafeArea");
  n->SetActive(false);
  auto* panel = n->AddComponent<engine::Panel>();
  auto* fit = n->AddComponent<CanvasSafeArea>();
  fit->SafeAreaRect = panel;
  n->SetActive(true);
  EXPECT_FLOAT_EQ(panel->anchorMin.y, 100.0f / 2340.0f);
  EXPECT_FLOAT_EQ(panel->anchorMax.y, 2240.0f / 2340.0f);
  // The 0 serves as a marker: if the next frame fitted the area again, it would be overwritten
  // with 100 / 2340.
  panel->anchorMin = {0, 0};  // an unchanged safe area leaves the element alone
  engine::FrameLoop loop(scene);
  loop.Tick();
  EXPECT_FLOAT_EQ(panel->anchorMin.y, 0.0f);
  engine::Screen::SetSafeArea({0, 0, 1080, 2200});  // rotation, a cut-out
  loop.Tick();
  EXPECT_FLOAT_EQ(panel->anchorMax.y, 2200.0f / 2340.0f);
  // The safe area is global state, so it is reset for the tests that come after.
  engine::Screen::ClearSafeArea();
  scene.Clear();
}

// A resized window reports its new safe area a frame before the canvas is laid out again: the
// fit must follow the canvas once it has its new size, not keep the mixed one.
TEST(CanvasSafeAreaTest, AResizedWindowRefitsOnceTheCanvasIsLaidOut) {
  engine::Scene scene;
  engine::Application::SetScreenSize(540, 960);
  SceneNode* root = scene.CreateNode("Canvas");
  auto* canvas = root->AddComponent<engine::Canvas>();
  canvas->SetLayout({0, 0, 540, 960}, 1.0f);
  SceneNode* n = scene.CreateNode("SafeArea", root);
  auto* panel = n->AddComponent<engine::Panel>();
  n->AddComponent<CanvasSafeArea>()->SafeAreaRect = panel;
  engine::FrameLoop loop(scene);
  loop.Tick();
  // Dividing the new window by the old canvas would give anchors of 900 / 540 = 1.67 and 700 / 960
  // = 0.73, the mixed fit that must not last.
  engine::Application::SetScreenSize(900, 700);
  loop.Tick();  // the canvas still has the old size
  canvas->SetLayout({0, 0, 900, 700}, 700.0f / 960.0f);
  // The window has not changed since the last frame, so this refit can only come from the new
  // canvas size.
  loop.Tick();
  EXPECT_FLOAT_EQ(panel->anchorMin.x, 0.0f);
  EXPECT_FLOAT_EQ(panel->anchorMin.y, 0.0f);
  // Window and canvas agree again, and the panel fills the canvas from 0 to 1.
  EXPECT_FLOAT_EQ(panel->anchorMax.x, 1.0f);
  EXPECT_FLOAT_EQ(panel->anchorMax.y, 1.0f);
  scene.Clear();
}

TEST(UtilsManagerTest, LinksGoToTheWebSiteAndMeshingNeedsADeviceThatMeshes) {
  ::setenv("HAVRELO_WEBSITE_BASE", "https://example.org/help/", 1);
  engine::Scene scene;
  auto* utils = scene.CreateNode("Utils")->AddComponent<UtilsManager>();
  // Pairs each link method with the address expected from it; the base set above ends in a slash
  // and the page's path is added to it.
  const std::pair<void (UtilsManager::*)() const, const char*> links[] = {
      {&UtilsManager::OpenFAQWWWPage, "https://example.org/help/faq/"},
      {&UtilsManager::OpenPrivacyPolicyPage, "https://example.org/help/privacy/"},
      {&UtilsManager::OpenTermsPage, "https://example.org/help/terms/"}};
  for (const auto& [open, url] : links) {
    (utils->*open)();
    EXPECT_EQ(engine::Application::LastOpenedURL(), url);
  }
  ::unsetenv("HAVRELO_WEBSITE_BASE");
  EXPECT_FALSE(utils->IsMeshSubsystemSupported());  // no AR device
  scene.Clear();
}

TEST(PortraitColumnTest, NarrowsInAWideParentAndSpansATallOne) {
  engine::Scene scene;
  SceneNode* parent = scene.CreateNode("Parent");
  auto* box = parent->AddComponent<engine::Panel>();
  SceneNode* child = scene.CreateNode("Column", parent);
  auto* panel = child->AddComponent<engine::Panel>();
  auto* column = child->AddComponent<PortraitColumn>();
  column->element = panel;
  engine::FrameLoop loop(scene);
  box->SetScreenRect({0, 0, 1000, 700});
  loop.Tick();
  // The column is as wide as a 540 by 960 page of the parent's height: 700 * 0.5625 = 393.75 of
  // 1000. Half of that is about 0.197, so the anchors are about 0.303 and 0.697.
  const float half = 0.5f * 700.0f * (540.0f / 960.0f) / 1000.0f;
  EXPECT_FLOAT_EQ(panel->anchorMin.x, 0.5f - half);
  EXPECT_FLOAT_EQ(panel->anchorMax.x, 0.5f + half);
  // At a height of 1200 the column would be 675 wide, more than the 540 there are, so it takes the
  // full width.
  box->SetScreenRect({0, 0, 540, 1200});
  loop.Tick();
  EXPECT_FLOAT_EQ(panel->anchorMin.x, 0.0f);
  EXPECT_FLOAT_EQ(panel->anchorMax.x, 1.0f);
  scene.Clear();
}

}  // namespace
}  // namespace havrelo

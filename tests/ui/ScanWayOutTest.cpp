// Every way out of a scan that ends without points, on a first run and in a home with a scanned
// floor: where the user lands, what the page says and which floor records are left.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UiTestFolder.h"
#include "engine/core/Time.h"
#include "engine/gui/Controls.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "kit/Toast.h"
#include "storage/CurrentFloor.h"
#include "storage/HomeEvents.h"
#include "storage/HomeFileManager.h"
#include "ui/FloorsManager.h"
#include "ui/Home3DViewManager.h"
#include "ui/HomeScanManager.h"
#include "ui/ScanDriver.h"
#include "ui/UIManager.h"

namespace havrelo {
namespace {

using engine::SceneNode;

enum class Way { BackKey, PageBack, Quit, SawNothing };

class ScanWayOutTest : public ::testing::Test, public ScanDriver {
 protected:
  void SetUp() override { engine::Time::UseDrivenClock(true); }
  void TearDown() override {
    scene.Clear();
    engine::Time::UseDrivenClock(false);
  }

  // The shell, the scan page, the 3D view and the floors screen wired as the app wires them; the
  // scan driver's loading opens the view for a scanned floor and recovers for an unscanned one.
  void Build() {
    SceneNode* screens = scene.CreateNode("Screens");
    screens->SetActive(false);
    scan = screens->AddComponent<HomeScanManager>();
    view = screens->AddComponent<Home3DViewManager>();
    floors = screens->AddComponent<FloorsManager>();
    auto* toast = scene.CreateNode("Toast")->AddComponent<Toast>();
    toast->card = scene.CreateNode("ToastCard", &toast->node());
    toast->label = scene.CreateNode("ToastText", toast->card)->AddComponent<engine::Label>();
    scan->dataPath = folder->dataPath();
    scan->arSession = scene.CreateNode("ARSession");
    scan->arSession->SetActive(false);
    view->arSession = scan->arSession;
    view->homeScanManager = scan;
    scan->scanDriver = this;
    scan->floors = floors;
    auto* events = screens->AddComponent<HomeEvents>();
    floors->homeEvents = events;
    screens->SetActive(true);
    SceneNode* shell = scene.CreateNode("UIManager");
    shell->SetActive(false);
    ui = shell->AddComponent<UIManager>();
    ui->welcomePage = scene.CreateNode("Welcome");
    ui->homeScanPage = scene.CreateNode("Scan");
    ui->home3DViewPage = scene.CreateNode("View");
    ui->homeScanManager = scan;
    ui->home3DViewManager = view;
    ui->quit = [] {};
    events->Subscribe(*ui);
    floors->pages = ui;
    shell->SetActive(true);
    scene.StartComponents();
  }

  // The scan driver: its loading opens the view for a scanned floor and recovers for an
  // unscanned one.
  void StartScanning(const std::string&) override { capturing = true; }
  void StopScanning() override { capturing = false; }
  void CancelScanning() override {
    capturing = false;
    caught = 0;
  }
  void ProcessMeshAfterCollection() override {}
  void ResetExistingMesh(bool) override {}
  engine::Task LoadMesh() override {
    const auto floor =
        HomeFileManager::LoadFloorData(folder->dataPath(), CurrentFloor::Id());
    if (!floor || !floor->MeshPointsFile) {
      floors->RecoverAfterBadScan();
    } else {
      loaded = *floor->FloorName;
      ui->SetUIPage(UIPage::Home3DView);
    }
    co_return;
  }
  bool ResumeUnfinishedScan(std::function<void()>) override { return false; }
  float PercentageOfDensityPointsLoaded() const override { return 0; }
  float PercentageOfProcessingLoaded() const override { return 0; }
  size_t ScannedPointCount() const override { return caught; }

  void ScannedGround() {
    FloorData ground;
    ground.FloorName = "Ground";
    ground.MeshPointsFile = "MeshPoints" + *ground.UniqueGuid;
    HomeFileManager::SaveFloorData(folder->dataPath(), ground);
    CurrentFloor::Set(*ground.UniqueGuid);
  }

  void Frames(int n) {
    engine::FrameLoop loop(scene);
    for (int i = 0; i < n; ++i) loop.Tick();
  }

  std::vector<std::string> FloorNames() const {
    std::vector<std::string> names;
    for (const FloorData& f : HomeFileManager::Load(folder->dataPath()).Floors)
      names.push_back(f.FloorName.value_or(""));
    return names;
  }

  std::optional<testing::UiTestFolder> folder;
  engine::Scene scene;
  HomeScanManager* scan = nullptr;
  Home3DViewManager* view = nullptr;
  FloorsManager* floors = nullptr;
  UIManager* ui = nullptr;
  bool capturing = false;
  size_t caught = 0;
  std::string loaded;
};

TEST_F(ScanWayOutTest, EveryWayOutOfAScanWithoutPoints) {
  struct Case {
    Way way;
    bool scannedHome;
    UIPage lands;
    std::string says;
    std::vector<std::string> floorsLeft;
  };
  const std::string removed = "Upstairs was not scanned and was removed";
  const std::vector<std::string> ground{"Ground"};
  const Case cases[] = {
      {Way::BackKey, false, UIPage::Welcome, "", {}},
      {Way::PageBack, false, UIPage::Welcome, "", {}},
      // A quit leaves the record; the next start shows the welcome page, as for a new home.
      {Way::Quit, false, UIPage::Welcome, "", {""}},
      {Way::SawNothing, false, UIPage::Welcome,
       "Nothing was scanned: walk slowly past the walls", {}},
      {Way::BackKey, true, UIPage::Home3DView, removed, ground},
      {Way::PageBack, true, UIPage::Home3DView, removed, ground},
      {Way::Quit, true, UIPage::Home3DView, removed, ground},
      {Way::SawNothing, true, UIPage::Home3DView, removed, ground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.way) * 10 + (c.scannedHome ? 1 : 0));
    {
      folder.reset();
      folder.emplace();  // each case on an empty data folder
      if (c.scannedHome) ScannedGround();
      Build();
      if (c.scannedHome) {
        // The floors page's rescan of a floor added as "Upstairs".
        ASSERT_EQ(ui->currentUIPage, UIPage::Home3DView);
        floors->floorNameInputField =
            scene.CreateNode("Name")->AddComponent<engine::InputField>();
        floors->floorNameInputField->text = "Upstairs";
        floors->OnConfirmedFloorSaveAndScanButtonClicked();
      } else {
        ui->SetUIPage(UIPage::HomeScan);  // from the get-started page
      }
      ASSERT_EQ(ui->currentUIPage, UIPage::HomeScan);
      scan->OnStartScanningClicked();
      ASSERT_TRUE(capturing);
      caught = c.way == Way::SawNothing ? 0 : 1234;
      switch (c.way) {
        case Way::BackKey:
          ui->OnBackKey();
          break;
        case Way::PageBack:
          scan->OnBackClicked();
          break;
        case Way::SawNothing:
          scan->OnDoneHomeScanningClicked();
          break;
        case Way::Quit:
          scene.Clear();
          Build();  // the next start on the same folder
          break;
      }
      Frames(2);
      if (c.way != Way::Quit) {
        EXPECT_FALSE(capturing);
      }
      EXPECT_EQ(ui->currentUIPage, c.lands);
      EXPECT_FALSE(scan->arSession->activeSelf());
      EXPECT_EQ(Toast::Instance->shownText(), c.says);
      EXPECT_EQ(FloorNames(), c.floorsLeft);
      if (c.scannedHome) {
        EXPECT_EQ(loaded, "Ground");
      }
      scene.Clear();
      loaded.clear();
    }
  }
}

}  // namespace
}  // namespace havrelo

// The floors, onboarding and trim pages in the headless host: built by their builders, connected
// to the page switch and the 3D view, driven by scripts of taps and typing whose checks read the
// pages' state. Screenshots go to $HAVRELO_PAGES_OUT when it is set.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "DeviceLab.h"
#include "app/AppIdentity.h"
#include "devices/DeviceServices.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/host/AppHost.h"
#include "engine/platform/Application.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/platform/http/HttpClient.h"
#include "engine/render/Camera.h"
#include "engine/render/PointMaterials.h"
#include "engine/render/PointMesh.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/scene/Scene.h"
#include "kit/Icons.h"
#include "kit/PageKit.h"
#include "scanning/MeshPoint.h"
#include "scanning/PointsManager.h"
#include "storage/CurrentFloor.h"
#include "storage/HomeEvents.h"
#include "storage/HomeFileManager.h"
#include "ui/AddDevicesManufacturesManager.h"
#include "ui/FloorsManager.h"
#include "ui/FloorsPages.h"
#include "ui/Home3DViewManager.h"
#include "ui/HomeScanManager.h"
#include "ui/MeshEditorManager.h"
#include "ui/OnboardingPages.h"
#include "ui/TrimPage.h"
#include "ui/UIManager.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;
using engine::SceneNode;
using Manager = AddDevicesManufacturesManager;

// Draws the points manager's active points (inactive ones as cleared slots).
class ActivePointsView : public engine::Component {
 public:
  // Hands the renderer a mesh with no points yet; Update fills it.
  void Awake() override {
    mesh_ = std::make_shared<engine::PointMesh>("Trim preview");
    auto* r = node().AddComponent<engine::PointMeshRenderer>();
    r->SetMesh(mesh_);
    r->SetMaterial(&engine::PointMaterials::Normal());
  }
  void Update() override {
    PointsManager& points = PointsManager::Instance();
    auto lock = points.Lock();
    vertices_.clear();
    // Keeps one slot per point, active or not, so a point keeps its place in the mesh while the
    // cut moves over it.
    for (const MeshPoint& p : points.AllMeshPointsForSaving())
      vertices_.push_back(p.IsActive ? p.VertexValue : MeshPoint::Vertex{});
    // The mesh is given a pointer into vertices_, and the vector may have moved while it was
    // filled, so the pointer is set again after each fill.
    mesh_->SetVertexSource(vertices_.data(), static_cast<int32_t>(vertices_.size()));
    mesh_->SetVertexCount(static_cast<int32_t>(vertices_.size()));
    mesh_->SetBounds(points.BoundsMin(), points.BoundsMax());
    mesh_->MarkAllChanged();
  }
  // The renderer was given the same mesh, which can outlive this component. Without this call the
  // mesh would keep a pointer into a destroyed vertices_.
  void OnDestroy() override { mesh_->SetVertexSource(nullptr, 0); }

 private:
  std::shared_ptr<engine::PointMesh> mesh_;
  std::vector<MeshPoint::Vertex> vertices_;
};

// A room of 4 x 3 m with walls and a ceiling at 2.5 m, one point every 4 cm.
void FillRoom() {
  PointsManager& points = PointsManager::Instance();
  points.RemoveAllPoints();
  auto add = [&](float x, float y, float z, engine::Color32 c) {
    const engine::Vector3 p = MeshPoint::SnapToGrid({x, y, z});
    // The two walls share the corner at x = -2 and z = 1.5, so a grid position there can come up
    // twice; the second one is skipped.
    if (points.Find(p) == nullptr) points.LoadNewMeshPoint(p, c, false);
  };
  for (float x = -2.0f; x <= 2.0f; x += 0.04f)
    for (float z = -1.5f; z <= 1.5f; z += 0.04f) {
      add(x, 0.0f, z, {150, 118, 84, 255});
      add(x, 2.5f, z, {232, 232, 226, 255});
    }
  // Starts one step above the floor and stops below 2.5 m, because the first loop has already laid
  // the floor and the ceiling.
  for (float y = 0.04f; y < 2.5f; y += 0.04f) {
    for (float x = -2.0f; x <= 2.0f; x += 0.04f) add(x, y, 1.5f, {120, 150, 186, 255});
    for (float z = -1.5f; z <= 1.5f; z += 0.04f) add(-2.0f, y, z, {176, 160, 130, 255});
  }
}

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallAppIdentity();
    // The process id and the test name keep apart tests that run side by side.
    dir = fs::temp_directory_path() /
          ("havrelo-pages-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("HAVRELO_CREDENTIALS", "file", 1);
    // The folders have to be set before the two reloads, so that preferences and credentials are
    // read from this test's folder and not from the one before.
    engine::Application::Configure(dir / "data", dir / "cache");
    engine::Preferences::Reload();
    engine::CredentialStore::Reload();
    const char* out = std::getenv("HAVRELO_PAGES_OUT");
    // Without the variable, or with an empty one, the screenshots go below dir and are deleted
    // with it in TearDown.
    shots = out != nullptr && *out != '\0' ? fs::path(out) : dir / "shots";
  }
  // Undoes what reaches beyond the fixture: connections, the two service variables and the shared
  // points. The idle connections are closed while the lab is still running.
  void TearDown() override {
    engine::HttpClient::Get().CloseIdleConnections();
    if (lab) lab->Stop();
    ::unsetenv("HAVRELO_SMARTTHINGS_API_BASE");
    ::unsetenv("HAVRELO_HUE_DISCOVERY_URL");
    PointsManager::Instance().RemoveAllPoints();
    fs::remove_all(dir);
  }

  // Points the app at a local lab through two environment variables, so it has to be called before
  // Run. A failed ASSERT_TRUE leaves only this function: the variables are not set and the calling
  // test goes on.
  void StartLab(const std::string& definition) {
    DeviceLabOptions options;
    options.smartThingsToken = "12ab34cd-56ef-78ab-90cd-12ef34ab56cd";
    lab = std::make_unique<DeviceLab>(definition, options);
    std::string error;
    ASSERT_TRUE(lab->Start(&error)) << error;
    ::setenv("HAVRELO_SMARTTHINGS_API_BASE", lab->SmartThingsApiBase().c_str(), 1);
    ::setenv("HAVRELO_HUE_DISCOVERY_URL", lab->DiscoveryUrl().c_str(), 1);
  }

  // Names a point file but writes none; the tests that use it read labels and pages, not points.
  FloorData AddFloor(int number, const std::string& name) {
    FloorData f;
    f.FloorNumber = number;
    f.FloorName = name;
    f.MeshPointsFile = "MeshPoints" + *f.UniqueGuid;
    HomeFileManager::SaveFloorData((dir / "data").string(), f);
    return f;
  }

  // The shell with my pages and empty stand-ins for the others, and buttons on the welcome page
  // that open them.
  static void BuildScene(engine::Scene& scene) {
    SceneNode* camNode = scene.CreateNode("Main Camera");
    auto* cam = camNode->AddComponent<engine::Camera>();
    cam->backgroundColor = look::Background;
    camNode->SetPosition({2.6f, 4.4f, -5.2f});
    camNode->SetEulerAngles({36.0f, -24.0f, 0.0f});
    scene.CreateNode("Icons")->AddComponent<IconSet>();
    SceneNode* world = scene.CreateNode("World");
    world->AddComponent<ActivePointsView>();

    SceneNode* canvas = scene.CreateNode("Canvas");
    canvas->AddComponent<engine::Canvas>();
    // Enabled once everything is connected: the start-up decision runs on the first enable.
    SceneNode* shell = scene.CreateNode("Shell");
    shell->SetActive(false);
    auto* ui = shell->AddComponent<UIManager>();
    auto* view = shell->AddComponent<Home3DViewManager>();
    auto* scan = shell->AddComponent<HomeScanManager>();
    ui->home3DViewManager = view;
    ui->homeScanManager = scan;
    view->homeScanManager = scan;

    ui->welcomePage = kit::Page(*canvas, "WelcomePage");
    const char* names[] = {"GoFloors", "GoServices", "GoTrim", "Go3DView"};
    // The lambda captures i by value, since it runs long after the loop has ended. The four
    // buttons stand at 100, 180, 260 and 340 from the top.
    for (int i = 0; i < 4; ++i) {
      kit::Button(*ui->welcomePage, names[i], kit::Top(100.0f + 80.0f * static_cast<float>(i), 56),
                  names[i], kit::ButtonKind::Secondary, [ui, view, i] {
                    if (i == 0) {
                      // The floors list is a sub-page of the 3D view, so this button opens the
                      // page first and then the sub-page.
                      ui->SetUIPage(UIPage::Home3DView);
                      view->SetUI(Home3DViewManagerUIPage::HomeSetup);
                    } else if (i == 1) {
                      ui->SetUIPage(UIPage::AddDevicesManufactures);
                    } else if (i == 2) {
                      ui->SetUIPage(UIPage::TrimMeshCeiling);
                    } else {
                      ui->SetUIPage(UIPage::Home3DView);
                    }
                  });
    }
    // The 3D view as the app lays it out: an overlay, and a settings sheet whose content pages
    // have a title bar with a back arrow.
    ui->home3DViewPage = kit::Page(*canvas, "Home3DViewPage", false);
    view->settingsButtonAndOnScreenInstruction =
        kit::Group(*ui->home3DViewPage, "Overlay", kit::Fill());
    kit::Button(*view->settingsButtonAndOnScreenInstruction, "ViewGoServices", kit::Top(100, 56),
                "Add a device", kit::ButtonKind::Secondary,
                [ui] { ui->SetUIPage(UIPage::AddDevicesManufactures); });
    view->settingsUIPage = &kit::BottomSheet(*ui->home3DViewPage, "SettingsSheet", 560)->node();
    // Each call of content overwrites these two, so they hold the title and the arrow of the page
    // made last. FloorDetails has to be that page, because parents takes both from here; another
    // content call in between would hand over the wrong page's controls.
    engine::Label* title = nullptr;
    engine::Button* back = nullptr;
    auto content = [&](const std::string& name) {
      // The name also names the controls: HomeSetup gives HomeSetupBack, which the scripts and the
      // back test look for.
      SceneNode* c = kit::Group(*view->settingsUIPage, name, kit::Fill(0, look::SheetRadius, 0, 0));
      back = kit::IconButton(
          *c, name + "Back", kit::Box({0, 1}, {36, -36}, {48, 48}), Icon::Back,
          [view] { view->OnBackButtonClicked(); }, look::Transparent);
      title = kit::Text(*c, name + "Title", kit::Top(8, 56, 68), name, look::Title);
      return c;
    };
    view->settingsMenuPage = content("SettingsMenu");
    view->homeSetupPage = content("HomeSetup");
    FloorsPagesParents parents;
    parents.floorsList = kit::Group(*view->homeSetupPage, "FloorsList",
                                    kit::Fill(look::Margin, 100, look::Margin, 76));
    view->floorDetailsPage = content("FloorDetails");
    parents.floorDetails =
        kit::Group(*view->floorDetailsPage, "FloorDetailsArea", kit::Fill(0, 0, 0, 76));
    parents.floorDetailsTitle = title;
    parents.floorDetailsBack = back;
    parents.overlay = view->settingsButtonAndOnScreenInstruction;
    FloorsManager* floors = BuildFloorsPages(parents);
    ConnectFloors(*floors, *ui, *view, *scan);
    // A floor change reaches the scan page as in the app.
    auto* events = shell->AddComponent<HomeEvents>();
    events->Subscribe(*scan);
    floors->homeEvents = events;
    const OnboardingPages onboarding = BuildOnboardingPages(*canvas);
    ui->addDevicesManufacturesPage = onboarding.addDevicesManufacturesPage;
    ui->addSmartThingsDevicesManufacturesPage = onboarding.addSmartThingsDevicesManufacturesPage;
    ui->addHuePhilipsDevicesManufacturesPage = onboarding.addHuePhilipsDevicesManufacturesPage;
    ConnectOnboarding(*onboarding.manager, *ui);
    // Takes the world node besides the canvas, the same node that draws the points.
    const TrimPage trim = BuildTrimPage(*canvas, *world);
    ui->trimMeshCeilingPage = trim.trimMeshCeilingPage;
    ConnectTrim(*trim.manager, *ui);
    shell->SetActive(true);
  }

  // Writes the script to a file and lets the host play it on a 540 x 960 screen without a window;
  // the tests take 0 as a script that ran through with its expectations met. The scene is built
  // anew for each call, so a test that calls Run twice starts the second time with new pages but
  // with the same folder and stored home.
  int Run(const std::string& script) {
    const fs::path file = dir / "script.txt";
    std::ofstream(file) << script;
    engine::HostOptions o;
    o.headless = true;
    o.width = 540;
    o.height = 960;
    o.script = file;
    o.screenshotDir = shots;
    return engine::AppHost::Run(o, &PagesTest::BuildScene);
  }

  // Declared first, so it exists before SetUp and is destroyed after the other members; it spans
  // each Run of a test.
  DeviceServices services;  // each test's app has its own
  fs::path dir, shots;
  std::unique_ptr<DeviceLab> lab;
};

// Back is one rule: on every page its back arrow leads where the back key does.
TEST_F(PagesTest, EveryBackArrowLeadsWhereTheBackKeyDoes) {
  ::setenv("HAVRELO_HUE_DISCOVERY_URL", "http://127.0.0.1:9/", 1);
  ::setenv("HAVRELO_SMARTTHINGS_API_BASE", "http://127.0.0.1:9", 1);
  // No script here: the test builds the scene itself and calls the pages directly. The two
  // Instance pointers give the managers that BuildScene has just made.
  engine::Scene scene;
  BuildScene(scene);
  UIManager* ui = UIManager::Instance;
  Home3DViewManager* view = Home3DViewManager::Instance;
  ASSERT_NE(ui, nullptr);
  struct Case {
    UIPage page;
    const char* subPage;  // of the 3D view
    const char* arrow;
    UIPage lands;
    // Empty means that the sub-page after landing is not checked.
    const char* subPageAfter;
  };
  const Case cases[] = {
      {UIPage::AddDevicesManufactures, "", "AddDevicesBackButton", UIPage::Home3DView, ""},
      {UIPage::AddSmartThingsDevicesManufactures, "", "SmartThingsBackButton",
       UIPage::Home3DView, ""},
      {UIPage::AddPhilipsHueDevicesManufactures, "", "HueBackButton",
       UIPage::AddDevicesManufactures, ""},
      {UIPage::TrimMeshCeiling, "", "TrimBackButton", UIPage::Home3DView, ""},
      {UIPage::Home3DView, "HomeSetup", "HomeSetupBack", UIPage::Home3DView, "SettingsPage"},
      {UIPage::Home3DView, "FloorDetails", "FloorDetailsBack", UIPage::Home3DView, "HomeSetup"},
  };
  for (const Case& c : cases) {
    // Each case is opened twice, once for the arrow and once for the key, and both are held to the
    // same landing page. SetUIPage goes back to the start each time, so the second way does not
    // begin where the first one ended.
    for (const bool key : {false, true}) {
      SCOPED_TRACE(std::string(c.arrow) + (key ? " / the back key" : ""));
      ui->SetUIPage(c.page, c.subPage);
      if (key) {
        ui->OnBackKey();
      } else {
        SceneNode* arrow = scene.Find(c.arrow);
        ASSERT_NE(arrow, nullptr);
        // The click is invoked directly and not tapped, so this check is what shows that the arrow
        // is really on the open page.
        ASSERT_TRUE(arrow->activeInHierarchy());
        arrow->GetComponent<engine::Button>()->onClick.Invoke();
      }
      EXPECT_EQ(ui->currentUIPage, c.lands);
      if (*c.subPageAfter != '\0') {
        EXPECT_EQ(Home3DViewPageName(view->currentSubPage()), c.subPageAfter);
      }
    }
  }
  scene.Clear();
}

// Attic is stored first but Ground has the lower number, so tapping FloorRow opens Ground, the
// first row. With 0 and 1 taken, the new floor is offered number 2.
TEST_F(PagesTest, FloorsListDetailsAndTheChangeFloorButton) {
  AddFloor(1, "Attic");
  const FloorData ground = AddFloor(0, "Ground");
  CurrentFloor::Set(*ground.UniqueGuid);
  EXPECT_EQ(Run(R"(
wait 3f
expect-text ChangeFloorText "0 - Ground"
tap GoFloors
wait 3f
expect-active HomeSetup true
expect-active FloorsEmpty false
screenshot floors-list.png
tap FloorRow
wait 3f
expect-active FloorDetailsArea true
expect-text FloorNameField "Ground"
expect-text FloorNumberField "0"
expect-active FloorRemoveOptions true
screenshot floor-details.png
tap RemoveFloorButton
wait 2f
expect-active RemoveDialog true
screenshot floor-remove-confirm.png
tap RemoveDialogCancel
wait 2f
expect-active RemoveDialog false
tap FloorDetailsBack
wait 2f
tap AddFloorButton
wait 3f
expect-active FloorRemoveOptions false
expect-text FloorNumberField "2"
expect-text FloorDetailsTitle "New floor"
screenshot floor-new.png
tap FloorDetailsBack
wait 2f
tap HomeSetupBack
wait 2f
expect-active SettingsMenu true
)"),
            0);
}

// One tap moves from 0 to 1. The floors have no point files on disk here, so only the label is
// checked.
TEST_F(PagesTest, TheChangeFloorButtonCyclesFromTheView) {
  AddFloor(1, "Attic");
  const FloorData ground = AddFloor(0, "Ground");
  CurrentFloor::Set(*ground.UniqueGuid);
  EXPECT_EQ(Run(R"(
wait 3f
tap Go3DView
wait 3f
expect-active ChangeFloorButton true
expect-text ChangeFloorText "0 - Ground"
screenshot view-change-floor.png
tap ChangeFloorButton
wait 3f
expect-text ChangeFloorText "1 - Attic"
)"),
            0);
}

TEST_F(PagesTest, OnboardingPagesSayWhatWentWrong) {
  // One bridge without lights is enough, as the script goes no further than a link button that was
  // not pressed.
  StartLab(R"({"bridges": [{"lights": {}}]})");
  // The script is joined from pieces so that the expected messages come from the manager's own
  // constants and follow a change of wording. The back arrow of the token page leads to the 3D
  // view, not to the list of services, so the script returns to that list by the button on the
  // view.
  EXPECT_EQ(Run(std::string(R"(
wait 3f
tap GoServices
wait 3f
expect-active AddDevicesManufacturesPage true
screenshot services.png
tap SmartThingsButton
wait 3f
expect-active AddSmartThingsDevicesManufacturesPage true
expect-active TokenErrorDot false
screenshot smartthings.png
# No browser here: the page says so and shows the link to copy instead.
tap OpenTokenPageButton
wait 2f
expect-active TokenLinkRow true
expect-active OpenTokenPageButton false
expect-text TokenMessage ")") + Manager::NoBrowserText + R"("
tap CopyTokenLinkButton
wait 2f
expect-text TokenMessage ")" + Manager::LinkCopiedText + R"("
tap TokenField
type hello
key enter
wait 3f
expect-active TokenErrorDot true
expect-text TokenMessage ")" +
                Manager::NotATokenText + R"("
screenshot smartthings-not-a-token.png
tap SmartThingsBackButton
wait 2f
expect-active Home3DViewPage true
tap ViewGoServices
wait 2f
tap PhilipsHueButton
wait 20f
expect-active HuePressButton true
screenshot hue-press-button.png
tap HueConnectButton
wait 20f
expect-text HuePressButtonMessage ")" +
                Manager::LinkNotPressedText + R"("
screenshot hue-link-not-pressed.png
)"),
            0);
}

// Two outcomes of one search: a lab that answers with no bridge, then a lab that is stopped and
// does not answer. The page must tell them apart and not report a missing bridge when it could not
// look.
TEST_F(PagesTest, HuePagesWithoutABridgeOrASearchService) {
  StartLab(R"({"bridges": []})");
  EXPECT_EQ(Run(R"(
wait 3f
tap GoServices
wait 2f
tap PhilipsHueButton
wait 20f
expect-active HueNoBridge true
screenshot hue-no-bridge.png
)"),
            0);
  // The connections are closed before the lab stops, as in TearDown. The environment still names
  // the stopped lab, so the second Run asks where nothing answers.
  engine::HttpClient::Get().CloseIdleConnections();
  lab->Stop();
  EXPECT_EQ(Run(std::string(R"(
wait 3f
tap GoServices
wait 2f
tap PhilipsHueButton
wait 20f
expect-active HueSearching true
expect-active HueRetrySearchButton true
expect-text HueSearchingHeading "The search did not run"
expect-text HueSearchingMessage ")") +
                Manager::SearchFailedText + R"("
screenshot hue-search-failed.png
)"),
            0);
}

TEST_F(PagesTest, TrimPageShowsTheCutAndItsButtonsMoveIt) {
  // The ceiling at 2.5 m is the highest layer, so the cut starts there; two steps of 5 cm give
  // 2.40 m.
  FillRoom();
  EXPECT_EQ(Run(R"(
wait 3f
tap GoTrim
wait 3f
expect-active TrimMeshCeilingPage true
expect-active CutPlane true
expect-text CutHeightText "Cut 2.50 m above the floor"
screenshot trim-entry.png
tap PlaneDownButton
wait 2f
tap PlaneDownButton
wait 2f
expect-text CutHeightText "Cut 2.40 m above the floor"
screenshot trim-lowered.png
tap TrimBackButton
wait 2f
expect-active CutPlane false
)"),
            0);
  // Leaving without done brought every point back.
  EXPECT_EQ(PointsManager::Instance().NumberOfRegularPoints(), PointsManager::Instance().Count());
}

}  // namespace
}  // namespace havrelo

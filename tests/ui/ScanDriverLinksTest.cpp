// The floors screen and the ceiling trim with the real scan driver: a floor that was never
// scanned ends in the recovery, and a trimmed floor is saved without its hidden points.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UiTestFolder.h"
#include "engine/core/Time.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "scanning/DelayedMeshProvider.h"
#include "scanning/MeshPoint.h"
#include "scanning/PointCloudTemplate.h"
#include "scanning/PointsManager.h"
#include "storage/CurrentFloor.h"
#include "storage/HomeEvents.h"
#include "storage/HomeFileManager.h"
#include "ui/FloorsManager.h"
#include "ui/MeshEditorManager.h"
#include "ui/ScanDriverLinks.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

// Runs the real scan driver together with the floors screen and the ceiling trim, and judges the
// outcome by the floor record and point file left in the test folder. SetUp builds all three in
// one scene and connects them; a test then starts the driver's tasks through RunToEnd or clicks
// through the trim. The fixture subscribes itself to the home events and counts the restarts of
// the flow. PointsManager is shared by the whole process, so it is emptied before and after each
// test.
class ScanDriverLinksTest : public ::testing::Test, public HomeEventsListener {
 protected:
  void SetUp() override {
    engine::Time::UseDrivenClock(true);
    engine::Time::Reset();
    PointsManager::Instance().RemoveAllPoints();
    engine::SceneNode* node = scene.CreateNode("Provider");
    // The node stays inactive until the parent, the template and the folders are set, so the
    // provider is not activated half wired.
    node->SetActive(false);
    driver = node->AddComponent<DelayedMeshProvider>();
    driver->SetFloorsParent(scene.CreateNode("Floors"));
    driver->SetPointCloudTemplate(MakePointCloudTemplate());
    driver->SetFolders(folder.dataPath(), (folder.data() / ".." / "cache").string());
    node->SetActive(true);
    floors = scene.CreateNode("FloorsScreen")->AddComponent<FloorsManager>();
    auto* events = floors->node().AddComponent<HomeEvents>();
    events->Subscribe(*this);
    floors->homeEvents = events;
    trim = scene.CreateNode("Trim")->AddComponent<MeshEditorManager>();
    ConnectScanDriver(*driver, floors, trim);
  }
  void TearDown() override {
    // A save may still be running; it has to end before the scene that holds the driver is
    // cleared.
    driver->WaitForSave();
    scene.Clear();
    PointsManager::Instance().RemoveAllPoints();
  }
  // The application flow starting over.
  void OnHomeEvent(HomeEvent event) override {
    if (event == HomeEvent::HomeChanged) ++reloads;
  }
  // Steps the scene until the task ends. The cap of 10000 steps turns a task that never ends into
  // a failed expectation instead of a hang.
  void RunToEnd(engine::Task task) {
    const engine::TaskId id = driver->StartTask(std::move(task));
    for (int i = 0; i < 10000 && scene.tasks().IsRunning(id); ++i) loop.Run(1, 0.02);
    EXPECT_FALSE(scene.tasks().IsRunning(id));
  }
  static size_t Lines(const fs::path& file) {
    std::ifstream in(file);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) ++n;
    return n;
  }

  testing::UiTestFolder folder;
  engine::Scene scene;
  engine::FrameLoop loop{scene};
  DelayedMeshProvider* driver = nullptr;
  FloorsManager* floors = nullptr;
  MeshEditorManager* trim = nullptr;
  int reloads = 0;
};

TEST_F(ScanDriverLinksTest, LoadingAFloorThatWasNeverScannedRecoversThroughTheFloorsScreen) {
  const std::string unscanned = floors->CreateNewEmptyFloor();
  RunToEnd(driver->LoadMesh(CurrentFloor::Id()));
  EXPECT_EQ(reloads, 1);
  EXPECT_FALSE(HomeFileManager::LoadFloorData(folder.dataPath(), unscanned));
}

TEST_F(ScanDriverLinksTest, DoneSavesTheTrimmedFloorWithoutItsHiddenPoints) {
  const std::string guid = floors->CreateNewEmptyFloor();
  PointsManager& points = PointsManager::Instance();
  // 0 to 250 cm in steps of 2 gives 250 / 2 + 1 = 126 points.
  for (int cm = 0; cm <= 250; cm += 2)
    points.LoadNewMeshPoint(MeshPoint::SnapToGrid({0.0f, 0.01f * static_cast<float>(cm), 0.0f}),
                            {90, 90, 90, 255}, false);
  trim->OnNavigatedTo();
  trim->OnPlaneMoveDownButtonClicked();  // 2.45 m: 2.46, 2.48 and 2.50 hidden
  trim->OnPlaneMoveDoneClicked();
  // The record and the point file are read only after the save has ended.
  driver->WaitForSave();
  const auto floor = HomeFileManager::LoadFloorData(folder.dataPath(), guid);
  ASSERT_TRUE(floor);
  ASSERT_TRUE(floor->MeshPointsFile);
  EXPECT_EQ(floor->NumberOfRegularPoints, 126 - 3);
  EXPECT_EQ(Lines(folder.data() / "HomeData" / *floor->MeshPointsFile), 126u - 3u);
  trim->OnNavigatedFrom();
  // Leaving the page must not bring the three hidden points back.
  EXPECT_EQ(points.NumberOfRegularPoints(), 126 - 3);
}

}  // namespace
}  // namespace havrelo

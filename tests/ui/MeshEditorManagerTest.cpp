/*
 * Tests the trim page, which hides the points above a movable cut height and brings them back when
 * the cut rises or the page is left without confirming. The editor works on a real points store
 * filled by SetUp. Checks compare views of the same state: the points' active flags, the store's
 * count of regular points and the editor's own set of selected points. A visit is OnNavigatedTo,
 * some steps of 5 cm, possibly done, and OnNavigatedFrom; only done saves and keeps the points
 * hidden.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UiTestFolder.h"
#include "engine/gui/Controls.h"
#include "engine/scene/Scene.h"
#include "scanning/MeshPoint.h"
#include "scanning/PointsManager.h"
#include "storage/CurrentFloor.h"
#include "ui/CutPlaneVisual.h"
#include "ui/FloorsManager.h"
#include "ui/MeshEditorManager.h"

namespace havrelo {
namespace {

using engine::Vector3;

// A column of points every 2 cm from the floor (0) to 2.50 m, three across, and a lamp point
// beside it at 1.00 m.
class MeshEditorManagerTest : public ::testing::Test, public PageSwitch {
 protected:
  void SetUp() override {
    for (int cm = 0; cm <= 250; cm += 2)
      for (int x = 0; x < 3; ++x)
        Add({0.02f * static_cast<float>(x), 0.01f * static_cast<float>(cm), 0.0f});
    Add({1.0f, 1.0f, 1.0f});
    editor = scene.CreateNode("Trim")->AddComponent<MeshEditorManager>();
    editor->pointsManager = &points;
    editor->cutPlane = scene.CreateNode("Cut")->AddComponent<CutPlaneVisual>();
    editor->cutHeightText = scene.CreateNode("Height")->AddComponent<engine::Label>();
    editor->hiddenCountText = scene.CreateNode("Hidden")->AddComponent<engine::Label>();
    // Takes the place of writing the file: the snapshot is taken at the moment of the call, so it
    // shows what done would save.
    editor->screens.SaveMeshToLocalDisk = [this](const std::string& guid) {
      calls.push_back("Save:" + guid);
      saved = points.TakeSavingSnapshot();
    };
    editor->pages = this;
  }
  void TearDown() override { scene.Clear(); }
  // The page the trim opens.
  void SetUIPage(UIPage page, const std::string&) override {
    calls.push_back(std::string(UIPageName(page)));
  }

  void Add(const Vector3& p) {
    points.LoadNewMeshPoint(MeshPoint::SnapToGrid(p), {200, 200, 200, 255}, false);
  }
  // Heights of the hidden column points, in whole centimetres, lowest first.
  std::vector<int> HiddenHeights() {
    std::vector<int> cms;
    auto lock = points.Lock();
    // Only the column at x = 0 counts, so each height appears once and not three times, and the
    // lamp is left out. The lock is held for the whole walk.
    for (const MeshPoint& p : points.AllMeshPointsForSaving())
      if (!p.IsActive && p.VertexValue.position.x == 0.0f)
        cms.push_back(static_cast<int>(std::lround(p.VertexValue.position.y * 100.0f)));
    return cms;
  }
  // False for a missing point as well as for a hidden one.
  bool Active(const Vector3& p) {
    auto lock = points.Lock();
    const MeshPoint* found = points.Find(MeshPoint::SnapToGrid(p));
    return found != nullptr && found->IsActive;
  }
  static std::vector<int> From(int lowCm) {
    std::vector<int> v;
    for (int cm = lowCm; cm <= 250; cm += 2) v.push_back(cm);
    return v;
  }

  testing::UiTestFolder folder;
  engine::Scene scene;
  PointsManager points;
  MeshEditorManager* editor = nullptr;
  std::vector<std::string> calls;
  PointsManager::SavingSnapshot saved;
  // Heights 0 to 250 in steps of 2 make 126 layers of 3 points, and the lamp is the last one: 379.
  const int total = 126 * 3 + 1;
};

TEST_F(MeshEditorManagerTest, EnteringHidesExactlyTheHighestLayer) {
  editor->OnNavigatedTo();
  EXPECT_EQ(HiddenHeights(), std::vector<int>{250});
  EXPECT_EQ(editor->pointsSelectedToRemove.size(), 3u);
  EXPECT_EQ(points.NumberOfRegularPoints(), total - 3);
  EXPECT_EQ(points.MeshPointsToRemove().Count(), 3u);
  EXPECT_TRUE(editor->cutPlane->node().activeSelf());
  EXPECT_FLOAT_EQ(editor->cutPlane->node().position().y, editor->cutlineHeight);
  EXPECT_EQ(editor->cutHeightText->text, "Cut 2.50 m above the floor");
  EXPECT_EQ(editor->hiddenCountText->text, "3 points hidden");
}

TEST_F(MeshEditorManagerTest, OneStepUpShowsEverythingAndTheCutStopsFiveCentimetresAbove) {
  editor->OnNavigatedTo();
  editor->OnPlaneMoveUpButtonClicked();
  EXPECT_TRUE(HiddenHeights().empty());
  EXPECT_EQ(points.NumberOfRegularPoints(), total);
  // About 2.50 + 0.05 = 2.55 m; the second press must not go past it.
  const float highestPlusStep =
      points.HeightsPositionedPoint().y + MeshEditorManager::CUTLINE_MOVE_STEP;
  EXPECT_FLOAT_EQ(editor->cutlineHeight, highestPlusStep);
  editor->OnPlaneMoveUpButtonClicked();
  EXPECT_EQ(editor->cutlineHeight, highestPlusStep);
  EXPECT_EQ(editor->hiddenCountText->text, "Nothing hidden");
}

TEST_F(MeshEditorManagerTest, DownTenAndUpFiveBringsBackExactlyThePointsBetween) {
  editor->OnNavigatedTo();
  editor->OnPlaneMoveDownButtonClicked();
  editor->OnPlaneMoveDownButtonClicked();
  // From 2.50 m two steps lead to 2.40 m, which hides the six layers 240 to 250. One step up leads
  // to 2.45 m, so 240, 242 and 244 return while 246, 248 and 250 stay hidden: 3 layers of 3
  // points.
  EXPECT_EQ(HiddenHeights(), From(240));
  EXPECT_TRUE(Active({1.0f, 1.0f, 1.0f}));
  editor->OnPlaneMoveUpButtonClicked();
  EXPECT_EQ(HiddenHeights(), From(246));
  EXPECT_EQ(points.NumberOfRegularPoints(), total - 3 * 3);
  EXPECT_EQ(editor->pointsSelectedToRemove.size(), 9u);

  // All the way down: everything goes, 5 cm below the floor at most.
  for (int i = 0; i < 70; ++i) editor->OnPlaneMoveDownButtonClicked();
  // Seventy steps are 3.50 m, more than the 2.50 m left to the lower limit, so the cut ends on
  // that limit.
  EXPECT_EQ(points.NumberOfRegularPoints(), 0);
  EXPECT_FLOAT_EQ(editor->cutlineHeight, points.LowestPositionedPoint().y - 0.05f);
}

TEST_F(MeshEditorManagerTest, APointInactiveBeforeTheCutIsSelectedAndComesBackActive) {
  const Vector3 top = MeshPoint::SnapToGrid({0.0f, 2.5f, 0.0f});
  // Switches the point off before the page opens. The cut still takes it into its selection, so
  // the count is 3 and not 2, and raising the cut switches it on like the others.
  points.RemovePoint(top);
  editor->OnNavigatedTo();
  EXPECT_TRUE(editor->pointsSelectedToRemove.contains(GridKey::Of(top)));
  EXPECT_EQ(editor->pointsSelectedToRemove.size(), 3u);
  EXPECT_EQ(points.NumberOfRegularPoints(), total - 3);
  editor->OnPlaneMoveUpButtonClicked();
  EXPECT_TRUE(Active(top));
  EXPECT_EQ(points.NumberOfRegularPoints(), total);
}

TEST_F(MeshEditorManagerTest, LeavingWithoutDoneRestoresEveryPointAndDoneKeepsThemHidden) {
  editor->OnNavigatedTo();
  editor->OnPlaneMoveDownButtonClicked();
  editor->OnPlaneMoveDownButtonClicked();
  editor->OnNavigatedFrom();
  EXPECT_TRUE(HiddenHeights().empty());
  EXPECT_EQ(points.NumberOfRegularPoints(), total);
  EXPECT_FALSE(editor->cutPlane->node().activeSelf());
  EXPECT_TRUE(calls.empty());

  CurrentFloor::Set("floor-1");
  editor->OnNavigatedTo();
  editor->OnPlaneMoveDownButtonClicked();
  editor->OnPlaneMoveDoneClicked();
  EXPECT_EQ(calls, (std::vector<std::string>{"Save:floor-1", "Home3DView"}));
  EXPECT_EQ(saved.RegularPoints.size(), static_cast<size_t>(total - 3 * 3));
  // The cut stood one step down, at 2.45 m, and the saved points lie below it.
  for (const auto& v : saved.RegularPoints) EXPECT_LT(v.position.y, 2.45f);
  // The page switch tells the editor it was left; the points stay hidden.
  editor->OnNavigatedFrom();
  EXPECT_EQ(HiddenHeights(), From(246));
  // The selection is what leaving brings back, so it has to be empty once the trim is done.
  EXPECT_TRUE(editor->pointsSelectedToRemove.empty());
}

TEST_F(MeshEditorManagerTest, PointsAddedOrReplacedWhileTrimmingFollowTheCut) {
  editor->OnNavigatedTo();
  editor->OnPlaneMoveDownButtonClicked();
  // The processing still adds points: one above the cut is hidden with the next step.
  Add({2.0f, 2.48f, 2.0f});
  // The cut is at 2.45 m at this moment, so this point lies below it and the one added just before
  // lies above.
  Add({2.0f, 0.5f, 2.0f});
  editor->OnPlaneMoveDownButtonClicked();
  EXPECT_FALSE(Active({2.0f, 2.48f, 2.0f}));
  EXPECT_TRUE(Active({2.0f, 0.5f, 2.0f}));
  EXPECT_EQ(HiddenHeights(), From(240));

  // The floor is loaded again under the page: the next step works on the new points.
  editor->OnNavigatedFrom();
  editor->OnNavigatedTo();
  // The editor's selection still names points of the old set, which are gone from the store now.
  points.RemoveAllPoints();
  for (int cm = 0; cm <= 100; cm += 2) Add({0.0f, 0.01f * static_cast<float>(cm), 0.0f});
  editor->OnPlaneMoveDownButtonClicked();
  editor->OnPlaneMoveDownButtonClicked();
  // The cut is clamped to the new points: 5 cm above their top, then one step down.
  EXPECT_EQ(HiddenHeights(), std::vector<int>{100});
  for (int i = 0; i < 40; ++i) editor->OnPlaneMoveDownButtonClicked();
  EXPECT_EQ(points.NumberOfRegularPoints(), 0);
  editor->OnNavigatedFrom();
  // Heights 0 to 100 in steps of 2 are 51 points, all active again.
  EXPECT_EQ(points.NumberOfRegularPoints(), 51);
}

TEST_F(MeshEditorManagerTest, WithNoPointsNothingIsHiddenOrShown) {
  points.RemoveAllPoints();
  editor->OnNavigatedTo();
  editor->OnPlaneMoveDownButtonClicked();
  editor->OnPlaneMoveUpButtonClicked();
  editor->OnNavigatedFrom();
  EXPECT_TRUE(editor->pointsSelectedToRemove.empty());
  EXPECT_EQ(points.NumberOfRegularPoints(), 0);
  EXPECT_EQ(editor->cutHeightText->text, "No points to trim");
}

}  // namespace
}  // namespace havrelo

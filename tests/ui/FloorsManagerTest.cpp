/*
 * Drives the floors screen by calling its button handlers directly, with no real pages behind it.
 * Floors are stored in a test folder first, because the handlers work on the stored home. Checks
 * then look at three places: the stored home, the screen's own fields and labels, and one list of
 * recorded page changes and home events. The current floor's id is kept apart from the home, so
 * emptying the home leaves the id as it was, and tests set and check it separately.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UiTestFolder.h"
#include "engine/gui/Controls.h"
#include "engine/scene/Scene.h"
#include "storage/CurrentFloor.h"
#include "storage/HomeEvents.h"
#include "storage/HomeFileManager.h"
#include "ui/FloorButton.h"
#include "ui/FloorsManager.h"
#include "ui/Home3DViewManager.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

// One object plays the event listener, the page switch and the sub-page switch, so a single list
// shows the order between an event and a page change.
class FloorsManagerTest : public ::testing::Test,
                          public HomeEventsListener,
                          public PageSwitch,
                          public SubPageSwitch {
 protected:
  // Connects by hand the fields the screen works through. floorNumberError and floorScanButton
  // stay unset, so the tests that do not make them also show that the screen works without them.
  void SetUp() override {
    engine::SceneNode* root = scene.CreateNode("Floors");
    floors = root->AddComponent<FloorsManager>();
    auto* events = root->AddComponent<HomeEvents>();
    events->Subscribe(*this);
    floors->homeEvents = events;
    floors->pages = this;
    floors->scrollDevicesContentParent = scene.CreateNode("Rows", root);
    // Fills a list row. The label has to be set as buttonText, because RowLabels finds the button
    // by searching the row and then reads its text through that pointer.
    floors->floorButtonTemplate = [](engine::SceneNode& row) {
      auto* button = row.AddComponent<FloorButton>();
      button->buttonText = row.scene().CreateNode("Text", &row)->AddComponent<engine::Label>();
    };
    floors->floorNumberInputField =
        scene.CreateNode("Number", root)->AddComponent<engine::InputField>();
    floors->floorNameInputField =
        scene.CreateNode("Name", root)->AddComponent<engine::InputField>();
    floors->floorRemoveOptionsNode = scene.CreateNode("RemoveOptions", root);
    floors->emptyFloorsListNode = scene.CreateNode("Empty", root);
    floors->floorDetailsTitle = scene.CreateNode("Title", root)->AddComponent<engine::Label>();
    floors->floorDetailsStatus = scene.CreateNode("Status", root)->AddComponent<engine::Label>();
    floors->changeFloorButton = scene.CreateNode("ChangeFloor", root);
    floors->changeFloorButtonText = scene.CreateNode("ChangeFloorText", floors->changeFloorButton)
                                        ->AddComponent<engine::Label>();
    floors->subPages = this;
  }
  // Members are destroyed in reverse order, which would take calls away before the scene. Clearing
  // the scene first means no component is left that could still reach this fixture as its listener
  // or page switch.
  void TearDown() override { scene.Clear(); }

  // The 3D view's sub-pages the floors screen opens.
  void SetUI(Home3DViewManagerUIPage page) override {
    calls.push_back("Show" + std::string(Home3DViewPageName(page)));
  }

  // The scan page opened for a floor.
  void SetUIPage(UIPage page, const std::string& argument) override {
    if (page == UIPage::HomeScan) calls.push_back("ScanFloor:" + argument);
  }

  // The home events the floors screen publishes, a floor change with the floor then current.
  void OnHomeEvent(HomeEvent event) override {
    switch (event) {
      case HomeEvent::FloorChanged:
        // The id is read while the event is being delivered. A publisher that raised the event
        // before setting the new current floor would put the old id in the list and fail the
        // comparison.
        calls.push_back("FloorChanged:" + CurrentFloor::Id());
        break;
      case HomeEvent::HomeWiped:
        calls.push_back("HomeWiped");
        break;
      case HomeEvent::HomeChanged:
        calls.push_back("HomeChanged");
        break;
    }
  }

  // A floor stored in the home; `scanned` gives it two point files on disk.
  FloorData AddFloor(int number, const std::string& name, bool scanned = true) {
    // A new FloorData already carries its own UniqueGuid. The file names are built from it, so
    // each floor gets point files of its own.
    FloorData f;
    f.FloorNumber = number;
    f.FloorName = name;
    if (scanned) {
      f.MeshPointsFile = "MeshPoints" + *f.UniqueGuid;
      f.MeshDensityPointsFile = "MeshDensityPoints" + *f.UniqueGuid;
      fs::create_directories(folder.data() / "HomeData");
      // The temporary stream closes at the end of the statement, so the file is on disk before the
      // floor that names it is stored. HasFiles looks only for its existence.
      std::ofstream(folder.data() / "HomeData" / *f.MeshPointsFile) << "0 0 0 1 1 1\n";
      std::ofstream(folder.data() / "HomeData" / *f.MeshDensityPointsFile) << "0 0 0 1 1 1\n";
    }
    // Storing goes by UniqueGuid: a floor saved a second time replaces its record, which the
    // rescan test uses to add a device anchor.
    HomeFileManager::SaveFloorData(folder.dataPath(), f);
    return f;
  }
  std::vector<FloorData> Stored() const { return HomeFileManager::Load(folder.dataPath()).Floors; }
  // True as soon as one of the two files exists, so expecting false demands that both are gone,
  // while expecting true is met by one. A floor without file names looks for "-", which no test
  // here creates.
  bool HasFiles(const FloorData& f) const {
    return fs::exists(folder.data() / "HomeData" / f.MeshPointsFile.value_or("-")) ||
           fs::exists(folder.data() / "HomeData" / f.MeshDensityPointsFile.value_or("-"));
  }
  // Follows the order of the child nodes, so comparing the result checks the sorting as well as
  // the texts.
  std::vector<std::string> RowLabels() const {
    std::vector<std::string> labels;
    for (const auto& row : floors->scrollDevicesContentParent->children())
      labels.push_back(row->GetComponentInChildren<FloorButton>()->buttonText->text);
    return labels;
  }
  FloorButton* Row(size_t i) const {
    return floors->scrollDevicesContentParent->GetChild(static_cast<int>(i))
        ->GetComponentInChildren<FloorButton>();
  }

  // Declared first so that it is destroyed last, after the scene whose components work on its
  // files.
  testing::UiTestFolder folder;
  engine::Scene scene;
  FloorsManager* floors = nullptr;
  // Grows in the order of the calls. Tests clear it after opening a floor, so that the comparison
  // covers just the action they are about.
  std::vector<std::string> calls;
};

TEST_F(FloorsManagerTest, ScanWithoutAFloorStoresAnEmptyRecordNumberedAfterTheOthers) {
  // The call returns the new record's id and has already made it current; no floor has to be
  // selected first.
  const std::string first = floors->CreateNewEmptyFloor();
  EXPECT_EQ(CurrentFloor::Id(), first);
  const std::string second = floors->CreateNewEmptyFloor();
  EXPECT_EQ(CurrentFloor::Id(), second);
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].UniqueGuid, first);
  EXPECT_EQ(stored[1].UniqueGuid, second);
  // Numbering starts at 0 in an empty home, and the second floor gets 0 + 1 = 1.
  EXPECT_EQ(stored[0].FloorNumber, 0);
  EXPECT_EQ(stored[1].FloorNumber, 1);
  EXPECT_EQ(stored[1].FloorName, "");
  EXPECT_EQ(stored[1].MeshPointsFile, std::nullopt);
}

TEST_F(FloorsManagerTest, TheListShowsFloorsByNumberAndARowOpensItsDetails) {
  AddFloor(2, "Attic");
  const FloorData ground = AddFloor(0, "");
  AddFloor(1, "Ground");
  // A selection left from before, which showing the list must drop.
  floors->currentExistingFloorData = ground;
  floors->OnNavigatedTo();
  // Stored as 2, 0, 1 and shown as 0, 1, 2. A floor without a name is labelled by its number
  // alone, with no dash.
  EXPECT_EQ(RowLabels(), (std::vector<std::string>{"0", "1 - Ground", "2 - Attic"}));
  EXPECT_FALSE(floors->currentExistingFloorData);
  EXPECT_FALSE(floors->emptyFloorsListNode->activeSelf());

  // Hidden beforehand, so that the check after the click proves the click turned it on.
  floors->floorRemoveOptionsNode->SetActive(false);
  Row(2)->OnButtonClick();
  EXPECT_EQ(calls, std::vector<std::string>{"ShowFloorDetails"});
  EXPECT_EQ(floors->floorNameInputField->text, "Attic");
  EXPECT_EQ(floors->floorNumberInputField->text, "2");
  EXPECT_TRUE(floors->floorRemoveOptionsNode->activeSelf());
  ASSERT_TRUE(floors->currentExistingFloorData);
  EXPECT_EQ(floors->currentExistingFloorData->FloorName, "Attic");

  // Shown again, the list is rebuilt rather than added to.
  floors->OnNavigatedTo();
  EXPECT_EQ(RowLabels().size(), 3u);
}

TEST_F(FloorsManagerTest, AFloorAddedOnTheDetailsPageIsStoredOnceWithTrimmedNameAndNumber) {
  AddFloor(0, "Ground");
  floors->OnNavigatedTo();
  floors->floorNameInputField->text = "Ground";  // left over from editing that floor
  floors->OnAddNewFloorButtonClicked();
  EXPECT_EQ(floors->floorNumberInputField->text, "1");
  EXPECT_EQ(floors->floorNameInputField->text, "");
  EXPECT_FALSE(floors->floorRemoveOptionsNode->activeSelf());
  EXPECT_EQ(calls, std::vector<std::string>{"ShowFloorDetails"});

  floors->floorNumberInputField->text = " 3 ";
  // Trimming comes before the cut to 30 characters: 2 blanks, 40 letters and 2 blanks become 40
  // letters and then 30. Cut first, the 2 leading blanks would use up room and leave only 28
  // letters.
  floors->floorNameInputField->text = "  " + std::string(40, 'x') + "  ";
  floors->OnSaveFloorDetailsButtonClicked();
  auto stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].FloorNumber, 3);
  EXPECT_EQ(stored[1].FloorName, std::string(30, 'x'));
  EXPECT_TRUE(floors->floorRemoveOptionsNode->activeSelf());
  // The title fits its bar: the long name is shortened there, with an ellipsis.
  EXPECT_EQ(floors->floorDetailsTitle->text, "Floor 3 - " + std::string(14, 'x') + "\xE2\x80\xA6");
  EXPECT_EQ(floors->floorDetailsStatus->text, "Floor added");
  // Two floors now: the change-floor button appears.
  EXPECT_TRUE(floors->changeFloorButton->activeSelf());

  // Saving again changes that floor; it does not add another.
  floors->floorNameInputField->text = "Attic";
  // Not a number, so the stored 3 stays while the new name is still saved.
  floors->floorNumberInputField->text = "two";
  floors->OnSaveFloorDetailsButtonClicked();
  stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].FloorName, "Attic");
  EXPECT_EQ(stored[1].FloorNumber, 3);
}

TEST_F(FloorsManagerTest, EditingKeepsAnUnparsableNumberAndIgnoresAFloorThatIsGone) {
  const FloorData attic = AddFloor(2, "Attic");
  floors->floorNumberError = scene.CreateNode("NumberError")->AddComponent<engine::Label>();
  struct Case {
    std::string number, name;
    int32_t storedNumber;
    std::string storedName;
    std::string status;  // a number that is not one is marked and said, not saved
  };
  const std::string kept = "Name saved; the number stays -1";
  // The cases share one stored floor and build on each other: the second stores -1, and the four
  // after it must leave that -1 in place, which is the number their status names. 99999999999 does
  // not fit in 32 bits and is refused like a word, not clamped. In the last case 29 letters plus
  // the pair make 31 units, one over the limit of 30, so the whole character is dropped and 29
  // letters remain.
  const Case cases[] = {
      {"5", "Loft", 5, "Loft", "Saved"},
      {"-1", " Cellar\t", -1, "Cellar", "Saved"},
      {"1.5", "Cellar", -1, "Cellar", kept},
      {"abc", "Cellar", -1, "Cellar", kept},
      {"99999999999", "Cellar", -1, "Cellar", kept},
      {"", "", -1, "", kept},
      // 29 letters and a character of two UTF-16 units: the pair is not halved.
      {"+4", std::string(29, 'a') + "\xF0\x9F\x8F\xA0", 4, std::string(29, 'a'), "Saved"},
  };
  for (const Case& c : cases) {
    // Loaded afresh for each case; the attic copy made above still has number 2 and its first
    // name.
    floors->OnDeviceButtonClick(
        *HomeFileManager::LoadFloorData(folder.dataPath(), *attic.UniqueGuid));
    // Opening a floor takes away the mark that a refused number left in the case before.
    EXPECT_FALSE(floors->floorNumberError->node().activeSelf());
    floors->floorNumberInputField->text = c.number;
    floors->floorNameInputField->text = c.name;
    floors->OnSaveFloorDetailsButtonClicked();
    const auto stored = HomeFileManager::LoadFloorData(folder.dataPath(), *attic.UniqueGuid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->FloorNumber, c.storedNumber) << c.number;
    EXPECT_EQ(stored->FloorName, c.storedName) << c.name;
    // Everything else of the floor is kept.
    EXPECT_EQ(stored->MeshPointsFile, attic.MeshPointsFile);
    EXPECT_EQ(floors->floorDetailsStatus->text, c.status) << c.number;
    const bool marked = c.status != "Saved";
    EXPECT_EQ(floors->floorNumberError->node().activeSelf(), marked) << c.number;
    EXPECT_EQ(floors->floorNumberError->text, marked ? FloorsManager::NotANumberText : "");
  }

  EXPECT_EQ(floors->floorDetailsStatus->text, "Saved");

  // Removed meanwhile: saving the open page changes nothing and adds nothing, and says so.
  HomeFileManager::Save(HomeData{}, folder.dataPath());
  floors->floorNameInputField->text = "Ghost";
  floors->OnSaveFloorDetailsButtonClicked();
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(floors->floorDetailsStatus->text, "This floor is no longer in the home");
}

TEST_F(FloorsManagerTest, RemovingTheCurrentFloorLoadsTheFirstByNumber) {
  const FloorData attic = AddFloor(2, "Attic");
  const FloorData ground = AddFloor(1, "Ground");
  const FloorData cellar = AddFloor(0, "Cellar");
  // Attic is first in the file and Cellar last, but Cellar has the lowest number, 0, so it takes
  // over when the current Attic goes.
  CurrentFloor::Set(*attic.UniqueGuid);

  floors->OnDeviceButtonClick(attic);
  calls.clear();
  floors->OnConfirmedFloorRemoveButtonClicked();
  // The new floor is announced before the page changes.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"FloorChanged:" + *cellar.UniqueGuid, "ShowHomeSetup"}));
  EXPECT_EQ(CurrentFloor::Id(), *cellar.UniqueGuid);
  EXPECT_FALSE(HasFiles(attic));
  EXPECT_TRUE(HasFiles(ground));
  ASSERT_EQ(Stored().size(), 2u);
  EXPECT_FALSE(floors->currentExistingFloorData);

  // Another floor: the current one stays loaded.
  floors->OnDeviceButtonClick(ground);
  calls.clear();
  floors->OnConfirmedFloorRemoveButtonClicked();
  EXPECT_EQ(calls, std::vector<std::string>{"ShowHomeSetup"});
  EXPECT_EQ(CurrentFloor::Id(), *cellar.UniqueGuid);

  // The only floor: the id keeps pointing at it, and the list shows its empty state.
  floors->OnDeviceButtonClick(cellar);
  floors->OnConfirmedFloorRemoveButtonClicked();
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(CurrentFloor::Id(), *cellar.UniqueGuid);
  floors->OnNavigatedTo();
  EXPECT_TRUE(RowLabels().empty());
  EXPECT_TRUE(floors->emptyFloorsListNode->activeSelf());
}

TEST_F(FloorsManagerTest, RescanReplacesTheFloorByANewOneAndStartsItsScan) {
  const FloorData ground = AddFloor(1, "Ground");
  FloorData withDevice = AddFloor(2, "Attic");
  // One device anchor, so that the later check for none shows that the fresh record does not
  // inherit it.
  withDevice.DeviceAnchors.emplace_back();
  HomeFileManager::SaveFloorData(folder.dataPath(), withDevice);
  CurrentFloor::Set(*ground.UniqueGuid);

  floors->OnDeviceButtonClick(withDevice);
  // Typed but not saved on its own; the new record must still take it over.
  floors->floorNameInputField->text = "Roof";
  calls.clear();
  floors->OnConfirmedFloorSaveAndScanButtonClicked();

  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].UniqueGuid, ground.UniqueGuid);
  const FloorData& fresh = stored[1];
  EXPECT_NE(fresh.UniqueGuid, withDevice.UniqueGuid);
  EXPECT_EQ(fresh.FloorNumber, 2);
  EXPECT_EQ(fresh.FloorName, "Roof");
  EXPECT_TRUE(fresh.DeviceAnchors.empty());
  EXPECT_EQ(fresh.MeshPointsFile, std::nullopt);
  EXPECT_FALSE(HasFiles(withDevice));
  EXPECT_EQ(CurrentFloor::Id(), *fresh.UniqueGuid);
  // The current id changes here too, yet the event is HomeWiped and not FloorChanged, and it comes
  // before the scan page opens for the new id.
  EXPECT_EQ(calls, (std::vector<std::string>{"HomeWiped", "ScanFloor:" + *fresh.UniqueGuid}));
  EXPECT_FALSE(floors->currentExistingFloorData);
}

TEST_F(FloorsManagerTest, TheChangeFloorButtonCyclesByNumber) {
  struct Case {
    std::vector<int> numbers;  // in file order
    int current;               // index into numbers
    int expected;
  };
  // For {1, 1, 0} the order by number is index 2, 0, 1. From index 0 the next is 1; from index 1,
  // the last, it wraps to 2. A sort that swapped the two equal floors would fail both cases.
  const Case cases[] = {
      {{0, 1, 2}, 2, 0},  // the last wraps to the first
      {{2, 0, 1}, 1, 2},  // ordered by number, not by file
      {{1, 1, 0}, 0, 1},  // equal numbers keep their file order
      {{1, 1, 0}, 1, 2},
  };
  std::vector<FloorData> made;
  for (const Case& c : cases) {
    HomeFileManager::Save(HomeData{}, folder.dataPath());
    made.clear();
    // The name takes the size before the push, so the floors are F0, F1, F2 in file order.
    for (int n : c.numbers) made.push_back(AddFloor(n, "F" + std::to_string(made.size())));
    CurrentFloor::Set(*made[static_cast<size_t>(c.current)].UniqueGuid);
    calls.clear();
    floors->OnFloorChangeButtonClicked();
    const std::string& expected = *made[static_cast<size_t>(c.expected)].UniqueGuid;
    EXPECT_EQ(CurrentFloor::Id(), expected);
    EXPECT_EQ(calls, std::vector<std::string>{"FloorChanged:" + expected});
  }

  // An id that matches no floor goes to the first by number.
  CurrentFloor::Set("gone");
  floors->OnFloorChangeButtonClicked();
  // The vector still holds the last case, {1, 1, 0}, so index 2 with number 0 is the first.
  EXPECT_EQ(CurrentFloor::Id(), *made[2].UniqueGuid);

  // No current id, or no floors: nothing happens.
  CurrentFloor::Set("");
  calls.clear();
  floors->OnFloorChangeButtonClicked();
  HomeFileManager::Save(HomeData{}, folder.dataPath());
  CurrentFloor::Set("x");
  floors->OnFloorChangeButtonClicked();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(CurrentFloor::Id(), "x");
}

TEST_F(FloorsManagerTest, TheChangeFloorButtonShowsWithTwoFloorsAndNamesTheCurrentOne) {
  const FloorData ground = AddFloor(1, "Ground");
  floors->UpdateFloorChangeButtonState();
  EXPECT_FALSE(floors->changeFloorButton->activeSelf());

  const FloorData attic = AddFloor(2, "Attic");
  CurrentFloor::Set(*ground.UniqueGuid);
  floors->UpdateFloorChangeButtonState();
  EXPECT_TRUE(floors->changeFloorButton->activeSelf());
  EXPECT_EQ(floors->changeFloorButtonText->text, "1 - Ground");

  // An id that matches no floor makes the first floor of the file current.
  CurrentFloor::Set("gone");
  floors->UpdateFloorChangeButtonState();
  EXPECT_EQ(CurrentFloor::Id(), *ground.UniqueGuid);
  EXPECT_EQ(floors->changeFloorButtonText->text, "1 - Ground");

  // Same UniqueGuid as attic, so saving it changes the stored floor instead of adding a third.
  FloorData unnamed = attic;
  unnamed.FloorName = "";
  HomeFileManager::SaveFloorData(folder.dataPath(), unnamed);
  CurrentFloor::Set(*attic.UniqueGuid);
  floors->UpdateFloorChangeButtonState();
  EXPECT_EQ(floors->changeFloorButtonText->text, "2");
}

// Without a last-used floor (first start, imported home) the first floor with points becomes it
// before anything loads, whether the home has one floor or several; a last-used floor without
// points stays, for the bad-scan recovery.
TEST_F(FloorsManagerTest, WithoutALastUsedFloorTheFirstScannedOneBecomesCurrent) {
  // It has the lowest number and comes first in the file, so a choice that ignored points would
  // pick it below.
  const FloorData empty = AddFloor(0, "Added, never scanned", false);
  floors->UpdateFloorChangeButtonState();
  EXPECT_EQ(CurrentFloor::Id(), "");  // nothing to load yet

  const FloorData ground = AddFloor(1, "Ground");
  CurrentFloor::Set("");
  floors->UpdateFloorChangeButtonState();
  EXPECT_EQ(CurrentFloor::Id(), *ground.UniqueGuid);
  EXPECT_EQ(floors->changeFloorButtonText->text, "1 - Ground");

  CurrentFloor::Set(*empty.UniqueGuid);
  floors->UpdateFloorChangeButtonState();
  EXPECT_EQ(CurrentFloor::Id(), *empty.UniqueGuid);
}

TEST_F(FloorsManagerTest, RecoveryAfterABadScanDropsTheFloorAndRestartsOnAScannedOne) {
  const FloorData unscanned = AddFloor(0, "Never scanned", false);
  const FloorData ground = AddFloor(1, "Ground");
  const FloorData attic = AddFloor(2, "Attic");
  // RecoverAfterBadScan takes no argument: the floor it drops is the current one.
  CurrentFloor::Set(*unscanned.UniqueGuid);
  floors->RecoverAfterBadScan();
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].UniqueGuid, ground.UniqueGuid);
  EXPECT_EQ(CurrentFloor::Id(), *ground.UniqueGuid);
  // One HomeChanged and no FloorChanged, although the current id moved from the dropped floor to
  // Ground.
  EXPECT_EQ(calls, std::vector<std::string>{"HomeChanged"});
  EXPECT_TRUE(HasFiles(attic));

  // A floor whose point files vanished is dropped with them; with no scanned floor left the id
  // stays as it was.
  HomeFileManager::Save(HomeData{}, folder.dataPath());
  const FloorData lost = AddFloor(0, "Lost");
  CurrentFloor::Set(*lost.UniqueGuid);
  floors->RecoverAfterBadScan();
  EXPECT_TRUE(Stored().empty());
  EXPECT_FALSE(HasFiles(lost));
  EXPECT_EQ(CurrentFloor::Id(), *lost.UniqueGuid);
}

// The details page names its scan button for what the scan does: a floor with points is
// rescanned (after a question), one never scanned, added a moment ago or listed, is scanned.
TEST_F(FloorsManagerTest, TheScanButtonSaysRescanOnlyForAFloorWithPoints) {
  floors->floorScanButton = scene.CreateNode("ScanButton")->AddComponent<engine::Button>();
  const FloorData scanned = AddFloor(0, "Ground");
  const FloorData never = AddFloor(1, "Upstairs", /*scanned=*/false);
  floors->OnDeviceButtonClick(scanned);
  EXPECT_TRUE(floors->CurrentFloorHasPoints());
  EXPECT_EQ(floors->floorScanButton->text, "Rescan floor");
  floors->OnDeviceButtonClick(never);
  EXPECT_FALSE(floors->CurrentFloorHasPoints());
  EXPECT_EQ(floors->floorScanButton->text, "Scan this floor");
  floors->OnNavigatedTo();
  // A scanned floor is opened first so that the button says Rescan; adding a floor must not keep
  // that wording.
  floors->OnDeviceButtonClick(scanned);
  floors->OnAddNewFloorButtonClicked();
  // With no floor selected, saving stores a new one, and that one has no point files yet.
  floors->currentExistingFloorData.reset();
  floors->floorNameInputField->text = "Attic";
  floors->OnSaveFloorDetailsButtonClicked();
  EXPECT_EQ(floors->floorScanButton->text, "Scan this floor");
}

}  // namespace
}  // namespace havrelo

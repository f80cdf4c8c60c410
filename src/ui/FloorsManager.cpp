/*
 * Keeps the stored floor records, the current-floor id and the floors pages in step. Methods load
 * the home file afresh, find a floor by its guid and write the change back, so no list of floors
 * is held between calls. Two members do carry state: currentExistingFloorData decides whether Save
 * edits a record or adds one, and floorBeforeScan lets AbandonScan go back. A scan starts by
 * storing a record without points and making it current; if no points come, that record is removed
 * and a floor with points takes over.
 */
#include "ui/FloorsManager.h"

#include <algorithm>

#include "diagnostics/Logger.h"
#include "engine/gui/Controls.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneNode.h"
#include "kit/Look.h"
#include "kit/Toast.h"
#include "kit/UiText.h"
#include "storage/CurrentFloor.h"
#include "storage/HomeEvents.h"
#include "storage/HomeFileManager.h"
#include "ui/FloorButton.h"
#include "ui/Home3DViewManager.h"

namespace havrelo {
namespace {

std::string DataPath() { return engine::Application::PersistentDataPath().string(); }

// A floor without a guid matches nothing, not even an empty id, so the lookups need no separate
// test for a missing one.
bool SameGuid(const FloorData& floor, const std::string& guid) {
  return floor.UniqueGuid && *floor.UniqueGuid == guid;
}

void SetShown(engine::SceneNode* node, bool shown) {
  if (node != nullptr) node->SetActive(shown);
}

// The details page's title fits its bar: a long name is shortened with an ellipsis.
std::string DetailsTitle(const FloorData& floor) {
  // The limit counts UTF-16 units of the label alone, without the "Floor " prefix. The cut is a
  // prefix of the label, so a smaller byte size means something was dropped: 20 plain letters
  // become 18 and an ellipsis, while 18 letters stay as they are.
  constexpr size_t kUnits = 18;
  const std::string label = FloorButton::FloorLabel(floor);
  const std::string cut = uitext::CutToUtf16Units(label, kUnits);
  return "Floor " + (cut.size() < label.size() ? cut + "\xE2\x80\xA6" : label);
}

}  // namespace

// Sorts a copy, so the caller's list keeps its file order. Floors numbered 2, 0, 2 come out as 0,
// 2, 2 with the equal ones in their original order, which keeps the cycling order of the
// change-floor button steady from one tap to the next.
std::vector<FloorData> FloorsManager::OrderedByNumber(const std::vector<FloorData>& floors) {
  std::vector<FloorData> ordered = floors;
  std::stable_sort(ordered.begin(), ordered.end(), [](const FloorData& a, const FloorData& b) {
    return a.FloorNumber < b.FloorNumber;
  });
  return ordered;
}

std::string FloorsManager::CreateNewEmptyFloor() {
  const std::string dataPath = DataPath();
  const HomeData home = HomeFileManager::Load(dataPath);
  FloorData floor;
  floor.FloorNumber = NextFloorNumber(home, FloorNumbering::CountOfFloors);
  floor.FloorName = std::string();
  HomeFileManager::SaveFloorData(dataPath, floor);
  // The previous id has to be noted before the next line overwrites it, because AbandonScan
  // returns to it when the scan yields no points.
  floorBeforeScan = CurrentFloor::Id();
  CurrentFloor::Set(*floor.UniqueGuid);
  return *floor.UniqueGuid;
}

// An unnamed floor is told by its number: number 3 with an empty or absent name gives "Floor 3 was
// not scanned and was removed".
std::string FloorsManager::NotScannedText(const FloorData& floor) {
  const std::string name = floor.FloorName.value_or("");
  return (name.empty() ? "Floor " + std::to_string(floor.FloorNumber) : name) +
         " was not scanned and was removed";
}

std::optional<FloorData> FloorsManager::RemoveFloorRecord(const std::string& guid) {
  const std::string dataPath = DataPath();
  HomeData home = HomeFileManager::Load(dataPath);
  const auto bad = std::find_if(home.Floors.begin(), home.Floors.end(),
                                [&](const FloorData& f) { return SameGuid(f, guid); });
  // An empty guid is refused even if a stored record carries an empty one, so having no current
  // floor cannot delete a record.
  if (guid.empty() || bad == home.Floors.end()) return std::nullopt;
  // Erasing invalidates the iterator, so the record is copied first; its files are removed by that
  // copy and the callers name the floor from it. The home is saved before the files go, so by then
  // its list no longer refers to them.
  const FloorData removed = *bad;
  home.Floors.erase(bad);
  HomeFileManager::Save(home, dataPath);
  HomeFileManager::RemoveFloorFile(dataPath, &removed);
  Logger::Log(Logger::LogLevel::DEBUG, "FloorsManager - removed the floor without points");
  return removed;
}

// Two passes in file order: the first accepts `preferred` if it has points, the second takes the
// first floor that has them. When both fail the current id is left untouched, so after a removal
// it may still name a floor that is gone.
bool FloorsManager::MakeScannedFloorCurrent(const std::string& preferred) {
  const HomeData after = HomeFileManager::Load(DataPath());
  auto scanned = [](const FloorData& f) {
    return f.UniqueGuid && f.MeshPointsFile && !f.MeshPointsFile->empty();
  };
  auto it = std::find_if(after.Floors.begin(), after.Floors.end(), [&](const FloorData& f) {
    return scanned(f) && SameGuid(f, preferred);
  });
  if (it == after.Floors.end()) it = std::find_if(after.Floors.begin(), after.Floors.end(), scanned);
  if (it == after.Floors.end()) return false;
  CurrentFloor::Set(*it->UniqueGuid);
  return true;
}

// In the condition below, MakeScannedFloorCurrent stands first because it must run even when no
// record was removed; the other way round, the short circuit would leave the old floor current.
void FloorsManager::RecoverAfterBadScan() {
  const std::optional<FloorData> removed = RemoveFloorRecord(CurrentFloor::Id());
  // Without a scanned floor the welcome page follows, where a removed empty record means nothing.
  if (MakeScannedFloorCurrent({}) && removed) Toast::Say(NotScannedText(*removed));
  // Published after the current id has been settled, so a listener that reads it gets the
  // replacement floor.
  Publish(HomeEvent::HomeChanged);
}

bool FloorsManager::AbandonScan(const std::string& guid) {
  // A floor that has points of an earlier scan keeps them: only the empty record goes.
  const HomeData home = HomeFileManager::Load(DataPath());
  const auto floor = std::find_if(home.Floors.begin(), home.Floors.end(),
                                  [&](const FloorData& f) { return SameGuid(f, guid); });
  // Stays empty when the floor is unknown or has points, and then no message is shown.
  std::optional<FloorData> removed;
  if (floor != home.Floors.end() && !(floor->MeshPointsFile && !floor->MeshPointsFile->empty()))
    removed = RemoveFloorRecord(guid);
  // The earlier floor's id may name a record that a rescan has replaced; it then matches nothing
  // and the first floor with points is taken. The id is cleared afterwards so that it cannot steer
  // a later scan's return.
  const bool scannedLeft = MakeScannedFloorCurrent(floorBeforeScan);
  floorBeforeScan.clear();
  if (scannedLeft && removed) Toast::Say(NotScannedText(*removed));
  return scannedLeft;
}

void FloorsManager::UpdateFloorChangeButtonState() {
  const std::string dataPath = DataPath();
  const HomeData home = HomeFileManager::Load(dataPath);
  // No floor is the last used one (a first start, an imported home, lost preferences): the
  // first floor with points becomes it, before anything loads. Without this a single floor was
  // first looked up under an empty id, failed, and came only through the bad-scan recovery; and
  // of several floors the first stored one was taken even when it had no points, which that
  // recovery then deletes. A last-used floor without points (a scan that failed) is left to it.
  const std::string last = CurrentFloor::Id();
  if (std::none_of(home.Floors.begin(), home.Floors.end(),
                   [&](const FloorData& f) { return SameGuid(f, last); })) {
    const auto withPoints = std::find_if(home.Floors.begin(), home.Floors.end(), [](const FloorData& f) {
      return f.UniqueGuid && f.MeshPointsFile && !f.MeshPointsFile->empty();
    });
    if (withPoints != home.Floors.end()) CurrentFloor::Set(*withPoints->UniqueGuid);
  }
  // With fewer than two floors there is nothing to change to, so the button is hidden and its
  // label is left as it was.
  if (home.Floors.size() < 2) {
    SetShown(changeFloorButton, false);
    return;
  }
  SetShown(changeFloorButton, true);
  // Read again, because the step above may have just changed it.
  const std::string current = CurrentFloor::Id();
  auto it = std::find_if(home.Floors.begin(), home.Floors.end(),
                         [&](const FloorData& f) { return SameGuid(f, current); });
  // Reached when the id matches no floor and the search for one with points came up empty. Taking
  // the first stored floor keeps the button's label and the current id in agreement.
  if (it == home.Floors.end()) {
    it = home.Floors.begin();
    CurrentFloor::Set(it->UniqueGuid.value_or(""));
  }
  if (changeFloorButtonText != nullptr) changeFloorButtonText->text = FloorButton::FloorLabel(*it);
}

void FloorsManager::OnFloorChangeButtonClicked() {
  const std::string current = CurrentFloor::Id();
  const HomeData home = HomeFileManager::Load(DataPath());
  if (home.Floors.empty() || current.empty()) return;
  const std::vector<FloorData> ordered = OrderedByNumber(home.Floors);
  const auto it = std::find_if(ordered.begin(), ordered.end(),
                               [&](const FloorData& f) { return SameGuid(f, current); });
  // Index 0 serves both the wrap-around and a current floor that is no longer stored. With floors
  // 0, 1 and 2, a tap on floor 1 leads to index 2, and a tap on floor 2 back to index 0. Removing
  // the current floor relies on the second case to land on the lowest number.
  size_t next = 0;
  if (it != ordered.end() && it + 1 != ordered.end())
    next = static_cast<size_t>(it - ordered.begin()) + 1;
  CurrentFloor::Set(ordered[next].UniqueGuid.value_or(""));
  Publish(HomeEvent::FloorChanged);
}

void FloorsManager::OnNavigatedTo() {
  const HomeData home = HomeFileManager::Load(DataPath());
  // Rows of floors that are gone must not stay on the list.
  if (home.Floors.empty()) DestroyRows();
  SetShown(emptyFloorsListNode, home.Floors.empty());
  InitFloorsOnTheList(&home.Floors);
  // Forgetting the floor edited last is what makes a Save after "Add a floor" create a record
  // instead of changing that one.
  currentExistingFloorData.reset();
}

void FloorsManager::InitFloorsOnTheList(const std::vector<FloorData>* floors) {
  if (floors == nullptr || floors->empty() || scrollDevicesContentParent == nullptr) return;
  DestroyRows();
  for (const FloorData& floor : OrderedByNumber(*floors)) {
    engine::SceneNode* row =
        scene().Instantiate(floorButtonTemplate, scrollDevicesContentParent, "FloorButton");
    auto* button = row != nullptr ? row->GetComponentInChildren<FloorButton>() : nullptr;
    // A row without the button is reported and skipped, and the remaining floors are still listed.
    if (button == nullptr) {
      Logger::LogError("FloorsManager - the floor row template has no FloorButton");
      continue;
    }
    button->SetFloorButton(floor, [this](const FloorData& f) { OnDeviceButtonClick(f); });
  }
}

void FloorsManager::OnDeviceButtonClick(const FloorData& floorData) {
  // Set first, since NameScanButton below reads the floor's points from it. The page is shown
  // last, when its fields, title and marks already describe this floor.
  currentExistingFloorData = floorData;
  if (floorNameInputField != nullptr) floorNameInputField->text = floorData.FloorName.value_or("");
  if (floorNumberInputField != nullptr)
    floorNumberInputField->text = std::to_string(floorData.FloorNumber);
  SetShown(floorRemoveOptionsNode, true);
  NameScanButton();
  if (floorDetailsTitle != nullptr)
    floorDetailsTitle->text = DetailsTitle(floorData);
  SetStatus("");
  // Run after the number field is filled, so an error mark left by the floor opened before is
  // hidden.
  CheckNumberField();
  ShowSubPage(Home3DViewManagerUIPage::FloorDetails);
}

void FloorsManager::OnAddNewFloorButtonClicked() {
  const HomeData home = HomeFileManager::Load(DataPath());
  if (floorNumberInputField != nullptr)
    floorNumberInputField->text =
        std::to_string(NextFloorNumber(home, FloorNumbering::CountOfFloors));
  // A new floor starts unnamed, not with the name of the floor edited last.
  if (floorNameInputField != nullptr) floorNameInputField->text.clear();
  SetShown(floorRemoveOptionsNode, false);
  if (floorDetailsTitle != nullptr) floorDetailsTitle->text = "New floor";
  SetStatus("");
  CheckNumberField();
  ShowSubPage(Home3DViewManagerUIPage::FloorDetails);
}

// The button is refreshed after the save because a second floor makes it appear, and an edit of
// the current floor can change the label on it.
void FloorsManager::OnSaveFloorDetailsButtonClicked() {
  SaveCurrentFloorData();
  UpdateFloorChangeButtonState();
}

// Text that ParseInt32 rejects leaves the floor's number alone, while the name is overwritten even
// by an empty one. Trimming comes before the cut, so leading spaces do not use up the 30 units.
void FloorsManager::ApplyInputFields(FloorData& floor) const {
  if (floorNumberInputField != nullptr)
    if (const auto number = uitext::ParseInt32(floorNumberInputField->text))
      floor.FloorNumber = *number;
  if (floorNameInputField != nullptr)
    floor.FloorName =
        uitext::CutToUtf16Units(uitext::Trim(floorNameInputField->text), MaxFloorNameUnits);
}

bool FloorsManager::CheckNumberField() {
  // Without a number field there is nothing to reject, so that counts as a good number.
  const bool ok = floorNumberInputField == nullptr ||
                  uitext::ParseInt32(floorNumberInputField->text).has_value();
  if (floorNumberError != nullptr) {
    floorNumberError->text = ok ? "" : NotANumberText;
    floorNumberError->node().SetActive(!ok);
  }
  return ok;
}

void FloorsManager::SaveCurrentFloorData() {
  // An unreadable number keeps the floor's number, as always; the mark says it was not saved.
  const bool numberOk = CheckNumberField();
  if (!currentExistingFloorData) {
    InitNewFloorData();
    // The floor exists now: it can be removed or scanned from here.
    SetShown(floorRemoveOptionsNode, true);
    NameScanButton();
    if (floorDetailsTitle != nullptr)
      floorDetailsTitle->text = DetailsTitle(*currentExistingFloorData);
    SetStatus(numberOk ? "Floor added" : "Floor added with number " +
                                             std::to_string(currentExistingFloorData->FloorNumber),
              !numberOk);
    return;
  }
  FloorData saved;
  // The edit is applied to the record UpdateFloorData passes in, not to the copy held by the page,
  // so values the page does not edit come from storage. `saved` carries the result out and has
  // meaning only when the record was found.
  const bool found = HomeFileManager::UpdateFloorData(
      DataPath(), currentExistingFloorData->UniqueGuid, [&](FloorData& floor) {
        ApplyInputFields(floor);
        saved = floor;
      });
  if (!found) {
    SetStatus("This floor is no longer in the home", /*isError=*/true);
    return;
  }
  currentExistingFloorData = saved;
  if (floorDetailsTitle != nullptr)
    floorDetailsTitle->text = DetailsTitle(saved);
  SetStatus(numberOk ? "Saved" : "Name saved; the number stays " + std::to_string(saved.FloorNumber),
            !numberOk);
}

// Leaves currentExistingFloorData set, because OnConfirmedFloorRemoveButtonClicked still compares
// it with the current id afterwards. A new floor not yet saved has none, so nothing is removed.
void FloorsManager::RemoveFloorData() {
  if (!currentExistingFloorData) return;
  const std::string dataPath = DataPath();
  HomeData home = HomeFileManager::Load(dataPath);
  const auto it = std::find_if(home.Floors.begin(), home.Floors.end(), [&](const FloorData& f) {
    return f.UniqueGuid == currentExistingFloorData->UniqueGuid;
  });
  if (it == home.Floors.end()) return;
  const FloorData removed = *it;
  home.Floors.erase(it);
  HomeFileManager::Save(home, dataPath);
  HomeFileManager::RemoveFloorFile(dataPath, &removed);
}

std::string FloorsManager::InitNewFloorData() {
  // A fresh record: of a floor being rescanned, the number and name in the fields carry over,
  // including edits that were not saved.
  FloorData floor;
  ApplyInputFields(floor);
  currentExistingFloorData = floor;
  HomeFileManager::SaveFloorData(DataPath(), floor);
  return *floor.UniqueGuid;
}

// When the removed floor was current, the change-floor step picks its successor. If it was the
// last one, that step returns early on the empty home and publishes nothing.
void FloorsManager::OnConfirmedFloorRemoveButtonClicked() {
  RemoveFloorData();
  if (currentExistingFloorData && SameGuid(*currentExistingFloorData, CurrentFloor::Id()))
    OnFloorChangeButtonClicked();
  ShowSubPage(Home3DViewManagerUIPage::HomeSetup);
  currentExistingFloorData.reset();
}

void FloorsManager::OnConfirmedFloorSaveAndScanButtonClicked() {
  Publish(HomeEvent::HomeWiped);
  RemoveFloorData();
  const std::string guid = InitNewFloorData();
  // If the floor being rescanned was itself current, this id names the record just removed, and
  // AbandonScan then falls back to the first floor with points.
  floorBeforeScan = CurrentFloor::Id();
  CurrentFloor::Set(guid);
  if (pages != nullptr) pages->SetUIPage(UIPage::HomeScan, guid);
  currentExistingFloorData.reset();
}

bool FloorsManager::CurrentFloorHasPoints() const {
  return currentExistingFloorData && currentExistingFloorData->MeshPointsFile &&
         !currentExistingFloorData->MeshPointsFile->empty();
}

void FloorsManager::NameScanButton() {
  if (floorScanButton != nullptr)
    floorScanButton->text = CurrentFloorHasPoints() ? RescanFloorText : ScanFloorText;
}

void FloorsManager::DestroyRows() {
  if (scrollDevicesContentParent == nullptr) return;
  // Destroying outside a frame is immediate and changes the list of children.
  std::vector<engine::SceneNode*> rows;
  // Rows already marked for destruction are skipped, so they are not destroyed a second time.
  for (const auto& child : scrollDevicesContentParent->children())
    if (!child->pendingDestroy()) rows.push_back(child.get());
  for (engine::SceneNode* row : rows) scene().Destroy(row);
}

void FloorsManager::Publish(HomeEvent event) const {
  if (homeEvents != nullptr) homeEvents->Publish(event);
}

void FloorsManager::ShowSubPage(Home3DViewManagerUIPage page) {
  if (subPages != nullptr) subPages->SetUI(page);
}

void FloorsManager::SetStatus(const std::string& text, bool isError) {
  if (floorDetailsStatus == nullptr) return;
  floorDetailsStatus->text = text;
  // Set along with the text, so a plain message after an error does not keep the danger colour.
  floorDetailsStatus->color = isError ? look::Danger : look::Primary;
}

}  // namespace havrelo

#pragma once
// The floors of the home: which one is current (storage's CurrentFloor), cycling it with
// the change-floor button of the 3D home view, the floors list and floor details pages of the
// settings (add, edit number and name, remove, replace by a new scan), the empty floor record a
// scan starts with, and the recovery when the current floor turns out to have no saved points.
// All floor records live in the home file under the application's data folder.
//
// A change of the current floor, a floor about to be scanned again and a recovery are published
// on `homeEvents` for the screens that show the floor. The scan page is opened through `pages`,
// the 3D view's sub-pages through `subPages`, which the scene description sets; an unset one is
// skipped. Frame thread only.

#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Scene.h"
#include "engine/scene/SingletonBehaviour.h"
#include "storage/FloorData.h"
#include "ui/PageSwitch.h"
#include "ui/ScanFloors.h"
#include "ui/SubPageSwitch.h"

namespace engine {
class Button;
class InputField;
class Label;
class SceneNode;
}  // namespace engine

namespace havrelo {

class HomeEvents;
enum class HomeEvent;
enum class Home3DViewManagerUIPage;

class FloorsManager : public engine::SingletonBehaviour<FloorsManager>, public ScanFloors {
 public:
  static constexpr size_t MaxFloorNameUnits = 30;  // UTF-16 code units

  // Fields set in the scene.
  engine::SceneNode* scrollDevicesContentParent = nullptr;
  engine::Template floorButtonTemplate;  // builds one row holding a FloorButton
  engine::InputField* floorNumberInputField = nullptr;
  engine::InputField* floorNameInputField = nullptr;
  engine::SceneNode* floorRemoveOptionsNode = nullptr;
  engine::Label* changeFloorButtonText = nullptr;
  engine::SceneNode* changeFloorButton = nullptr;
  // Optional page parts: the empty state of the list, the details page's title and its status.
  engine::SceneNode* emptyFloorsListNode = nullptr;
  engine::Label* floorDetailsTitle = nullptr;
  engine::Label* floorDetailsStatus = nullptr;
  // Optional: the mark under the number field, shown with its reason when the number is not one.
  engine::Label* floorNumberError = nullptr;
  static constexpr const char* NotANumberText =
      "Not a floor number: use a whole number such as -1, 0 or 2. The number was not saved.";
  // Optional: the details page's scan button, named for a floor with points or one without.
  engine::Button* floorScanButton = nullptr;
  static constexpr const char* RescanFloorText = "Rescan floor";
  static constexpr const char* ScanFloorText = "Scan this floor";

  const HomeEvents* homeEvents = nullptr;
  PageSwitch* pages = nullptr;
  SubPageSwitch* subPages = nullptr;  // the 3D view's: the floors list and the floor details

  // The floor whose details page is open; none for a new floor.
  std::optional<FloorData> currentExistingFloorData;
  // The floor that was current when a scan took over the current-floor id, for the way back.
  std::string floorBeforeScan;

  // Stores a new floor numbered after the floors there are, with an empty name, and makes it
  // current. Returns its guid.
  std::string CreateNewEmptyFloor() override;
  // The current floor has no saved points: drops its record and files, makes the first scanned
  // floor current and restarts the application flow. Says which floor went.
  void RecoverAfterBadScan();
  // A scan of floor `guid` ended without points (backed out of, or it saw nothing): the record it
  // was to fill goes as after a bad scan, and the floor current before the scan, or else the
  // first scanned one, is current again. Says which floor went when a scanned floor is left.
  // True when one is.
  bool AbandonScan(const std::string& guid) override;
  // The text that says a floor went unscanned: "Upstairs was not scanned and was removed".
  static std::string NotScannedText(const FloorData& floor);
  void UpdateFloorChangeButtonState() override;
  void OnFloorChangeButtonClicked();

  // The floors list being shown.
  void OnNavigatedTo();
  // Rebuilds the rows, ordered by number; an absent or empty list leaves the rows there are.
  void InitFloorsOnTheList(const std::vector<FloorData>* floors);
  void OnDeviceButtonClick(const FloorData& floorData);
  void OnAddNewFloorButtonClicked();
  void OnSaveFloorDetailsButtonClicked();
  void OnConfirmedFloorRemoveButtonClicked();
  void OnConfirmedFloorSaveAndScanButtonClicked();

  // Whether the floor whose details page is open has saved points, which its scan replaces.
  bool CurrentFloorHasPoints() const;

  void SaveCurrentFloorData();
  void RemoveFloorData();
  std::string InitNewFloorData();

  // Floors ordered by number; equal numbers keep their file order.
  static std::vector<FloorData> OrderedByNumber(const std::vector<FloorData>& floors);

 private:
  void ApplyInputFields(FloorData& floor) const;
  // Removes the first floor with that guid and its files; the removed record, if there was one.
  std::optional<FloorData> RemoveFloorRecord(const std::string& guid);
  // Makes `preferred` current when it has points, else the first floor (file order) that has;
  // true when a floor with points is current.
  bool MakeScannedFloorCurrent(const std::string& preferred);
  void SetStatus(const std::string& text, bool isError = false);
  void NameScanButton();
  // Marks the number field when its text is not a floor number; true when it is one.
  bool CheckNumberField();
  void DestroyRows();
  void Publish(HomeEvent event) const;
  void ShowSubPage(Home3DViewManagerUIPage page);
};

}  // namespace havrelo

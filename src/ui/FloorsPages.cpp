/*
 * Creates the controls of the floors list, the floor details page and the change-floor button, and
 * stores pointers to them in a FloorsManager, which fills, shows and hides them from then on. The
 * button callbacks capture that manager and call its click handlers. BuildFloorsPages makes the
 * nodes and ConnectFloors then supplies the page switches; until it has run, the manager skips its
 * page changes. The empty state and the change-floor button depend on the stored floors and start
 * hidden.
 */
#include "ui/FloorsPages.h"

#include "engine/gui/Controls.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "kit/PageKit.h"
#include "kit/RowStack.h"
#include "kit/UiText.h"
#include "ui/FloorButton.h"
#include "ui/FloorsManager.h"
#include "ui/Home3DViewManager.h"
#include "ui/HomeScanManager.h"
#include "ui/UIManager.h"

namespace havrelo {
namespace {

using engine::SceneNode;
using kit::ButtonKind;

// Stacks a caption 24 high and, 28 below the caption's top, the input field, which leaves a gap of
// 4. The name field built at 124 thus has its input at 152.
engine::InputField* Field(SceneNode& parent, const std::string& name, float top,
                          const std::string& caption, const std::string& placeholder) {
  kit::Text(parent, name + "Caption", kit::Top(top, 24), caption, look::Caption,
            look::TextSecondary);
  auto* field = parent.scene().CreateNode(name, &parent)->AddComponent<engine::InputField>();
  field->placeholder = placeholder;
  field->fontSize = look::Body + 3;
  kit::Top(top + 28, look::ButtonHeight).ApplyTo(*field);
  return field;
}

}  // namespace

FloorsManager* BuildFloorsPages(const FloorsPagesParents& parents, FloorsManager* floors) {
  SceneNode& listArea = *parents.floorsList;
  SceneNode& details = *parents.floorDetails;
  engine::Scene& scene = listArea.scene();
  if (floors == nullptr) floors = listArea.AddComponent<FloorsManager>();

  // The floors list: rows over the add button, or the empty state where the rows would be.
  constexpr float kAddArea = look::ButtonHeight + look::Gap;
  SceneNode* rows = scene.CreateNode("FloorRows", &listArea);
  // The list and the empty area below both keep kAddArea free for the add button, so one can take
  // the other's place.
  kit::Fill(0, kAddArea, 0, 0).ApplyTo(*rows->AddComponent<engine::ScrollList>());
  rows->AddComponent<RowStack>()->rowHeight = look::RowHeight;
  floors->scrollDevicesContentParent = rows;
  // Runs for each row that FloorsManager instantiates, under that row's own root. It has to put a
  // FloorButton there, or InitFloorsOnTheList logs an error and skips the row.
  floors->floorButtonTemplate = [](SceneNode& root) {
    auto* holder = root.AddComponent<engine::Panel>();
    holder->color = look::Transparent;
    // The holder is an invisible frame, so taps are left to the list row inside it.
    holder->raycastTarget = false;
    auto* button = root.AddComponent<FloorButton>();
    SceneNode* row = kit::ListRow(root, "FloorRow", 0, Icon::Floor, "", "Floor",
                                  [button] { button->OnButtonClick(); });
    // "Text" and "Secondary" must match the label names that ListRow gives its parts, as both
    // lookups are dereferenced directly.
    button->buttonText = row->FindInChildren("Text")->GetComponent<engine::Label>();
    button->secondaryText = row->FindInChildren("Secondary")->GetComponent<engine::Label>();
  };
  SceneNode* emptyArea = kit::Group(listArea, "FloorsEmptyArea", kit::Fill(0, kAddArea, 0, 0));
  kit::EmptyState(*emptyArea, "FloorsEmpty", Icon::Floor,
                  "No floors yet. Add a floor, then scan it.", "", {});
  floors->emptyFloorsListNode = emptyArea;
  // FloorsManager::OnNavigatedTo shows it when the home has no floors.
  emptyArea->SetActive(false);
  kit::Button(listArea, "AddFloorButton", kit::Bottom(0, look::ButtonHeight, 0), "Add a floor",
              ButtonKind::Primary, [floors] { floors->OnAddNewFloorButtonClicked(); });

  // The floor details.
  floors->floorDetailsTitle = parents.floorDetailsTitle;
  if (parents.floorDetailsBack != nullptr) {
    // Listeners already on the arrow are dropped first, or one tap would run its former action as
    // well.
    parents.floorDetailsBack->onClick.RemoveAllListeners();
    parents.floorDetailsBack->onClick.AddListener([floors] {
      // Read at the tap rather than captured, because ConnectFloors sets subPages after this
      // function has returned.
      if (floors->subPages != nullptr) floors->subPages->SetUI(Home3DViewManagerUIPage::HomeSetup);
    });
  }
  floors->floorNumberInputField = Field(details, "FloorNumberField", 0, "Number", "0");
  // The mark of a number that is not one, under its field.
  engine::Label* numberError = kit::Text(details, "FloorNumberError", kit::Top(86, 36), "",
                                         look::Caption, look::Danger);
  numberError->centerVertically = false;
  numberError->node().SetActive(false);
  floors->floorNumberError = numberError;
  engine::InputField* name =
      Field(details, "FloorNameField", 124, "Name, up to 30 characters", "For example Ground or Attic");
  // ApplyInputFields cuts to the same constant when saving. The 30 in the caption above is plain
  // text and has to be changed along with it.
  name->characterLimit = static_cast<int>(FloorsManager::MaxFloorNameUnits);
  floors->floorNameInputField = name;
  // The limit, shown as it fills.
  engine::Label* count = kit::Text(details, "FloorNameCount", kit::Top(124, 24), "",
                                   look::Caption, look::TextSecondary, engine::TextAlign::Right);
  auto* live = count->node().AddComponent<kit::LiveText>();
  live->label = count;
  // Counts in the same UTF-16 units as the limit: "Attic" gives "5 / 30", and a character outside
  // the basic plane, such as many emoji, counts as two.
  live->source = [name] {
    return std::to_string(uitext::Utf16Units(name->text)) + " / " +
           std::to_string(FloorsManager::MaxFloorNameUnits);
  };
  floors->floorDetailsStatus =
      kit::Text(details, "FloorDetailsStatus", kit::Top(216, 28), "", look::Caption, look::Primary);
  kit::Button(details, "SaveFloorButton", kit::Top(248, look::ButtonHeight), "Save",
              ButtonKind::Primary, [floors] { floors->OnSaveFloorDetailsButtonClicked(); });

  // Room for two buttons with 12 between them, scan at the top and remove at the bottom.
  // FloorsManager hides the group while the details describe a floor that is not stored yet.
  SceneNode* removeOptions =
      kit::Group(details, "FloorRemoveOptions", kit::Bottom(24, 2 * look::ButtonHeight + 12, 0));
  // The questions cover the whole page the details belong to.
  SceneNode& dialogParent = details.parent() != nullptr ? *details.parent() : details;
  // The confirmations are locals, so the buttons below capture them by value; `details` can be
  // captured by reference because the node belongs to the scene and not to this call.
  const kit::Confirmation askRescan = kit::Confirm(
      dialogParent, details, "RescanDialog",
      "Scan this floor again? Its points and the devices placed on it are replaced by the new "
      "scan.",
      "Scan again", [floors] { floors->OnConfirmedFloorSaveAndScanButtonClicked(); });
  const kit::Confirmation askRemove =
      kit::Confirm(dialogParent, details, "RemoveDialog",
              "Remove this floor? Its points and the devices placed on it are deleted.", "Remove",
              [floors] { floors->OnConfirmedFloorRemoveButtonClicked(); });
  // A floor with points asks before its scan replaces them; one never scanned has none to lose.
  floors->floorScanButton = kit::Button(
      *removeOptions, "RescanFloorButton", kit::Top(0, look::ButtonHeight),
      FloorsManager::RescanFloorText, ButtonKind::Secondary, [askRescan, &details, floors] {
        // Decided at the tap, since the floor on the page changes from one visit to the next.
        if (!floors->CurrentFloorHasPoints()) {
          floors->OnConfirmedFloorSaveAndScanButtonClicked();
          return;
        }
        // The controls are hidden before the question goes up, so the two are not on screen
        // together.
        details.SetActive(false);
        askRescan.Ask();
      });
  kit::Button(*removeOptions, "RemoveFloorButton", kit::Bottom(0, look::ButtonHeight),
              "Remove floor", ButtonKind::Destructive, [askRemove, &details] {
                details.SetActive(false);
                askRemove.Ask();
              });
  floors->floorRemoveOptionsNode = removeOptions;

  // The change-floor button of the 3D view.
  engine::Button* change =
      kit::Button(*parents.overlay, "ChangeFloorButton",
                  kit::Box({0, 1}, {look::Margin + 100, -look::Margin - 28}, {200, 56}), "",
                  ButtonKind::Secondary, [floors] { floors->OnFloorChangeButtonClicked(); });
  change->color = look::Surface;
  kit::IconImage(change->node(), "Icon", Icon::Floor, kit::Box({0, 0.5f}, {30, 0}, {28, 28}),
                 look::Primary);
  engine::Label* changeText =
      kit::Text(change->node(), "ChangeFloorText", kit::Fill(56, 0, 12, 0), "", look::Body);
  // Keeps a long floor label on one line of the 200 wide button.
  changeText->wrap = false;
  floors->changeFloorButton = &change->node();
  floors->changeFloorButtonText = changeText;
  // UpdateFloorChangeButtonState shows it once the home has at least two floors.
  change->node().SetActive(false);
  return floors;
}

// Stores plain pointers in both directions, so these objects must stay alive as long as the others
// may use them. Setting view.floors is what lets SetUI refresh the floors list when the home setup
// page opens.
void ConnectFloors(FloorsManager& floors, UIManager& ui, Home3DViewManager& view,
                   HomeScanManager& scan) {
  floors.pages = &ui;
  floors.subPages = &view;
  view.floors = &floors;
  scan.floors = &floors;
}

}  // namespace havrelo

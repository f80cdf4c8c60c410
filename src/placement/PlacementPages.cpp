/*
 * Builds the screens for placing and removing devices in code and ties them to
 * PlaceDevicesManager. Each page builder creates its nodes, stores the ones the manager needs in
 * the manager's fields and gives the buttons callbacks into its handlers; which step's page is
 * showing is then decided by the manager's SetUI. BuildPlacement keeps the node with the managers
 * inactive until every field is wired, since their set-up reads those fields. ConnectViewCamera
 * hands over the camera in a separate call.
 */
#include "placement/PlacementPages.h"

#include <string>
#include <utility>

#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "kit/Icons.h"
#include "kit/Look.h"
#include "kit/PageKit.h"
#include "placement/DeviceButton.h"
#include "placement/DevicesManager.h"
#include "placement/PlaceDevicesManager.h"
#include "placement/WidgetLabels.h"
#include "placement/WidgetTemplates.h"

namespace havrelo {

using engine::Button;
using engine::Color;
using engine::Label;
using engine::Panel;
using engine::SceneNode;
using engine::UIElement;
using engine::Vector2;

namespace {

constexpr float kRowGap = 8.0f;
constexpr float kButtonText = 19.0f;

// Makes a child node with one component and returns that component. The scene keeps the node, so
// callers need not free anything.
template <class T>
T* Element(SceneNode* parent, const std::string& name) {
  return parent->scene().CreateNode(name, parent)->AddComponent<T>();
}

// Anchored to the bottom of its parent, stretched across with the page margins.
void BottomBand(UIElement* e, float bottom, float height, float side = look::Margin) {
  // Offsets count upwards from the parent's lower edge: a bottom of 40 and a height of 48 fill the
  // strip from 40 to 88.
  e->anchorMin = {0, 0};
  e->anchorMax = {1, 0};
  e->offsetMin = {side, bottom};
  e->offsetMax = {-side, bottom + height};
}

// The counterpart measured from the top edge. Offsets there are negative going down, so a top of
// 24 and a height of 64 give -88 for the lower edge and -24 for the upper one.
void TopBand(UIElement* e, float top, float height, float side = look::Margin) {
  e->anchorMin = {0, 1};
  e->anchorMax = {1, 1};
  e->offsetMin = {side, -top - height};
  e->offsetMax = {-side, -top};
}

Label* Text(SceneNode* parent, const std::string& name, const std::string& text, float size,
            Color color = look::Text, engine::TextAlign align = engine::TextAlign::Left) {
  auto* l = Element<Label>(parent, name);
  l->text = text;
  l->fontSize = size;
  l->color = color;
  l->align = align;
  return l;
}

// Makes a button without a position; the caller has to anchor it, mostly with BottomBand.
Button* MakeButton(SceneNode* parent, const std::string& name, const std::string& text,
                   Color color, std::function<void()> onClick) {
  auto* b = Element<Button>(parent, name);
  b->text = text;
  b->fontSize = kButtonText;
  b->color = color;
  b->cornerRadius = 12.0f;
  // The text colour follows the fill, and only the red parts are compared. A fill whose red equals
  // that of Primary gets the text colour for Primary, and others get the normal one.
  b->textColor = color.r == look::Primary.r ? look::TextOnPrimary : look::Text;
  b->onClick.AddListener(std::move(onClick));
  return b;
}

// A bottom sheet over the 3D view, `height` tall.
Panel* Sheet(SceneNode* page, const std::string& name, float height) {
  auto* p = Element<Panel>(page, name);
  p->color = look::Surface;
  // The same 24 as the drop in offsetMin below. The two belong together: a larger radius with the
  // old drop would bring the lower corners into view.
  p->cornerRadius = 24.0f;
  p->anchorMin = {0, 0};
  p->anchorMax = {1, 0};
  p->offsetMin = {0, -24.0f};  // the lower corners stay below the screen edge
  p->offsetMax = {0, height};
  return p;
}

// Stacks the rows under it from the top, one row height apart, and sizes the list to them.
class RowStack : public engine::Component {
 public:
  // The scroll list to be sized. It may stay null, and then the rows are only stacked.
  engine::ScrollList* list = nullptr;
  // Lays the rows out anew each frame, so adding or destroying a row needs no call from the
  // manager.
  void Update() override {
    float y = 0.0f;
    for (const auto& child : node().children()) {
      // Old rows marked for destruction take up no space, so the rows of a reloaded list start at
      // the top at once.
      if (child->pendingDestroy() || !child->activeSelf()) continue;
      if (auto* e = child->GetComponent<UIElement>()) {
        e->anchorMin = {0, 1};
        e->anchorMax = {1, 1};
        e->offsetMin = {0, -y - look::RowHeight};
        e->offsetMax = {0, -y};
      }
      // Three rows start at 0, one row height plus 8, and two row heights plus 16. The content
      // height ends with one more gap under the last row.
      y += look::RowHeight + kRowGap;
    }
    if (list != nullptr) list->contentHeight = y;
  }
};

// Serves as the manager's row template and so runs for device rows and brand separators alike. It
// fills in the DeviceButton's fields; the device or the heading is set by the manager afterwards.
void BuildDeviceRow(SceneNode& row) {
  auto* background = row.AddComponent<Panel>();
  background->color = look::SurfaceRaised;
  background->cornerRadius = 12.0f;
  auto* db = row.AddComponent<DeviceButton>();
  db->background = background;
  // A fully transparent button over the whole row, so that a tap anywhere on it counts. The
  // callback's DeviceButton sits on the same row.
  auto* hit = Element<Button>(&row, "Hit");
  hit->color = {0, 0, 0, 0};
  hit->SetStretch(0, 0, 0, 0);
  hit->onClick.AddListener([db] { db->OnButtonClick(); });
  db->button = hit;
  Label* name = Text(&row, "Name", "", look::Body);
  // The 120 on the right keeps a long name clear of the "Placed" mark, which begins 104 from the
  // right edge and so leaves a gap of 16.
  name->SetStretch(16, 0, 120, 0);
  name->wrap = false;
  db->buttonText = name;
  auto* mark = Element<Panel>(&row, "PlacedMark");
  mark->color = look::Hex(0x2BB3A0, 0.22f);
  mark->cornerRadius = 12.0f;
  mark->anchorMin = mark->anchorMax = {1, 0.5f};
  mark->offsetMin = {-104, -16};
  mark->offsetMax = {-12, 16};
  Text(&mark->node(), "PlacedText", "Placed", look::Caption, look::Primary, engine::TextAlign::Center)
      ->SetStretch(0, 0, 0, 0);
  // The whole mark, its text included, is handed over as one node, so it can be shown or hidden as
  // a unit.
  db->devicePlacedCheckbox = &mark->node();
}

SceneNode* BuildListPage(SceneNode* root, PlaceDevicesManager* pm, const PlacementPageHooks& hooks) {
  SceneNode* page = root->scene().CreateNode("SelectDeviceToPlacePage", root);
  auto* bar = Element<Panel>(page, "PlaceTopBar");
  bar->color = look::Surface;
  TopBand(bar, 0, 88, 0);
  // Without a back handler there is no button, but the title keeps its place 80 in from the left.
  if (hooks.onBack) {
    kit::IconButton(bar->node(), "PlaceBackButton",
                    kit::Box({0, 0.5f}, {40, 0}, {look::Target, look::Target}), Icon::Back,
                    hooks.onBack, look::Transparent);
  }
  Text(&bar->node(), "PlaceTitle", "Place a device", look::Title)->SetStretch(80, 0, look::Margin, 0);

  Panel* sheet = Sheet(page, "DeviceListSheet", 520);
  Label* hint = Text(&sheet->node(), "DeviceListHint",
                     "Tap a device, then aim it at its spot in the 3D view.", look::Body,
                     look::TextSecondary);
  TopBand(hint, 16, 48);
  auto* list = Element<engine::ScrollList>(&sheet->node(), "DeviceList");
  // The lower inset is the 24 of the sheet that lie below the screen edge plus a margin of 16. The
  // upper one is the hint's band (16 + 48) plus a gap of 8, together 72.
  list->SetStretch(look::Margin, 24 + 16, look::Margin, 16 + 48 + 8);
  auto* stack = list->node().AddComponent<RowStack>();
  stack->list = list;
  // The rows must become direct children of the node that carries the RowStack, because it stacks
  // only its own children.
  pm->scrollDevicesContentParent = &list->node();
  pm->deviceButtonTemplate = BuildDeviceRow;

  auto* dialog = Element<engine::Dialog>(page, "NoDevicesDialog");
  dialog->color = look::SurfaceRaised;
  dialog->SetAnchoredBox({0.5f, 0.5f}, {0, 0}, {460, 300});
  TopBand(Text(&dialog->node(), "NoDevicesTitle", "No devices found", look::Heading), 24, 36);
  TopBand(Text(&dialog->node(), "NoDevicesText",
               "Connect a SmartThings account or a Hue bridge, or turn on demo mode, then come "
               "back to place your devices.",
               look::Body, look::TextSecondary),
          72, 110);
  SceneNode* dn = &dialog->node();
  // OK only hides the dialog. The manager hides it again at each reload and shows it when no
  // device was found.
  BottomBand(MakeButton(dn, "NoDevicesOkButton", "OK", look::Primary,
                        [dn] { dn->SetActive(false); }),
             24, look::ButtonHeight);
  pm->dialogToShowWhenWeDontHaveDevices = dn;
  pm->selectDeviceToPlacePage = page;
  return page;
}

SceneNode* BuildStylePage(SceneNode* root, PlaceDevicesManager* pm) {
  SceneNode* page = root->scene().CreateNode("ChoosingDeviceStylePage", root);
  Panel* sheet = Sheet(page, "StyleSheet", 236);
  SceneNode* s = &sheet->node();
  // The text is a pattern: the manager copies it at its start and puts the device's name in place
  // of {0}. Without the mark the name would not appear.
  Label* name = Text(s, "DeviceNameToPlace", "Place {0}", look::Heading);
  TopBand(name, 20, 32);
  pm->deviceNameToPlace = name;
  TopBand(Text(s, "StyleHint", "Choose how it looks", look::Body, look::TextSecondary), 54, 26);
  // Previous, "Use this look" and next share one row, from 92 to 152 below the sheet's top.
  kit::IconButton(*s, "StylePrevButton",
                  kit::Place{{0, 1}, {0, 1}, {look::Margin, -152}, {look::Margin + 72, -92}},
                  Icon::ArrowLeft, [pm] { pm->OnDeviceStylePrevClick(); });
  kit::IconButton(*s, "StyleNextButton",
                  kit::Place{{1, 1}, {1, 1}, {-look::Margin - 72, -152}, {-look::Margin, -92}},
                  Icon::ArrowRight, [pm] { pm->OnDeviceStyleNextClick(); });
  Button* use = MakeButton(s, "StyleChooseButton", "Use this look", look::Primary,
                           [pm] { pm->OnDeviceStyleChooseClicked(); });
  use->anchorMin = use->anchorMax = {0.5f, 1};
  use->offsetMin = {-128, -152};
  use->offsetMax = {128, -92};
  Button* cancel = MakeButton(s, "StyleCancelButton", "Cancel", look::SurfaceRaised,
                              [pm] { pm->OnDeviceStyleChooseCancelClicked(); });
  // The sheet is 236 + 24 = 260 tall in all. Cancel reaches 40 + 48 = 88 from its lower edge,
  // which is 172 from the top and leaves 20 under the row of buttons.
  BottomBand(cancel, 24 + 16, 48);
  pm->choosingDeviceStylePage = page;
  return page;
}

// Two thin bars crossing at the page's centre. They show the user the line of sight along which
// the manager places the widget while aiming.
void Crosshair(SceneNode* page) {
  for (int i = 0; i < 2; ++i) {
    auto* bar = Element<engine::Image>(page, i == 0 ? "CrosshairH" : "CrosshairV");
    bar->color = look::Primary;
    bar->SetAnchoredBox({0.5f, 0.5f}, {0, 0}, i == 0 ? Vector2{44, 4} : Vector2{4, 44});
  }
}

SceneNode* BuildPlacingPage(SceneNode* root, PlaceDevicesManager* pm) {
  SceneNode* page = root->scene().CreateNode("PlacingPage", root);
  auto* card = Element<Panel>(page, "PlacingHintCard");
  card->color = look::Surface;
  card->cornerRadius = 12.0f;
  TopBand(card, 24, 64);
  Text(&card->node(), "PlacingHint",
       "Move the view until the cross is on the device's spot.", look::Body,
       look::Text, engine::TextAlign::Center)
      ->SetStretch(16, 0, 16, 0);
  Crosshair(page);
  Panel* sheet = Sheet(page, "PlacingSheet", 168);
  SceneNode* s = &sheet->node();
  // Stacked from the bottom: 24 below the screen edge, 16 margin, 48 for the back button and a gap
  // of 12 put this button at 100.
  BottomBand(MakeButton(s, "PlaceHereButton", "Place here", look::Primary,
                        [pm] { pm->OnPlaceDeviceBeforeAdjustmentClicked(); }),
             24 + 16 + 48 + 12, look::ButtonHeight);
  BottomBand(MakeButton(s, "PlacingBackButton", "Back to looks", look::SurfaceRaised,
                        [pm] { pm->OnPlaceDeviceCancelClicked(); }),
             24 + 16, 48);
  pm->placingPage = page;
  return page;
}

SceneNode* BuildAdjustPage(SceneNode* root, PlaceDevicesManager* pm) {
  SceneNode* page = root->scene().CreateNode("PostPlacementAdjustmentPage", root);
  Panel* sheet = Sheet(page, "AdjustSheet", 348);
  SceneNode* s = &sheet->node();
  TopBand(Text(s, "AdjustTitle", "Nudge it into place", look::Heading), 20, 32);
  // One button of the grid with the manager's method it calls. The handlers share one signature,
  // which lets a single loop wire them all.
  struct Nudge {
    const char* name;
    const char* text;
    void (PlaceDevicesManager::*handler)();
  };
  // Opposite moves stand in the same column, such as Left over Right and Up over Down. The
  // position in the table is the position on the screen.
  const Nudge grid[2][4] = {
      {{"NudgeLeftButton", "Left", &PlaceDevicesManager::OnDevicePlacementLeftClicked},
       {"NudgeForwardButton", "Away", &PlaceDevicesManager::OnDevicePlacementForwardClicked},
       {"NudgeUpButton", "Up", &PlaceDevicesManager::OnDevicePlacementUpClicked},
       {"TurnLeftButton", "Turn L", &PlaceDevicesManager::OnDevicePlacementRotateLeftClicked}},
      {{"NudgeRightButton", "Right", &PlaceDevicesManager::OnDevicePlacementRightClicked},
       {"NudgeBackwardButton", "Closer", &PlaceDevicesManager::OnDevicePlacementBackwardClicked},
       {"NudgeDownButton", "Down", &PlaceDevicesManager::OnDevicePlacementDownClicked},
       {"TurnRightButton", "Turn R", &PlaceDevicesManager::OnDevicePlacementRotateRightClicked}}};
  // Four cells share a width of 540 less the two margins and three gaps of 12. Were the margin 24,
  // each cell would be (540 - 48 - 36) / 4 = 114 wide.
  const float cellW = (540.0f - 2 * look::Margin - 3 * 12.0f) / 4.0f;
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 4; ++col) {
      const Nudge& n = grid[row][col];
      // Copied so that the callback holds the method pointer itself. The table is local and is
      // gone when the button is tapped.
      auto handler = n.handler;
      Button* b = MakeButton(s, n.name, n.text, look::SurfaceRaised,
                             [pm, handler] { (pm->*handler)(); });
      b->anchorMin = b->anchorMax = {0, 1};
      const float x = look::Margin + static_cast<float>(col) * (cellW + 12.0f);
      // The rows start at 64 and 132 below the sheet's top, and the second ends at 188.
      const float top = 64.0f + static_cast<float>(row) * (56.0f + 12.0f);
      b->offsetMin = {x, -top - 56.0f};
      b->offsetMax = {x + cellW, -top};
    }
  BottomBand(MakeButton(s, "PlaceDeviceButton", "Confirm place", look::Primary,
                        [pm] { pm->OnPlaceDeviceClicked(); }),
             24 + 16 + 48 + 12, look::ButtonHeight);
  BottomBand(MakeButton(s, "AdjustBackButton", "Aim again", look::SurfaceRaised,
                        [pm] { pm->OnDeviceAdjustmentCancelClicked(); }),
             24 + 16, 48);
  pm->postPlacementAdjustmentPage = page;
  return page;
}

// Placed directly under the canvas and not under the place-device page, so the two can be shown
// independently. The widgets are tapped in the scene; this page has only the hint, the Done button
// and the dialog.
SceneNode* BuildRemovePage(SceneNode* canvas, PlaceDevicesManager* pm,
                           const PlacementPageHooks& hooks) {
  SceneNode* page = canvas->scene().CreateNode("RemoveDevicePage", canvas);
  auto* card = Element<Panel>(page, "RemoveHintCard");
  card->color = look::Surface;
  card->cornerRadius = 12.0f;
  TopBand(card, 24, 64);
  Text(&card->node(), "RemoveHint", "Tap a device to remove it from this floor.", look::Body,
       look::Text, engine::TextAlign::Center)
      ->SetStretch(16, 0, 16, 0);
  // The callback needs a copy of its own, because the hooks it comes from end with BuildPlacement.
  auto done = hooks.onRemovalDone;
  BottomBand(MakeButton(page, "RemoveDoneButton", "Done", look::Primary,
                        [pm, done] {
                          // Removal mode is switched off before the screens are told, so the
                          // widgets are back to normal when the next page appears.
                          pm->DisableRemovalMode();
                          if (done) done();
                        }),
             32, look::ButtonHeight);

  auto* dialog = Element<engine::Dialog>(page, "RemoveDeviceDialog");
  dialog->color = look::SurfaceRaised;
  dialog->SetAnchoredBox({0.5f, 0.5f}, {0, 0}, {460, 260});
  SceneNode* dn = &dialog->node();
  // Also a pattern with {0}, copied by the manager at its start and filled in with the device to
  // be removed.
  Label* name = Text(dn, "DeviceNameToRemove", "Remove {0} from this floor?", look::Heading);
  TopBand(name, 24, 96);
  pm->deviceNameToRemove = name;
  Button* remove = MakeButton(dn, "ConfirmRemoveButton", "Remove", look::Danger, [pm, dn] {
    // The manager knows which widget is meant from the tap that opened the dialog, so nothing is
    // passed here. The dialog is hidden whether or not the widget was still there.
    pm->OnConfirmedRemoveDevicePlacementClicked();
    dn->SetActive(false);
  });
  // The two buttons each take one half of the dialog and stop 8 short of its middle, which leaves
  // 16 between them.
  remove->anchorMin = {0.5f, 0};
  remove->anchorMax = {1, 0};
  remove->offsetMin = {8, 24};
  remove->offsetMax = {-look::Margin, 24 + look::ButtonHeight};
  // Keep only hides the dialog. The manager still remembers the widget until the next one tapped
  // takes its place.
  Button* cancel =
      MakeButton(dn, "CancelRemoveButton", "Keep", look::Background, [dn] { dn->SetActive(false); });
  cancel->anchorMin = {0, 0};
  cancel->anchorMax = {0.5f, 0};
  cancel->offsetMin = {look::Margin, 24};
  cancel->offsetMax = {-8, 24 + look::ButtonHeight};
  pm->removeDevicePlacementDialog = dn;
  return page;
}

}  // namespace

// Builds everything once and returns pointers to the parts the screens need. The hooks are taken
// by value, so their callbacks can be moved or copied out.
PlacementComponents BuildPlacement(engine::Scene& scene, SceneNode* canvasNode,
                                   PlacementPageHooks hooks) {
  PlacementComponents out;
  SceneNode* managers = scene.CreateNode("PlacementManagers");
  // Wired before they are enabled: their set-up reads the fields.
  managers->SetActive(false);
  out.devicesManager = managers->AddComponent<DevicesManager>();
  PlaceDevicesManager* pm = managers->AddComponent<PlaceDevicesManager>();
  out.placeDevicesManager = pm;
  pm->devicesManager = out.devicesManager;
  // Only this hook is moved out. The page builders below still read onBack and onRemovalDone from
  // the same object.
  pm->navigateToPlaceDevicePage = std::move(hooks.navigateToPlaceDevicePage);
  pm->switchDeviceTemplate = WidgetTemplates::SwitchTemplate();
  pm->dimmerDeviceTemplate = WidgetTemplates::DimmerTemplate();
  pm->devicePlacementBackgroundPlaneTemplate = WidgetTemplates::StyleBackdropTemplate();
  out.devicesParentNode = scene.CreateNode("Devices");
  pm->devicesParentNode = out.devicesParentNode;

  // The widgets' plates on a canvas of their own, drawn over the view and under the pages.
  SceneNode* labelsNode = scene.CreateNode("WidgetLabels");
  auto* labelsCanvas = labelsNode->AddComponent<engine::Canvas>();
  labelsCanvas->sortOrder = -1;
  labelsCanvas->cacheDrawing = true;  // still plates are shown from an image of the view
  // Takes over the main canvas's scaling, so that sizes on the plates match those on the pages. If
  // the node has no canvas, the defaults stay.
  if (const auto* main = canvasNode->GetComponent<engine::Canvas>()) {
    labelsCanvas->fitReference = main->fitReference;
    labelsCanvas->referenceResolution = main->referenceResolution;
  }
  out.widgetLabels = labelsNode->AddComponent<WidgetLabels>();
  out.widgetLabels->root = scene.CreateNode("Plates", labelsNode);

  // The four step pages share this parent. Hiding it hides the whole workflow while the manager
  // keeps its current step.
  SceneNode* place = scene.CreateNode("PlaceDevicePage", canvasNode);
  BuildListPage(place, pm, hooks);
  BuildStylePage(place, pm);
  BuildPlacingPage(place, pm);
  BuildAdjustPage(place, pm);
  out.placeDevicePage = place;
  out.removeDevicePage = BuildRemovePage(canvasNode, pm, hooks);
  // Both pages start hidden; the screens show them by way of the returned nodes.
  place->SetActive(false);
  out.removeDevicePage->SetActive(false);
  // Has to stay last. The manager's start copies the label patterns and hides the dialogs, so the
  // page builders must have set those fields already.
  managers->SetActive(true);
  return out;
}

// Passes one camera to the three parts that use it and skips parts that are null. The manager
// copies the pointer into each widget as it makes it, so this call should come before widgets are
// made; it does not reach existing ones.
void ConnectViewCamera(const PlacementComponents& parts, const ViewCamera* view) {
  if (parts.devicesManager != nullptr) parts.devicesManager->viewCamera = view;
  if (parts.placeDevicesManager != nullptr) parts.placeDevicesManager->viewCamera = view;
  if (parts.widgetLabels != nullptr) parts.widgetLabels->viewCamera = view;
}

}  // namespace havrelo

/*
 * Builds the ceiling trim page with its cut plane and ties its manager to the page switch.
 * BuildTrimPage creates the nodes, hands the manager its texts and plane, and routes the button
 * clicks to it; ConnectTrim then sets the pointers between manager and switch.
 */
#include "ui/TrimPage.h"

#include "engine/gui/Controls.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "kit/PageKit.h"
#include "ui/CutPlaneVisual.h"
#include "ui/MeshEditorManager.h"
#include "ui/UIManager.h"

namespace havrelo {

using engine::SceneNode;
using kit::ButtonKind;

TrimPage BuildTrimPage(SceneNode& parent, SceneNode& world) {
  TrimPage trim;
  SceneNode* page = kit::Page(parent, "TrimMeshCeilingPage", /*opaque=*/false);
  auto* m = page->AddComponent<MeshEditorManager>();
  trim.manager = m;
  trim.trimMeshCeilingPage = page;
  kit::TopBar(
      *page, "Trim the ceiling",
[] { UIManager::Back(); }, "TrimBackButton", look::Surface);

  constexpr float kSheet = 250.0f;
  engine::Panel* sheet = kit::BottomSheet(*page, "TrimSheet", kSheet);
  SceneNode& s = sheet->node();
  // The sheet runs a corner radius below the screen; its content sits above that.
  const float base = look::SheetRadius;
  m->cutHeightText = kit::Text(s, "CutHeightText", kit::Top(20, 32), "", look::Heading);
  m->hiddenCountText =
      kit::Text(s, "HiddenCountText", kit::Top(56, 24), "", look::Caption, look::TextSecondary);
  kit::Text(s, "TrimHint", kit::Top(86, 48),
            "Lower the cut until the ceiling is gone: points above the line are hidden.",
            look::Body, look::TextSecondary);
  const float row = base + 24;
  // The click handlers hold the manager as a bare pointer; it is a component of the page these
  // buttons sit under.
  kit::IconButton(s, "PlaneDownButton",
                  {{0, 0}, {0, 0}, {24, row}, {24 + 72, row + look::ButtonHeight}}, Icon::ArrowDown,
                  [m] { m->OnPlaneMoveDownButtonClicked(); });
  kit::IconButton(s, "PlaneUpButton",
                  {{0, 0}, {0, 0}, {24 + 72 + 12, row}, {24 + 144 + 12, row + look::ButtonHeight}},
                  Icon::ArrowUp, [m] { m->OnPlaneMoveUpButtonClicked(); });
  // Across the row, down takes 24 to 96, up 108 to 180, and Done runs from 192 to 24 short of the
  // right edge, so only Done stretches with the sheet.
  kit::Button(s, "PlaneDoneButton",
              {{0, 0}, {1, 0}, {24 + 144 + 24, row}, {-24, row + look::ButtonHeight}}, "Done",
              ButtonKind::Primary, [m] { m->OnPlaneMoveDoneClicked(); });

  SceneNode* plane = world.scene().CreateNode("CutPlane", &world);
  m->cutPlane = plane->AddComponent<CutPlaneVisual>();
  // The plane hangs under `world`, not under the page, so hiding the page does not hide it and it
  // is switched off by itself.
  plane->SetActive(false);
  page->SetActive(false);
  return trim;
}

void ConnectTrim(MeshEditorManager& manager, UIManager& ui) {
  ui.trim = &manager;
  manager.pages = &ui;
}

}  // namespace havrelo

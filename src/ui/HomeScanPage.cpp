/*
 * Lays out the scan page over the live camera picture and binds its buttons to the scan screen.
 * The introduction sheet and the scanning group are siblings under one page, so the back button, a
 * child of the page itself, belongs to both. The builder hides neither of them; it only passes
 * their nodes to the screen, whose sub-page state decides between them. The button handlers keep a
 * reference to the screen, which must therefore outlive the page.
 */
#include "ui/HomeScanPage.h"

#include "engine/gui/Controls.h"
#include "engine/scene/SceneNode.h"
#include "scanning/PointsManager.h"
#include "ui/HomeScanManager.h"
#include "kit/PageKit.h"
#include "ui/UIManager.h"
#include "kit/UiText.h"

namespace havrelo {

using engine::SceneNode;
using kit::ButtonKind;

SceneNode* BuildHomeScanPage(SceneNode& safeArea, HomeScanManager& scan) {
  // Transparent: the live camera view shows through.
  SceneNode* page = kit::Page(safeArea, "HomeScanPage", false);
  // The way back, before and while scanning; it leads where the back key does.
  kit::IconButton(
      *page, "ScanBackButton", kit::Box({0, 1}, {look::Margin + 28, -44}, {56, 56}), Icon::Back,
      [] { UIManager::Back(); }, look::Surface);

  engine::Panel* intro = kit::BottomSheet(*page, "ScanIntroPage", 300);
  {
    SceneNode& s = intro->node();
    kit::IconImage(s, "Icon", Icon::Scan, kit::Box({0, 1}, {48, -48}, {36, 36}), look::Primary);
    // The zero margin gives the heading the full width, then its left edge moves to 84, clear of
    // the icon, which ends at 48 + 18 = 66.
    kit::Text(s, "Heading", kit::Top(28, 40, 0), "Scan this floor", look::Title)->offsetMin.x = 84;
    engine::Label* body = kit::Text(
        s, "Text", kit::Top(84, 96),
        "Hold the phone upright and walk slowly through every room of this floor. Point it at the "
        "walls, the floor and the ceiling as you go.",
        look::Body, look::TextSecondary);
    // Starts the text at the top of its 96-unit box, so a shorter wrap leaves no gap under the
    // heading.
    body->centerVertically = false;
    kit::Button(s, "StartScanningButton", kit::Bottom(56, look::ButtonHeight), "Start scanning",
                ButtonKind::Primary, [&scan] { scan.OnStartScanningClicked(); });
  }

  SceneNode* scanning = kit::Group(*page, "ScanningPage", kit::Fill());
  {
    engine::Panel* status = kit::Card(*scanning, "ScanStatus", kit::Top(16, 64), look::Surface);
    status->offsetMin.x = look::Margin + 56 + 12;  // beside the back button
    kit::IconImage(status->node(), "Icon", Icon::Scan, kit::Box({0, 0.5f}, {32, 0}, {28, 28}),
                   look::Primary);
    engine::Label* text = kit::Text(status->node(), "ScanStatusText", kit::Fill(60, 26, 16, 6),
                                    "Scanning: walk through every room", look::Body);
    // The upper line has room for one row of text only, with the point count directly below it.
    text->wrap = false;
    engine::Label* count = kit::Text(status->node(), "ScanPointsText", kit::Fill(60, 6, 16, 34), "",
                                     look::Caption, look::TextSecondary);
    auto* live = status->node().AddComponent<kit::LiveText>();
    live->label = count;
    // A function rather than a fixed string, so each call reads the count the points manager has
    // at that moment.
    live->source = [] {
      return uitext::GroupedCount(static_cast<size_t>(PointsManager::Instance().Count())) +
             " points so far";
    };
    kit::Button(*scanning, "DoneScanningButton", kit::Bottom(32, look::ButtonHeight), "Done",
                ButtonKind::Primary, [&scan] { scan.OnDoneHomeScanningClicked(); });
  }

  scan.introUIPage = &intro->node();
  scan.complete3DHomeScanUIPage = scanning;
  return page;
}

void BuildWalkKeysLegend(SceneNode& scanPage) {
  engine::Panel* card =
      kit::Card(scanPage, "WalkKeysLegend", kit::Top(96, 40), look::SurfaceOpaque);
  card->offsetMin.x = look::Margin + 56 + 12;  // under the status, beside the back button
  // The card takes no touches itself, so a look drag that begins on the legend can reach what lies
  // behind it.
  card->raycastTarget = false;
  kit::Text(card->node(), "WalkKeysText", kit::Fill(16, 0, 16, 0),
            "Walk: W A S D or arrow keys    Look: drag", look::Caption, look::TextSecondary);
}

}  // namespace havrelo

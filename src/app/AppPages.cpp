/*
 * Lays out the welcome page, the two get-started pages and the toast as nodes under a given
 * parent, and hands back the page nodes for the page switch. Buttons are tied to the page they
 * lead to, or call the page switch when pressed, so no screen has to exist while the layout is
 * built. The pages are returned still switched on; the caller hides them.
 */
#include "app/AppPages.h"

#include "engine/gui/Controls.h"
#include "engine/scene/SceneNode.h"
#include "kit/PageKit.h"
#include "kit/Toast.h"
#include "ui/ShellLabels.h"
#include "ui/UIManager.h"

namespace havrelo {

namespace {

using engine::SceneNode;
using kit::ButtonKind;
using engine::TextAlign;

// A numbered step of the get-started page.
void Step(SceneNode& page, const std::string& name, float top, Icon icon, const std::string& title,
          const std::string& text) {
  engine::Panel* card = kit::Card(page, name, kit::Top(top, 104));
  kit::IconImage(card->node(), "Icon", icon, kit::Box({0, 1}, {40, -40}, {32, 32}), look::Primary);
  // The title and the text below it start 76 from the card's left edge, clear of the icon.
  kit::Text(card->node(), "Title", kit::Top(14, 28, 0), title, look::Heading)->offsetMin.x = 76;
  engine::Label* body = kit::Text(card->node(), "Text", kit::Top(44, 52, 0), text, look::Caption,
                                  look::TextSecondary);
  body->offsetMin.x = 76;
  body->offsetMax.x = -16;
  // Text starts at the top of its box, so a one-line and a two-line step begin at the same height
  // under their titles.
  body->centerVertically = false;
}

}  // namespace

// Fills three of the struct's six pointers. The add-devices ones stay null here, and the scene
// takes those pages from the onboarding pages instead.
ShellPages BuildShellPages(SceneNode& safeArea) {
  ShellPages p;

  // Welcome: what the app does and the one way in.
  p.welcomePage = kit::Page(safeArea, "WelcomePage");
  {
    SceneNode& page = *p.welcomePage;
    kit::Card(page, "Badge", kit::Box({0.5f, 0.72f}, {0, 0}, {128, 128}), look::Surface, 64);
    kit::IconImage(page, "Logo", Icon::Home, kit::Box({0.5f, 0.72f}, {0, 0}, {72, 72}),
                   look::Primary);
    kit::Text(page, "WelcomeTitle", {{0, 0.55f}, {1, 0.55f}, {24, -24}, {-24, 24}}, "Havrelo", 40,
              look::Text, TextAlign::Center);
    // Title and lead hang from the same line at 55% of the page height. The title reaches 24 below
    // it and the lead starts 34 below it, which leaves a gap of 10; a larger title box needs the
    // lead moved down too.
    engine::Label* lead = kit::Text(
        page, "WelcomeText", {{0, 0.55f}, {1, 0.55f}, {40, -110}, {-40, -34}},
        "Map your home in 3D, then switch lights and move shades from inside the map.",
        look::Body + 1, look::TextSecondary, TextAlign::Center);
    lead->centerVertically = false;
    TargetUIPage::On(*kit::Button(page, "GetStartedButton", kit::Bottom(88, look::ButtonHeight),
                                  "Get started", ButtonKind::Primary, {}),
                     UIPage::GetStarted);
    BuildVersionLabels(page);
  }

  p.getStartedPage = kit::Page(safeArea, "GetStartedPage");
  {
    SceneNode& page = *p.getStartedPage;
    kit::TopBar(page, "Get started", [] { UIManager::Back(); });
    const float top = look::TopBarHeight + 8;
    // Steps follow each other every 120 and a card is 104 high, so 16 stays free between two
    // cards. Changing the card height in Step means changing these offsets as well.
    Step(page, "Step1", top, Icon::Scan, "1  Scan a floor",
         "Walk slowly through every room, pointing the phone at walls, floor and ceiling.");
    Step(page, "Step2", top + 120, Icon::Floor, "2  Look at your floor",
         "The points appear as they are processed. Drag to move, pinch to zoom.");
    Step(page, "Step3", top + 240, Icon::Light, "3  Place your devices",
         "Connect SmartThings, a Philips Hue bridge or demo devices and put them on the map.");
    TargetUIPage::On(*kit::Button(page, "StartFirstScanButton", kit::Bottom(32, look::ButtonHeight),
                                  "Scan a floor", ButtonKind::Primary, {}),
                     UIPage::HomeScan);
  }

  p.getStartedScanningNotSupportedPage = kit::Page(safeArea, "ScanningNotSupportedPage");
  {
    SceneNode& page = *p.getStartedScanningNotSupportedPage;
    // Going back is the one way off this page: it has no button that leads on to a scan.
    kit::TopBar(page, "Get started", [] { UIManager::Back(); });
    kit::EmptyState(page, "NotSupported", Icon::Scan,
                    "This phone cannot build a 3D map: it has no scene meshing.", "", {});
  }

  return p;
}

void BuildToast(SceneNode& safeArea) {
  SceneNode* holder = kit::Group(safeArea, "Toast", kit::Fill());
  // The component sits on the holder and not on the card, so hiding the card leaves the
  // component's own node active.
  auto* toast = holder->AddComponent<Toast>();
  engine::Panel* card = kit::Card(*holder, "ToastCard", kit::Bottom(176, 64), look::SurfaceOpaque);
  // The card lies over the buttons of the page below, so it must let touches through.
  card->raycastTarget = false;
  engine::Label* text = kit::Text(card->node(), "ToastText", kit::Fill(16, 0, 16, 0), "",
                                  look::Body, look::Text, TextAlign::Center);
  toast->label = text;
  toast->card = &card->node();
  card->node().SetActive(false);
}

}  // namespace havrelo

/*
 * Builds the pages on which the user picks a device service and connects to it, all driven by one
 * manager component that sits on the service choice page. That page is built first because it
 * creates the manager; the other two builders then fill the manager's fields with the controls it
 * updates, and bind their buttons to its methods. The pages end up inactive, and linking the
 * manager with the page switch is a separate step.
 */
#include "ui/OnboardingPages.h"

#include "engine/gui/Controls.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "kit/PageKit.h"
#include "ui/AddDevicesManufacturesManager.h"
#include "ui/UIManager.h"

namespace havrelo {
namespace {

using engine::SceneNode;
using kit::ButtonKind;
using Manager = AddDevicesManufacturesManager;

// A button that opens a page through the page switch.
void PageButton(SceneNode& row, UIPage page) {
  // The row only carries its target page as data; no click handler here does the switching.
  row.AddComponent<TargetUIPage>()->targetPage = page;
}

SceneNode* ServiceChoicePage(SceneNode& parent, Manager*& manager) {
  SceneNode* page = kit::Page(parent, "AddDevicesManufacturesPage");
  // Written through the reference, so the caller holds the manager before it builds the other
  // pages.
  manager = page->AddComponent<Manager>();
  // The demo handler below copies this pointer. Capturing the reference parameter instead would
  // tie the handler to the caller's local struct, which is gone once the pages are built.
  Manager* m = manager;
  kit::TopBar(
      *page, "Connect devices", [] { UIManager::Back(); }, "AddDevicesBackButton");
  const float top = look::TopBarHeight + 8;
  kit::Text(*page, "ServiceChoiceHint", kit::Top(top, 52),
            "Choose where your lights and shades come from. You can add another service later.",
            look::Body, look::TextSecondary);
  // The rows start 68 below the hint's top: 52 for the hint and a gap of 16. Offsets inside the
  // group count from there; with a row height of 64 the second row is at 72, the demo hint at 160
  // and the demo row at 192.
  SceneNode* rows =
      kit::Group(*page, "Services", kit::Fill(look::Margin, 0, look::Margin, top + 68));
  // The empty handler still counts as set, which makes the row a button; the target page is
  // attached to that button's node.
  PageButton(*kit::ListRow(*rows, "SmartThingsButton", 0, Icon::Plug, "SmartThings",
                           "Your SmartThings account, with a personal token", [] {}),
             UIPage::AddSmartThingsDevicesManufactures);
  PageButton(*kit::ListRow(*rows, "PhilipsHueButton", look::RowHeight + 8, Icon::Link,
                           "Philips Hue", "A Hue bridge on this Wi-Fi network", [] {}),
             UIPage::AddPhilipsHueDevicesManufactures);
  kit::Text(*rows, "DemoHint", kit::Top(2 * (look::RowHeight + 8) + 16, 24, 0),
            "No devices at hand?", look::Caption, look::TextSecondary);
  kit::ListRow(
      *rows, "DemoButton", 2 * (look::RowHeight + 8) + 48, Icon::Light, "Try demo devices",
      "Simulated lights and shades, no account needed", [m] { m->OnTryDemoButton(); }, look::On);
  return page;
}

SceneNode* SmartThingsPage(SceneNode& parent, Manager& m) {
  SceneNode* page = kit::Page(parent, "AddSmartThingsDevicesManufacturesPage");
  kit::TopBar(
      *page, "SmartThings", [] { UIManager::Back(); }, "SmartThingsBackButton");
  float top = look::TopBarHeight + 8;
  kit::Text(*page, "StepOne", kit::Top(top, 52),
            "1. Open the token page, sign in to your SmartThings account and create a token "
            "with access to your devices.",
            look::Body);
  // This button and the link row below occupy the same place, so only one of them should be active
  // at a time. The button is the one shown at first.
  m.openTokenPageButton =
      &kit::Button(*page, "OpenTokenPageButton", kit::Top(top + 60, look::ButtonHeight),
                   "Open the token page", ButtonKind::Secondary, [&m] { m.OnBrowserOpenClicked(); })
           ->node();
  // Where no browser starts: the link itself, to copy.
  SceneNode* linkRow = kit::Group(*page, "TokenLinkRow", kit::Top(top + 60, look::ButtonHeight));
  // The right margin of 148 leaves room for the 136-wide copy button and a gap of 12.
  engine::Label* link = kit::Text(*linkRow, "TokenLinkText", kit::Fill(0, 0, 148, 0),
                                  Manager::TokenPageURL, look::Body, look::Primary);
  link->wrap = false;
  kit::Button(*linkRow, "CopyTokenLinkButton", kit::RightPart(136), "Copy link",
              ButtonKind::Secondary, [&m] { m.OnCopyTokenLinkClicked(); });
  linkRow->SetActive(false);
  m.tokenLinkRow = linkRow;
  top += 60 + look::ButtonHeight + 24;
  kit::Text(*page, "StepTwo", kit::Top(top, 28), "2. Copy the token and paste it here.",
            look::Body);
  auto* field = page->scene().CreateNode("TokenField", page)->AddComponent<engine::InputField>();
  field->placeholder = "Personal access token";
  field->masked = true;
  field->fontSize = look::Body + 3;
  // Has to come before the change to the right edge below, because applying a place sets the
  // offsets.
  kit::Top(top + 36, look::ButtonHeight, look::Margin).ApplyTo(*field);
  field->offsetMax.x -= 28;  // room for the error mark
  // The listener drops the text it receives; the manager has the field itself through
  // tokenInputField.
  field->onEndEdit.AddListener([&m](const std::string&) { m.OnTokenValueChanged(); });
  m.tokenInputField = field;
  // Centred on the field's height, in the strip freed at its right. The mark spans from 1 to 15
  // units inside the page margin and the field ends at 28, which leaves 13 between them. A radius
  // of 7 on a 14-unit square makes it round.
  engine::Panel* dot = kit::Card(
      *page, "TokenErrorDot",
      kit::Box({1, 1}, {-look::Margin - 8, -(top + 36 + look::ButtonHeight / 2)}, {14, 14}),
      look::Danger, 7);
  m.errorDot = &dot->node();
  m.errorDot->SetActive(false);
  m.tokenMessage = kit::Text(*page, "TokenMessage", kit::Top(top + 36 + look::ButtonHeight + 8, 72),
                             "", look::Caption + 1, look::TextSecondary);
  // Sits 12 units above the Connect button, which starts 24 from the bottom; a change to that
  // button's place must be repeated here.
  kit::Text(*page, "DemoKeywordHint", kit::Bottom(24 + look::ButtonHeight + 12, 24),
            "Or type DEMO to try demo devices.", look::Caption, look::TextSecondary,
            engine::TextAlign::Center);
  kit::Button(*page, "SmartThingsConnectButton", kit::Bottom(24, look::ButtonHeight), "Connect",
              ButtonKind::Primary, [&m] { m.OnSTConnectClicked(); });
  page->SetActive(false);
  return page;
}

// One state of the Hue page: an icon, a heading and a text under it.
SceneNode* HueState(SceneNode& page, const std::string& name, Icon icon, engine::Color tint,
                    const std::string& heading, engine::Label** text, const std::string& body,
                    engine::Label** headingLabel = nullptr) {
  // Each state fills the same area and stops below the top bar, so the back button stays reachable
  // whichever state is shown.
  SceneNode* state = kit::Group(page, name, kit::Fill(0, 0, 0, look::TopBarHeight));
  kit::IconImage(*state, "Icon", icon, kit::Box({0.5f, 1}, {0, -96}, {72, 72}), tint);
  engine::Label* h = kit::Text(*state, name + "Heading", kit::Top(156, 32), heading, look::Heading,
                               look::Text, engine::TextAlign::Center);
  // Callers pass null for a label they will not change later; the text is set either way.
  if (headingLabel != nullptr) *headingLabel = h;
  engine::Label* label = kit::Text(*state, name + "Message", kit::Top(200, 96), body, look::Body,
                                   look::TextSecondary, engine::TextAlign::Center);
  if (text != nullptr) *text = label;
  return state;
}

SceneNode* HuePage(SceneNode& parent, Manager& m) {
  SceneNode* page = kit::Page(parent, "AddHuePhilipsDevicesManufacturesPage");
  kit::TopBar(
      *page, "Philips Hue", [] { UIManager::Back(); }, "HueBackButton");

  m.pleaseWaitPage =
      HueState(*page, "HueSearching", Icon::Link, look::TextSecondary, Manager::SearchingHeading,
               &m.searchMessage, Manager::SearchingText, &m.searchHeading);
  // A child of the searching state, so it can be seen only while that state is active, and it is
  // switched on separately within it. It starts the same search as the button of the no-bridge
  // state.
  m.searchAgainButton =
      &kit::Button(*m.pleaseWaitPage, "HueRetrySearchButton", kit::Bottom(24, look::ButtonHeight),
                   "Search again", ButtonKind::Primary, [&m] { m.OnNavigatedToHueLights(); })
           ->node();
  m.searchAgainButton->SetActive(false);

  m.pressButtonToConnectPage =
      HueState(*page, "HuePressButton", Icon::Link, look::Primary, "Bridge found",
               &m.connectMessage, Manager::PressButtonText);
  kit::Button(*m.pressButtonToConnectPage, "HueConnectButton", kit::Bottom(24, look::ButtonHeight),
              "Connect", ButtonKind::Primary, [&m] { m.OnHuePhilipsConnectClicked(); });

  // Its message is fixed, so no label is handed to the manager.
  m.couldntFindBridge =
      HueState(*page, "HueNoBridge", Icon::Close, look::Danger, "No bridge found", nullptr,
               "No Hue bridge answered on this network. Check that the bridge is powered and "
               "connected to your router, and that this phone is on the same Wi-Fi.");
  // Stacked above the demo button: that button's bottom margin and height, then one gap.
  kit::Button(*m.couldntFindBridge, "HueSearchAgainButton",
              kit::Bottom(24 + look::ButtonHeight + look::Gap, look::ButtonHeight), "Search again",
              ButtonKind::Primary, [&m] { m.OnNavigatedToHueLights(); });
  kit::Button(*m.couldntFindBridge, "HueDemoButton", kit::Bottom(24, look::ButtonHeight),
              "Try demo devices", ButtonKind::Secondary, [&m] { m.OnTryDemoButton(); });
  // Comes after all three states exist and their fields are set, since they overlap and none of
  // them has been hidden on its own.
  m.SetUI(Manager::HueLightsUIPage::PleaseWait);
  page->SetActive(false);
  return page;
}

}  // namespace

OnboardingPages BuildOnboardingPages(SceneNode& parent) {
  OnboardingPages pages;
  pages.addDevicesManufacturesPage = ServiceChoicePage(parent, pages.manager);
  // Dereferences the manager that the line above created, so the order of these calls matters.
  pages.addSmartThingsDevicesManufacturesPage = SmartThingsPage(parent, *pages.manager);
  pages.addHuePhilipsDevicesManufacturesPage = HuePage(parent, *pages.manager);
  // The service choice builder leaves its page active, unlike the other two, so it is hidden here.
  pages.addDevicesManufacturesPage->SetActive(false);
  return pages;
}

// Only addresses are stored, so each object must stay alive for as long as the other may use it.
void ConnectOnboarding(AddDevicesManufacturesManager& manager, UIManager& ui) {
  ui.onboarding = &manager;
  manager.pages = &ui;
}

}  // namespace havrelo

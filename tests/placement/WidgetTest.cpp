// The widgets as a user sees them: scale by distance, level thresholds and texts, styles offered,
// taps in each mode, and the shown state only after the device answered.

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "PlacementFixture.h"
#include "RecordingDevice.h"
#include "devices/DemoDevice.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/SceneNode.h"
#include "placement/DimmerHandler.h"
#include "placement/SwitchHandler.h"
#include "placement/WidgetTemplates.h"

namespace havrelo::testing {
namespace {

using engine::Vector3;

// A light has the level but no shade, so taps on it go out as switch or level commands and its
// lowest text is "Off".
const Capability kLight = Capability::Switch | Capability::SwitchLevel;
// Holds every bit of kLight, so the WindowShade bit alone tells a shade from a light: "Closed" in
// place of "Off", and open and close commands in place of on and off.
const Capability kShade = kLight | Capability::WindowShade;

// Builds widgets from the real templates, so each test drives a widget through its own methods and
// the frame loop. The scene owns the nodes; pointers returned by the helpers are good until
// TearDown clears it.
class WidgetTest : public PlacementTest {
 protected:
  template <class T>
  T* Make(const engine::Template& t, std::shared_ptr<SmartDevice> device, int style = 0) {
    engine::SceneNode* n = scene.Instantiate(t, nullptr, "Widget");
    // Three units ahead of the camera at the origin, within the five metres at which near parts
    // still show. Tests that depend on distance move the widget themselves.
    n->SetPosition({0, 0, 3});
    auto* w = n->GetComponent<T>();
    // The callback only counts and removes nothing, so a widget can still be examined after it
    // asked for its removal.
    w->Initialize(std::move(device), [this](IDeviceWrapper*) { ++removalCalls; }, style);
    return w;
  }
  DimmerHandler* Dimmer(std::shared_ptr<SmartDevice> d, int style = 0) {
    return Make<DimmerHandler>(WidgetTemplates::DimmerTemplate(), std::move(d), style);
  }
  SwitchHandler* Switch(std::shared_ptr<SmartDevice> d, int style = 0) {
    return Make<SwitchHandler>(WidgetTemplates::SwitchTemplate(), std::move(d), style);
  }
  // Returns the index of the one active visual state, or -1 when none is active. A second active
  // one fails the test here, so callers need only compare the index.
  static int ShownStyle(const DeviceWrapper& w) {
    int shown = -1;
    for (size_t i = 0; i < w.visualStates.size(); ++i)
      if (w.visualStates[i]->activeSelf()) {
        EXPECT_EQ(shown, -1) << "two styles shown";
        shown = static_cast<int>(i);
      }
    return shown;
  }
  int removalCalls = 0;
};

TEST_F(WidgetTest, ScaleFollowsTheDistanceCurve) {
  // Flat at 1.5 up to 5 and at 0.5 from 15 on, with a straight line between: at 7.5 the scale is
  // 1.5 - 2.5 / 10 = 1.25. A NaN distance must give 1 and not spread into the transform.
  const struct {
    float d, scale;
  } cases[] = {{2.0f, 1.5f},   {5.0f, 1.5f},  {7.5f, 1.25f}, {10.0f, 1.0f},
               {12.5f, 0.75f}, {15.0f, 0.5f}, {40.0f, 0.5f}, {NAN, 1.0f}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(DeviceWrapper::ScaleForDistance(c.d), c.scale) << "d=" << c.d;

  // Through the frame loop, with the texts turned to the camera's heading.
  auto* w = Switch(std::make_shared<RecordingDevice>("1", "Lamp", Capability::Switch));
  w->node().SetPosition({0, 0, 12.5f});
  cameraNode->SetEulerAngles({10, 20, 0});
  // Placed along the turned camera's forward, so the distance stays 12.5 and the expected scale
  // 0.75, whatever the camera's heading.
  w->node().SetPosition(cameraNode->position() + cameraNode->forward() * 12.5f);
  Frames(1);
  EXPECT_NEAR(w->node().localScale().x, 0.75f, 1e-5f);
  const Vector3 textForward = w->deviceNameTexts[0]->node().forward();
  EXPECT_NEAR(engine::Angle(textForward, cameraNode->forward()), 0.0f, 0.1f);

  // Far away the widget keeps the scale curve's 0.5, and its content grows so that it looks as
  // large as at the legible distance: readable across a floor.
  w->node().SetPosition(cameraNode->position() + cameraNode->forward() * 20.0f);
  Frames(1);
  EXPECT_FLOAT_EQ(w->node().localScale().x, 0.5f);
  // World scale over distance measures how large the content looks. The node's own scale is stuck
  // at 0.5 out here, so the content's scale has to make up the rest.
  const float apparent = w->content->lossyScale().x / 20.0f;
  EXPECT_NEAR(apparent, w->contentScale / DeviceWrapper::kContentLegibleDistance, 1e-4f);
  // Labels have a legible distance of their own, and this is only a lower bound: they may look
  // larger than that, not smaller.
  EXPECT_GT(w->deviceNameTexts[0]->node().lossyScale().x / 20.0f,
            w->contentScale / DeviceWrapper::kLabelLegibleDistance - 1e-4f);
}

TEST_F(WidgetTest, StatusShowsTheChosenStyleOnlyOnceTheDeviceAnswered) {
  auto device = std::make_shared<DemoDevice>("7", "Desk", "main", Capability::Switch);
  auto* w = Switch(device, 2);
  EXPECT_EQ(ShownStyle(*w), -1);
  // The demo device answers later on the driven clock: not yet after this half second, but by 1.5
  // seconds in total, after the next two frames.
  Frames(1, 0.5);
  EXPECT_EQ(ShownStyle(*w), -1);
  Frames(2, 0.5);
  EXPECT_EQ(ShownStyle(*w), 2);
  EXPECT_EQ(w->IsSwitchOn(), device->isSwitchOn());
  EXPECT_EQ(w->stateTexts[0]->text(), device->isSwitchOn() ? "ON" : "OFF");
  // On and off looks differ, and only the one of the state is shown.
  EXPECT_EQ(w->onStates[2]->activeSelf(), device->isSwitchOn());
  EXPECT_EQ(w->offStates[2]->activeSelf(), !device->isSwitchOn());

  w->SetStyle(9);  // outside the list: style 0
  EXPECT_EQ(ShownStyle(*w), 0);
  w->SetStyleChooseMode(true);
  EXPECT_EQ(ShownStyle(*w), -1);
  // Leaving the mode brings back style 0, so the fallback for 9 was kept as the chosen style.
  w->SetStyleChooseMode(false);
  EXPECT_EQ(ShownStyle(*w), 0);
}

TEST_F(WidgetTest, MovedLevelsSwitchOffAtNineAndBecomeFullAboveNinety) {
  const struct {
    int moved;
    const char* sent;
    float shown;
  } cases[] = {{9, "level 0 off", 0},     {10, "level 10 on", 10}, {50, "level 50 on", 50},
               {90, "level 90 on", 90},   {91, "level 100 on", 100}, {130, "level 100 on", 100},
               {-20, "level 0 off", 0}};
  for (const auto& c : cases) {
    // A new device for each case, so its command list holds only what this case sent.
    auto device = std::make_shared<RecordingDevice>("2", "Hall", kLight);
    auto* w = Dimmer(device);
    w->SetDimLevel(c.moved);
    EXPECT_TRUE(device->commands.empty()) << "the level goes out at the click";
    w->HandleClick();
    ASSERT_EQ(device->commands.size(), 1u) << c.moved;
    EXPECT_EQ(device->commands[0], c.sent) << c.moved;
    EXPECT_EQ(w->CurrentDimLevel(), c.shown) << c.moved;
    // The click uses up the move. A later click without a new move is a plain toggle, as in the
    // tap test below.
    EXPECT_FALSE(w->WasDimmerMoved());
    // The body shows the state the level implies at once, as the level text does.
    EXPECT_EQ(w->onStates[0]->activeSelf(), c.shown > 0) << c.moved;
    EXPECT_EQ(w->currentPercentages[0]->text(),
              c.shown > 0 ? std::to_string(static_cast<int>(c.shown)) + "%" : "Off");
  }
}

TEST_F(WidgetTest, LevelTextAndEndLabelsFollowTheirThresholds) {
  // The cases sit on both sides of each limit: 5 reads as shut and hides the 0 label where 6 does
  // not, and 95 hides the 100 label where 94 does not.
  const struct {
    Capability caps;
    int level;
    const char* text;
    bool label0, label100;
  } cases[] = {{kLight, 5, "Off", false, true},    {kShade, 5, "Closed", false, true},
               {kLight, 6, "6%", true, true},      {kLight, 94, "94%", true, true},
               {kLight, 95, "95%", true, false},   {kShade, 100, "100%", true, false}};
  for (const auto& c : cases) {
    auto device = std::make_shared<RecordingDevice>("3", "Lamp", c.caps);
    // On, so that the level decides the text; a light that is switched off reads "Off" even at 40.
    device->on = true;
    device->level = c.level;
    auto* w = Dimmer(device);  // the recording device answers at once
    EXPECT_EQ(w->currentPercentages[0]->text(), c.text) << c.level;
    EXPECT_EQ(w->text0Percentages[0]->node().activeSelf(), c.label0) << c.level;
    EXPECT_EQ(w->text100Percentages[0]->node().activeSelf(), c.label100) << c.level;
    // The knob sits at level / 100 - 0.5 along the track.
    EXPECT_FLOAT_EQ(w->switchSpheres[0]->localPosition().y, c.level / 100.0f - 0.5f);
    // Removal mode hides both end labels, also at levels such as 6 or 94 where the thresholds
    // would show them.
    w->SetRemovalMode(true);
    EXPECT_FALSE(w->text0Percentages[0]->node().activeSelf());
    EXPECT_FALSE(w->text100Percentages[0]->node().activeSelf());
    EXPECT_TRUE(w->removeIcons[0]->activeSelf());
  }
}

// After a tap the level text reads what the body shows, whatever level the device was at.
TEST_F(WidgetTest, ATapLeavesTheLevelTextInTheStateTheBodyShows) {
  const struct {
    Capability caps;
    bool on;
    int level;
    const char* sent;
    const char* text;
  } cases[] = {
      {kLight, false, 40, "switch on", "40%"},    {kLight, false, 3, "level 100 on", "100%"},
      {kLight, false, 0, "level 100 on", "100%"}, {kLight, true, 40, "switch off", "Off"},
      {kShade, false, 0, "shade open", "100%"},   {kShade, true, 60, "shade close", "Closed"}};
  for (const auto& c : cases) {
    auto device = std::make_shared<RecordingDevice>("3", "Lamp", c.caps);
    device->on = c.on;
    device->level = c.level;
    auto* w = Dimmer(device);
    // No move came before, so this toggles. A light at 40 gets a plain "switch on" and keeps its
    // 40%, but at 3 that would leave "Off" on a lit body, so full level is sent. For the shade the
    // device's level stays 0, so the 100% is the widget's own.
    w->HandleClick();
    ASSERT_EQ(device->commands.size(), 1u) << c.level;
    EXPECT_EQ(device->commands[0], c.sent) << c.level;
    EXPECT_EQ(w->IsSwitchOn(), !c.on);
    EXPECT_EQ(w->onStates[0]->activeSelf(), !c.on) << c.level;
    EXPECT_EQ(w->currentPercentages[0]->text(), c.text) << c.level;
  }
}

TEST_F(WidgetTest, ShadesAreOfferedEveryStyleAndOtherDimmersOneFewer) {
  auto* shade = Dimmer(std::make_shared<RecordingDevice>("5", "Shade", kShade));
  auto* light = Dimmer(std::make_shared<RecordingDevice>("2", "Light", kLight));
  auto* sw = Switch(std::make_shared<RecordingDevice>("1", "Plug", Capability::Switch));
  EXPECT_EQ(shade->GetNumberOfStyles(), static_cast<int>(WidgetTemplates::DimmerStyleNames().size()));
  // Compared with the shade's count and not a fixed number, so adding a style to the list leaves
  // the test valid.
  EXPECT_EQ(light->GetNumberOfStyles(), shade->GetNumberOfStyles() - 1);
  EXPECT_GE(light->GetNumberOfStyles(), 3);
  EXPECT_EQ(sw->GetNumberOfStyles(), static_cast<int>(WidgetTemplates::SwitchStyleNames().size()));
  EXPECT_GE(sw->GetNumberOfStyles(), 3);
}

TEST_F(WidgetTest, BodyTapsOpenAndCloseAShadeAndToggleALight) {
  auto shadeDevice = std::make_shared<DemoDevice>("5", "DEMO Shade", "main", kShade);
  auto* shade = Dimmer(shadeDevice);
  Frames(2, 0.6);  // status answered
  // Read only after the status answer and used for every expectation below, so the test holds
  // whichever state the demo shade starts in.
  const bool wasOpen = shade->IsSwitchOn();
  shade->HandleClick();
  EXPECT_EQ(shade->IsSwitchOn(), !wasOpen) << "shown at once";
  // The widget shows the new state before the device has it; these 1.2 seconds let the command
  // arrive before the device is asked.
  Frames(2, 0.6);
  EXPECT_EQ(shadeDevice->shadeCommand(), wasOpen ? ShadeCommand::close : ShadeCommand::open);
  shade->HandleClick();
  Frames(2, 0.6);
  EXPECT_EQ(shadeDevice->shadeCommand(), wasOpen ? ShadeCommand::open : ShadeCommand::close);

  auto light = std::make_shared<RecordingDevice>("2", "Light", kLight);
  auto* dimmer = Dimmer(light);
  dimmer->HandleClick();
  dimmer->HandleClick();
  // The device starts off at level 50, above the "Off" range, so the first tap is a plain switch
  // on without a level.
  EXPECT_EQ(light->commands, (std::vector<std::string>{"switch on", "switch off"}));
  auto plug = std::make_shared<RecordingDevice>("1", "Plug", Capability::Switch);
  auto* sw = Switch(plug);
  sw->HandleClick();
  EXPECT_EQ(plug->commands, std::vector<std::string>{"switch on"});
  EXPECT_EQ(sw->stateTexts[0]->text(), "ON");
}

TEST_F(WidgetTest, TapsInPlacementModeDoNothingAndInRemovalModeAskOnce) {
  auto plug = std::make_shared<RecordingDevice>("1", "Plug", Capability::Switch);
  auto light = std::make_shared<RecordingDevice>("2", "Light", kLight);
  auto* sw = Switch(plug);
  auto* dim = Dimmer(light);
  for (DeviceWrapper* w : {static_cast<DeviceWrapper*>(sw), static_cast<DeviceWrapper*>(dim)}) {
    w->SetPlacementMode(true);
    w->HandleClick();
    // Placement mode ends before removal mode starts, so each click is judged in one mode only.
    w->SetPlacementMode(false);
    w->SetRemovalMode(true);
    w->HandleClick();
  }
  // Gives anything the clicks might have started time to reach the devices before the lists are
  // checked for being empty.
  Frames(3, 0.5);
  EXPECT_TRUE(plug->commands.empty());
  EXPECT_TRUE(light->commands.empty());
  // One request per widget, from the click in removal mode; a placement click that also asked
  // would make it 4.
  EXPECT_EQ(removalCalls, 2);
  EXPECT_FALSE(sw->IsSwitchOn());
}

TEST_F(WidgetTest, SelectShowsTheSelectionUntilTheNextStatusRead) {
  auto light = std::make_shared<RecordingDevice>("2", "Light", kLight);
  auto* w = Dimmer(light);
  w->Select();
  EXPECT_TRUE(w->selectStates[0]->activeSelf());
  EXPECT_FALSE(w->onStates[0]->activeSelf());
  EXPECT_FALSE(w->offStates[0]->activeSelf());
  // No frame runs in between, so the off look must be back when the call returns; the recording
  // device is off and answers without waiting.
  w->Unselect();
  EXPECT_FALSE(w->selectStates[0]->activeSelf());
  EXPECT_TRUE(w->offStates[0]->activeSelf());
}

TEST_F(WidgetTest, NearPartsShowOnlyWithinFiveMetres) {
  auto* w = Dimmer(std::make_shared<RecordingDevice>("2", "Light", kLight));
  w->node().SetPosition({0, 0, 4.9f});
  Frames(1);
  EXPECT_TRUE(w->partsThatHideWhenFarAway[0]->activeSelf());
  // Exactly five metres already counts as far. The parts are updated in the frame, hence a frame
  // after each move.
  w->node().SetPosition({0, 0, 5.0f});
  Frames(1);
  EXPECT_FALSE(w->partsThatHideWhenFarAway[0]->activeSelf());
}

}  // namespace
}  // namespace havrelo::testing

// Touch routing to widgets and the stored placements of the current floor.

#include <memory>

#include <gtest/gtest.h>

#include "PlacementFixture.h"
#include "RecordingDevice.h"
#include "SyntheticFloor.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Physics.h"
#include "engine/gui/Controls.h"
#include "engine/scene/SceneNode.h"
#include "kit/Toast.h"
#include "placement/DevicesManager.h"
#include "placement/DimmerHandler.h"
#include "placement/IClickHandler.h"
#include "placement/WidgetTemplates.h"

namespace havrelo::testing {
namespace {

using engine::Input;
using engine::Vector2;
using engine::Vector3;

// Counts what the router hands a widget.
class CountingHandler : public engine::Component, public IClickHandler {
 public:
  int clicks = 0;
  std::vector<int> levels;
  void HandleClick() override { ++clicks; }
  void UpdateDimLevel(float) override {}
  void SetDimLevel(int level) override { levels.push_back(level); }
};

// Runs a real DevicesManager in the fixture's scene and records, frame by frame, whether it
// claimed the touch. Tests drive it through Input and Frames, then look at the handler's counters
// or at the stored placements.
class DevicesManagerTest : public PlacementTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, because the scene and the loop used below belong to it.
    PlacementTest::SetUp();
    manager = scene.CreateNode("Managers")->AddComponent<DevicesManager>();
    // The router runs as the view camera would call it, once per frame.
    loop.AddLateHook([this] { taken.push_back(manager->HandleInput()); });
  }
  // A 1 x 1 target whose near face is `distance` metres along the picking ray, which starts on
  // the camera's near plane.
  CountingHandler* Target(float distance, const std::string& tag = "Untagged") {
    engine::SceneNode* n = scene.CreateNode("Target");
    // The box is 0.2 deep and centred on the node, so the extra 0.1 puts its near face at the
    // asked distance: for 3.0 it spans 3.0 to 3.2 past the near plane.
    n->SetPosition({0, 0, camera->nearClipPlane + distance + 0.1f});
    n->SetLayer(engine::layers::TouchOnly);
    n->SetTag(tag);
    n->AddComponent<engine::BoxCollider>(Vector3{0, 0, 0}, Vector3{1, 1, 0.2f});
    return n->AddComponent<CountingHandler>();
  }
  Vector2 Centre() const { return {270.0f, 480.0f}; }
  // False as well when no frame has run yet, since back() on an empty vector is undefined.
  bool LastTaken() const { return !taken.empty() && taken.back(); }

  DevicesManager* manager = nullptr;
  // One entry per frame, oldest first: what HandleInput returned, true when a widget took the
  // touch and the camera must leave it alone.
  std::vector<bool> taken;
};

TEST_F(DevicesManagerTest, OneFingerTapClicksAndTwoFingersLeaveTheGestureToTheCamera) {
  CountingHandler* h = Target(3.0f);
  Tap(Centre());
  EXPECT_EQ(h->clicks, 1);
  EXPECT_TRUE(LastTaken());

  Input::FingerDown(0, Centre());
  // No frame runs between the two touches, so the router first looks when both fingers are down.
  Input::FingerDown(1, Centre() + Vector2{40, 0});
  Frames(1);
  EXPECT_FALSE(LastTaken());
  Input::FingerUp(0, Centre());
  Input::FingerUp(1, Centre() + Vector2{40, 0});
  Frames(2);
  // Still the one click from the tap above; lifting the two fingers adds none.
  EXPECT_EQ(h->clicks, 1);
}

TEST_F(DevicesManagerTest, WidgetsUpToSevenMetresAwayAreTaken) {
  // The limit is inclusive: a face at 7.0 m is clicked, one at 7.01 m is not.
  const struct {
    float front;
    int clicks;
  } cases[] = {{6.0f, 1}, {7.0f, 1}, {7.01f, 0}, {12.0f, 0}};
  for (const auto& c : cases) {
    CountingHandler* h = Target(c.front);
    Tap(Centre());
    EXPECT_EQ(h->clicks, c.clicks) << c.front;
    // All targets sit on the same ray, so one left over from a row would take the tap meant for
    // the farther one in the next row. The frame lets the destruction finish.
    scene.Destroy(&h->node());
    Frames(1);
  }
}

TEST_F(DevicesManagerTest, AWidgetBehindScannedPointsIgnoresTaps) {
  CountingHandler* h = Target(6.0f);
  // A wall of points 5 m ahead, between the camera and the widget.
  SyntheticFloor::FillRectangle(PointsManager::Instance(), {-1, -1, 5}, {1, 1, 5}, {200, 200, 200, 255});
  Tap(Centre());
  EXPECT_EQ(h->clicks, 0);
  EXPECT_FALSE(LastTaken());
  // Points behind the widget (the wall it hangs on) do not hide it.
  PointsManager::Instance().RemoveAllPoints();
  SyntheticFloor::FillRectangle(PointsManager::Instance(), {-1, -1, 6.3f}, {1, 1, 6.3f}, {200, 200, 200, 255});
  Tap(Centre());
  EXPECT_EQ(h->clicks, 1);
}

// A tap that a widget cannot take says why for a few seconds; a drag of the view says nothing.
TEST_F(DevicesManagerTest, TapsOnWidgetsOutOfReachOrBehindPointsAreAnswered) {
  engine::SceneNode* toastNode = scene.CreateNode("Toast");
  auto* toast = toastNode->AddComponent<Toast>();
  toast->card = scene.CreateNode("Card", toastNode);
  toast->label = scene.CreateNode("Text", toast->card)->AddComponent<engine::Label>();
  Frames(1);
  // 12 m is beyond the 7 m reach, while 6 m is within it but behind the wall at 5 m, so the two
  // refusals have different answers. The third row repeats the 12 m refusal with an 80-pixel drag,
  // which must stay silent.
  const struct {
    float front;
    bool wall;
    float drag;
    const char* answer;  // null: none
  } cases[] = {{3.0f, false, 0, nullptr},
               {12.0f, false, 0, DevicesManager::kOutOfReachAnswer},
               {12.0f, false, 80, nullptr},
               {6.0f, true, 0, DevicesManager::kHiddenAnswer}};
  for (const auto& c : cases) {
    CountingHandler* h = Target(c.front);
    if (c.wall) {
      SyntheticFloor::FillRectangle(PointsManager::Instance(), {-1, -1, 5}, {1, 1, 5},
                                    {200, 200, 200, 255});
    }
    Input::FingerDown(0, Centre());
    Frames(1);
    const Vector2 end = Centre() + Vector2{c.drag, 0};
    // With a drag of 0 this moves the finger to where it already is, so taps and drags run through
    // the same three frames.
    Input::FingerMove(0, end);
    Frames(1);
    Input::FingerUp(0, end);
    Frames(1);
    EXPECT_EQ(toast->shown(), c.answer != nullptr) << c.front;
    if (c.answer != nullptr) {
      EXPECT_EQ(toast->shownText(), c.answer);
    }
    Frames(100, 0.05);  // five seconds on
    // The message has to be gone by now, or it would still be showing when the next row checks for
    // silence.
    EXPECT_FALSE(toast->shown());
    scene.Destroy(&h->node());
    PointsManager::Instance().RemoveAllPoints();
    Frames(1);
  }
}

TEST_F(DevicesManagerTest, TrackHitsGiveLevelsFromZeroToOneHundred) {
  engine::SceneNode* track = scene.CreateNode("Track");
  track->SetPosition({0.3f, 1, 2});
  // The offset and the scale make world and local heights differ: local y 1 lies at world y 1 +
  // 0.25 * 1 = 1.25 and must still give 100. Local -1 to 1 maps evenly to 0 to 100, so -0.5 gives
  // 25.
  track->SetLocalScale({1, 0.25f, 1});
  const struct {
    float y;
    int level;
  } cases[] = {{-1.0f, 0}, {0.0f, 50}, {1.0f, 100}, {-0.5f, 25}};
  for (const auto& c : cases)
    EXPECT_EQ(DevicesManager::LevelFromTrackHit(*track, track->TransformPoint({0, c.y, 0})), c.level)
        << c.y;
}

TEST_F(DevicesManagerTest, ADragOnTheTrackSetsTheLevelEachFrameAndSendsItOnceAtTheEnd) {
  auto device = std::make_shared<RecordingDevice>("2", "Hall", Capability::Switch | Capability::SwitchLevel);
  engine::SceneNode* n = scene.Instantiate(WidgetTemplates::DimmerTemplate(), nullptr, "Dimmer");
  n->SetPosition({-0.4f, 0, 3});
  auto* w = n->GetComponent<DimmerHandler>();
  w->Initialize(device, nullptr, 0);
  Frames(1);  // scaled for its distance
  engine::SceneNode* scroll = n->FindInChildren("Scroll");
  ASSERT_NE(scroll, nullptr);
  // Points on the collider's face towards the camera.
  const Vector2 middle = Screen(scroll->TransformPoint({0, 0, -0.2f}));
  const Vector2 high = Screen(scroll->TransformPoint({0, 0.9f, -0.2f}));
  Input::FingerDown(0, middle);
  Frames(1);
  // Touching the track is enough to set the level, before any movement.
  EXPECT_NEAR(w->CurrentDimLevel(), 50.0f, 1.0f);
  Input::FingerMove(0, high);
  Frames(1);
  // Local height 0.9 gives (0.9 + 1) * 50 = 95; the tolerance allows for the trip through screen
  // coordinates.
  EXPECT_NEAR(w->CurrentDimLevel(), 95.0f, 1.0f);
  EXPECT_TRUE(device->commands.empty());
  Input::FingerUp(0, high);
  Frames(1);
  // One command for the whole drag. It carries 100 although the widget read about 95, so the level
  // sent is not the raw value under the finger.
  EXPECT_EQ(device->commands, std::vector<std::string>{"level 100 on"});
}

TEST_F(DevicesManagerTest, ADragThatLeavesTheWidgetStillClicksIt) {
  CountingHandler* h = Target(3.0f);
  Input::FingerDown(0, Centre());
  Frames(1);
  Input::FingerMove(0, {20, 20});
  Frames(1);
  EXPECT_TRUE(LastTaken()) << "the camera does not move while a widget is held";
  Input::FingerUp(0, {20, 20});
  Frames(1);
  // The click belongs to the widget where the touch began, wherever the finger is lifted.
  EXPECT_EQ(h->clicks, 1);
}

TEST_F(DevicesManagerTest, ACancelledTouchClicksNothingLater) {
  CountingHandler* h = Target(3.0f);
  Input::FingerDown(0, Centre());
  Frames(1);
  // The router must forget the held widget here. As a release clicks the held widget even from far
  // away, the later tap at the corner would otherwise count for this one.
  Input::FingerCancel(0);
  Frames(1);
  Tap({20, 20});  // off every widget
  EXPECT_EQ(h->clicks, 0);
}

TEST_F(DevicesManagerTest, PlacementsSurviveARestart) {
  auto device = std::make_shared<RecordingDevice>("ab-12", "Hall light",
                                                  Capability::Switch | Capability::SwitchLevel,
                                                  SmartDeviceType::SmartThingsDevice);
  engine::SceneNode* n = scene.CreateNode("Widget");
  n->SetPosition({1.5f, 1.2f, -2});
  n->SetEulerAngles({0, 30, 0});
  manager->AddPlacedDevice(*n, *device, 2);

  // A new process: a fresh manager reading the same data folder.
  engine::Scene other;
  // Shares no node or component with the first manager, so what it returns has to come from
  // storage.
  auto* restarted = other.CreateNode("M")->AddComponent<DevicesManager>();
  const auto records = restarted->LoadPlacedDevices();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].SmartDevice()->DeviceId(), "ab-12");
  EXPECT_EQ(records[0].SmartDevice()->Label(), "Hall light");
  EXPECT_EQ(records[0].SmartDevice()->SmartDeviceType(), SmartDeviceType::SmartThingsDevice);
  EXPECT_EQ(records[0].SmartDevice()->DeviceCapability(), device->DeviceCapability());
  EXPECT_EQ(records[0].DeviceIconStyle(), 2);
  EXPECT_EQ(records[0].Position(), n->position());
  // The position must come back exactly, while the rotation is compared by angle with a small
  // tolerance.
  EXPECT_LT(engine::AngleBetween(records[0].Rotation(), n->rotation()), 0.01f);
  other.Clear();
}

TEST_F(DevicesManagerTest, AnchorsOfOtherTypesAreSkipped) {
  // Writes the anchors straight into the floor's data, bypassing AddPlacedDevice, so that loading
  // alone decides what is kept.
  HomeFileManager::UpdateFloorData(DataPath(), floorId, [](FloorData& f) {
    for (auto type : {SmartDeviceType::HueLightDevice, SmartDeviceType::Sonos,
                      SmartDeviceType::Unknown, SmartDeviceType::DemoDevice}) {
      DeviceAnchor a;
      // The id is the type's numeric value, so the ids that come back tell which types were
      // loaded.
      a.DeviceId = std::to_string(static_cast<int>(type));
      a.SmartDeviceType = type;
      a.DeviceCapability = Capability::Switch;
      f.DeviceAnchors.push_back(a);
    }
  });
  const auto records = manager->LoadPlacedDevices();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].SmartDevice()->DeviceId(), "2");
  EXPECT_EQ(records[1].SmartDevice()->DeviceId(), "4");

  // A floor that cannot be found gives an empty list, not an error.
  engine::Preferences::Get().SetString("LastUsedFloor", "no-such-floor");
  EXPECT_TRUE(manager->LoadPlacedDevices().empty());
}

TEST_F(DevicesManagerTest, RemovingOneOfTwoPlacementsRemovesTheChosenOne) {
  auto device = std::make_shared<RecordingDevice>("Dev-2", "Lamp", Capability::Switch);
  engine::SceneNode* first = scene.CreateNode("First");
  first->SetPosition({1, 1, 1});
  engine::SceneNode* second = scene.CreateNode("Second");
  second->SetPosition({3, 1, 1});
  second->SetEulerAngles({0, 90, 0});
  engine::SceneNode* elsewhere = scene.CreateNode("Elsewhere");
  elsewhere->SetPosition({9, 9, 9});
  // The x position identifies a placement: 1 is the first node, 3 the second.
  auto positions = [this] {
    std::vector<float> xs;
    for (const auto& r : manager->LoadPlacedDevices()) xs.push_back(r.Position().x);
    return xs;
  };
  // A node that matches no placement, or null, removes the earliest stored one, not the nearest:
  // elsewhere at (9, 9, 9) is closer to the second node, yet 3 is what remains.
  const struct {
    engine::SceneNode* chosen;
    std::vector<float> left;
  } cases[] = {{second, {1}}, {first, {3}}, {elsewhere, {3}}, {nullptr, {3}}};
  for (const auto& c : cases) {
    // Each call removes at most one placement. A row leaves one behind, and a call that finds
    // nothing is harmless, so two calls clear the list in any case.
    manager->RemovePlacedDevice("dev-2");  // start from nothing
    manager->RemovePlacedDevice("dev-2");
    manager->AddPlacedDevice(*first, *device, 0);
    manager->AddPlacedDevice(*second, *device, 1);
    // Ids compare without case, as the services spell them differently.
    manager->RemovePlacedDevice("DEV-2", c.chosen);
    EXPECT_EQ(positions(), c.left) << (c.chosen ? c.chosen->name() : "none");
  }
  manager->RemovePlacedDevice("unknown");
  // The last row left one placement, and an unknown id must not touch it.
  EXPECT_EQ(positions().size(), 1u);
}

}  // namespace
}  // namespace havrelo::testing

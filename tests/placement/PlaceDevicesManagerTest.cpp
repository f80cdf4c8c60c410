// The placement workflow through its pages' handlers: the device list, styles, aiming, the
// refresh clock, placing, rebuilding and removing.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "DeviceLab.h"
#include "PlacementFixture.h"
#include "RecordingDevice.h"
#include "SyntheticFloor.h"
#include "app/TouchRouter.h"
#include "devices/DeviceServices.h"
#include "devices/HueEventStream.h"
#include "devices/HueHubDiscovery.h"
#include "devices/HueLightDevice.h"
#include "devices/SmartThingsConnect.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/gui/GuiSystem.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/HeadlessGlContext.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/SceneNode.h"
#include "placement/DeviceButton.h"
#include "placement/DeviceWrapper.h"
#include "placement/DevicesManager.h"
#include "placement/DimmerHandler.h"
#include "placement/IClickHandler.h"
#include "placement/IDeviceWrapper.h"
#include "placement/PlaceDevicesManager.h"
#include "placement/PlacementPages.h"
#include "placement/WidgetLabels.h"
#include "placement/WidgetTemplates.h"
#include "ui/CameraManager.h"

namespace havrelo::testing {
namespace {

using engine::Vector3;

// A switch that also has a level, which gets the dimmer widget; a plain Switch gets the switch
// widget.
const Capability kLight = Capability::Switch | Capability::SwitchLevel;

class PlaceDevicesManagerTest : public PlacementTest {
 protected:
  void SetUp() override {
    PlacementTest::SetUp();
    // A floor at y = 0 under the camera.
    SyntheticFloor::FillRectangle(PointsManager::Instance(), {-0.2f, 0, -0.2f}, {0.2f, 0, 0.2f},
                                  {150, 120, 90, 255});
    cameraNode->SetPosition({0, 1.5f, 0});
    canvas = scene.CreateNode("Canvas");
    canvas->AddComponent<engine::Canvas>();
    parts = BuildPlacement(scene, canvas);
    pm = parts.placeDevicesManager;
    parts.placeDevicePage->SetActive(true);
    scene.StartComponents();
  }

  // The view camera over the test camera and the touch routing, as the app's scene has them.
  CameraManager* AddViewCamera() {
    engine::SceneNode* view = scene.CreateNode("ViewCamera");
    view->SetActive(false);
    auto* cm = view->AddComponent<CameraManager>();
    cm->arCamera = camera;
    auto* touches = view->AddComponent<TouchRouter>();
    touches->camera = cm;
    touches->placement = parts.placeDevicesManager;
    touches->widgets = parts.devicesManager;
    ConnectViewCamera(parts, cm);
    view->SetActive(true);
    return cm;
  }

  // Places a device through the steps, aimed with the camera as it is.
  IDeviceWrapper* Place(std::shared_ptr<SmartDevice> device, int nextStyles = 0) {
    // The order matters. The button creates the widget, choosing a style starts the aiming, and
    // the single frame moves the widget to where the camera looks. Only then does the adjustment
    // step freeze it and the last click store it. Without the frame it would be stored before it
    // was aimed.
    pm->OnDeviceButtonClick(device);
    IDeviceWrapper* w = pm->CurrentlyPlacedDevice();
    EXPECT_NE(w, nullptr);
    for (int i = 0; i < nextStyles; ++i) pm->OnDeviceStyleNextClick();
    pm->OnDeviceStyleChooseClicked();
    Frames(1);
    pm->OnPlaceDeviceBeforeAdjustmentClicked();
    pm->OnPlaceDeviceClicked();
    return w;
  }

  std::vector<std::string> RowTexts() const {
    std::vector<std::string> texts;
    for (const auto& row : pm->scrollDevicesContentParent->children())
      if (!row->pendingDestroy())
        if (auto* b = row->GetComponent<DeviceButton>())
          texts.push_back(b->buttonText->text +
                          (b->devicePlacedCheckbox->activeSelf() ? " *" : ""));
    return texts;
  }

  DeviceServices services;  // each test's app has its own; the scene is cleared before it goes
  engine::SceneNode* canvas = nullptr;
  PlacementComponents parts;
  PlaceDevicesManager* pm = nullptr;
};

// A placed widget's plate reads its name and state on screen, is dimmed while scanned points
// stand between it and the camera, and carries the danger mark in removal mode.
TEST_F(PlaceDevicesManagerTest, PlatesShowTheWidgetsStateAndDimBehindScannedPoints) {
  auto device = std::make_shared<RecordingDevice>("2", "Kitchen light over the long table", kLight);
  device->on = true;
  device->level = 42;
  IDeviceWrapper* w = Place(device);
  ASSERT_NE(w, nullptr);
  w->GetSceneNode()->SetPosition({0, 1.4f, 3.0f});  // 3 m ahead of the camera
  Frames(2);
  const WidgetLabels& labels = *parts.widgetLabels;
  ASSERT_EQ(labels.plates().size(), 1u);
  EXPECT_EQ(labels.plates()[0].state, "42%");
  EXPECT_EQ(labels.plates()[0].name, "Kitchen light over th\u2026") << "shortened to fit";
  EXPECT_FALSE(labels.plates()[0].dimmed);
  EXPECT_FALSE(labels.plates()[0].removal);

  // A wall of points halfway to the widget.
  const Vector3 at = w->GetSceneNode()->position();
  const float z = at.z * 0.5f;
  SyntheticFloor::FillRectangle(PointsManager::Instance(), {at.x - 2, at.y - 2, z},
                                {at.x + 2, at.y + 2, z}, {200, 200, 200, 255});
  Frames(2);
  ASSERT_EQ(labels.plates().size(), 1u);
  EXPECT_TRUE(labels.plates()[0].dimmed) << "widget at " << at.x << "," << at.y << "," << at.z;

  pm->EnableRemovalMode();
  Frames(2);
  ASSERT_EQ(labels.plates().size(), 1u);
  EXPECT_TRUE(labels.plates()[0].removal);
}

// While the view rests, the plates are shown from a kept image of the view and the plates. A plate
// that changes (dimmed behind new points, the danger mark) and a view that moves show in the next
// frame and the ones after exactly as drawing everything again shows them.
TEST_F(PlaceDevicesManagerTest, APlateThatChangesShowsAtOnceThoughStillPlatesAreKeptAsAnImage) {
  engine::HeadlessGlContext context;
  std::string error;
  ASSERT_TRUE(context.Create(540, 960, &error)) << error;
  engine::GlRenderer renderer;
  ASSERT_TRUE(renderer.Initialize());
  engine::GuiSystem gui;
  ASSERT_TRUE(gui.Initialize());
  parts.placeDevicePage->SetActive(false);  // nothing over the plates
  auto device = std::make_shared<RecordingDevice>("2", "Kitchen Light", kLight);
  device->on = true;
  device->level = 42;
  IDeviceWrapper* w = Place(device);
  ASSERT_NE(w, nullptr);
  w->GetSceneNode()->SetPosition({0, 1.4f, 3.0f});
  auto* platesCanvas = parts.widgetLabels->node().GetComponent<engine::Canvas>();
  ASSERT_NE(platesCanvas, nullptr);
  ASSERT_TRUE(platesCanvas->cacheDrawing);
  std::vector<uint8_t> px;
  auto frame = [&] {
    Frames(1);
    gui.Layout(scene, 540, 960);
    renderer.Render(scene, 540, 960, context.framebuffer());
    gui.SetUnderlayVersion(renderer.screenVersion());
    gui.Draw(540, 960, 1.0f / 30.0f);
    EXPECT_TRUE(engine::GlRenderer::ReadPixels(context.framebuffer(), 540, 960, px));
    return px;
  };
  auto drawnAgain = [&] {
    platesCanvas->cacheDrawing = false;
    std::vector<uint8_t> all = frame();
    platesCanvas->cacheDrawing = true;
    return all;
  };
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const Vector3 at = w->GetSceneNode()->position();
  const std::vector<Change> changes = {
      {"a wall of points before the widget",
       [&] {
         SyntheticFloor::FillRectangle(PointsManager::Instance(), {at.x - 2, at.y - 2, 1.5f},
                                       {at.x + 2, at.y + 2, 1.5f}, {200, 200, 200, 255});
       }},
      {"removal mode", [&] { pm->EnableRemovalMode(); }},
      {"the camera turned", [&] { cameraNode->SetRotation(engine::Euler(0, 4, 0)); }},
  };
  for (const Change& c : changes) {
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_EQ(parts.widgetLabels->plates().size(), 1u) << c.what;
    EXPECT_TRUE(gui.drewFromKeptImage()) << c.what;
    c.apply();
    std::vector<std::vector<uint8_t>> shots;
    for (int i = 0; i < 3; ++i) shots.push_back(frame());
    const std::vector<uint8_t> truth = drawnAgain();
    for (size_t i = 0; i < shots.size(); ++i)
      EXPECT_TRUE(shots[i] == truth) << c.what << ", frame " << i;
  }
  EXPECT_TRUE(parts.widgetLabels->plates()[0].dimmed);
  EXPECT_TRUE(parts.widgetLabels->plates()[0].removal);
}

TEST(WidgetLabelsText, LongNamesEndInAnEllipsisAtACharacterBoundary) {
  EXPECT_EQ(WidgetLabels::Shorten("Lamp", 8), "Lamp");
  EXPECT_EQ(WidgetLabels::Shorten("Kitchen Light", 8), "Kitchen\u2026");
  EXPECT_EQ(WidgetLabels::Shorten("\u00c5se \u00d8stby lamp", 6), "\u00c5se \u00d8\u2026");
}

// The widget being placed is see-through with a ring on the floor under it and a line down to
// it; once placed it is solid and the marks are gone.
TEST_F(PlaceDevicesManagerTest, TheWidgetBeingPlacedIsTranslucentWithAMarkerUntilPlaced) {
  auto device = std::make_shared<RecordingDevice>("2", "Lamp", kLight);
  pm->OnDeviceButtonClick(device);
  auto* w = dynamic_cast<DeviceWrapper*>(pm->CurrentlyPlacedDevice());
  ASSERT_NE(w, nullptr);
  auto bodyAlphas = [&] {
    std::vector<float> alphas;
    std::vector<engine::SceneNode*> stack{w->content};
    while (!stack.empty()) {
      engine::SceneNode* n = stack.back();
      stack.pop_back();
      if (auto* r = n->GetComponent<engine::MeshRenderer>();
          r != nullptr && r->material() != nullptr)
        alphas.push_back(r->material()->color.a);
      for (const auto& c : n->children()) stack.push_back(c.get());
    }
    return alphas;
  };
  pm->OnDeviceStyleChooseClicked();
  Frames(2);
  EXPECT_TRUE(w->ShowsPlacingLook());
  ASSERT_NE(w->placingMarker, nullptr);
  EXPECT_TRUE(w->placingMarker->activeSelf());
  for (float a : bodyAlphas()) EXPECT_LT(a, 0.5f);
  // The ring lies on the floor (y = 0) under the widget, the line reaches down to it.
  const Vector3 at = w->node().position();
  EXPECT_NEAR(w->placingRing->position().x, at.x, 1e-4f);
  EXPECT_NEAR(w->placingRing->position().y, std::min(0.0f, at.y), 0.02f);
  if (at.y > 0.1f) {
    EXPECT_TRUE(w->placingStem->activeSelf());
    EXPECT_NEAR(w->placingStem->lossyScale().y * 2.0f, at.y, 0.02f);
  }

  pm->OnPlaceDeviceBeforeAdjustmentClicked();
  pm->OnPlaceDeviceClicked();
  Frames(2);
  EXPECT_FALSE(w->ShowsPlacingLook());
  EXPECT_FALSE(w->placingMarker->activeSelf());
  bool anyOpaque = false;
  for (float a : bodyAlphas()) anyOpaque = anyOpaque || a == 1.0f;
  EXPECT_TRUE(anyOpaque) << "the body's own materials are back";
}

TEST_F(PlaceDevicesManagerTest, DemoModeListsOnlyTheDemoDevicesWithPlacedOnesMarked) {
  engine::Preferences::Get().SetInt("DemoMode", 1);
  // Placing also brings the workflow back to the device list, which is why the rows can be read
  // right after it. The id "2" links this device to the demo entry; the row shows the demo entry's
  // own label and not "Outdoor".
  Place(std::make_shared<RecordingDevice>("2", "Outdoor", kLight));
  const std::vector<std::string> rows = RowTexts();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "DEMO Kitchen Light");
  EXPECT_EQ(rows[1], "DEMO Outdoor Light with Dimmer *");
  EXPECT_EQ(rows[4], "DEMO Shade");
  EXPECT_FALSE(pm->dialogToShowWhenWeDontHaveDevices->activeSelf());
  EXPECT_EQ(pm->CurrentPlacingDevicesUIPage(), PlacingDevicesUIPage::SelectDeviceToPlace);
  EXPECT_TRUE(pm->selectDeviceToPlacePage->activeSelf());
}

TEST_F(PlaceDevicesManagerTest, AFailingSmartThingsListShowsTheNoDevicesDialog) {
  ::setenv("HAVRELO_SMARTTHINGS_API_BASE", "http://127.0.0.1:1", 1);
  // With a token stored the manager has a reason to ask the service, so the failure comes from the
  // request and not from a missing sign-in.
  engine::CredentialStore::Get().SetString(SmartThingsConnect::STAccessToken, "token");
  pm->OnNavigatedTo();
  // The request runs in real time while the frame clock is driven by the test, so the limit uses
  // the steady clock. If loading never ends, the loop stops after 20 seconds and the check below
  // it fails instead of hanging the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pm->IsLoadingDevices() && std::chrono::steady_clock::now() < deadline) {
    // Gives the transfer a moment to progress; the fixture's input hook then pumps the result into
    // the next frame. That frame has a step of zero, so waiting does not advance timers on the
    // driven clock.
    engine::HttpClient::Get().Wait(5);
    Frames(1, 0.0);
  }
  ::unsetenv("HAVRELO_SMARTTHINGS_API_BASE");
  EXPECT_FALSE(pm->IsLoadingDevices());
  EXPECT_TRUE(RowTexts().empty());
  EXPECT_TRUE(pm->dialogToShowWhenWeDontHaveDevices->activeSelf());
}

TEST_F(PlaceDevicesManagerTest, StylesWrapBothWays) {
  pm->OnDeviceButtonClick(std::make_shared<RecordingDevice>("2", "Lamp", kLight));
  IDeviceWrapper* w = pm->CurrentlyPlacedDevice();
  ASSERT_NE(w, nullptr);
  const int n = w->GetNumberOfStyles();
  pm->OnDeviceStylePrevClick();
  EXPECT_EQ(pm->CurrentlyDeviceStyle(), n - 1);
  pm->OnDeviceStyleNextClick();
  EXPECT_EQ(pm->CurrentlyDeviceStyle(), 0);
  pm->OnDeviceStyleNextClick();
  EXPECT_EQ(w->GetDeviceIconStyle(), 1);
  // Cancelling discards the widget.
  pm->OnDeviceStyleChooseCancelClicked();
  EXPECT_EQ(pm->CurrentlyPlacedDevice(), nullptr);

  // A shade starts at its own look, then cycles through the others.
  pm->OnDeviceButtonClick(
      std::make_shared<RecordingDevice>("5", "Shade", kLight | Capability::WindowShade));
  ASSERT_NE(pm->CurrentlyPlacedDevice(), nullptr);
  EXPECT_EQ(WidgetTemplates::DimmerStyleNames()[static_cast<size_t>(pm->CurrentlyDeviceStyle())],
            "Window shade");
  pm->OnDeviceStyleNextClick();
  EXPECT_EQ(pm->CurrentlyDeviceStyle(), 0);
  EXPECT_EQ(scene.Find("Lamp"), nullptr);
}

TEST_F(PlaceDevicesManagerTest, AShadeWithOnlyAShadeLevelGetsADimmer) {
  pm->OnDeviceButtonClick(std::make_shared<RecordingDevice>(
      "3", "Blind", Capability::WindowShade | Capability::WindowShadeLevel));
  EXPECT_NE(dynamic_cast<DimmerHandler*>(pm->CurrentlyPlacedDevice()), nullptr);
  pm->OnDeviceStyleChooseCancelClicked();
}

TEST_F(PlaceDevicesManagerTest, AHueWidgetFollowsTheBridgesEventStream) {
  DeviceLab lab(R"({"bridges": [{"users": ["u"], "lights": {
    "1": {"name": "Desk", "type": "Dimmable light", "state": {"on": true, "bri": 254}}}}]})",
                {});
  ASSERT_TRUE(lab.Start());
  ::setenv("HAVRELO_HUE_DISCOVERY_URL", lab.DiscoveryUrl().c_str(), 1);
  engine::CredentialStore::Get().SetString(HueHubDiscovery::HueHubUserName, "u");
  auto until = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      engine::HttpClient::Get().Wait(5);
      Frames(1, 0.0);
    }
    return done();
  };
  pm->StartTask(HueHubDiscovery::SetCurrentIpAddress());
  ASSERT_TRUE(until([] { return HueHubDiscovery::IpAddress().has_value(); }));
  auto* w = dynamic_cast<DimmerHandler*>(Place(
      std::make_shared<HueLightDevice>("1", "Desk", "Dimmable light", Capability::SwitchLevel)));
  ASSERT_NE(w, nullptr);
  // Up, and the light's state read once after it came up.
  ASSERT_TRUE(until([&] {
    return HueEventStream::IsUp() && HueEventStream::Light("1") && w->CurrentDimLevel() == 100.0f;
  }));

  // A change made elsewhere shows on the widget without waiting for the 10-second refresh, and
  // without the bridge being asked.
  const float refreshedAt = pm->LastDeviceCheckTime();
  lab.ClearRequests();
  lab.SetLight(0, 1, LabLight{"Desk", "Dimmable light", true, 127});
  EXPECT_TRUE(until([&] { return w->CurrentDimLevel() == 50.0f; }));
  EXPECT_EQ(pm->LastDeviceCheckTime(), refreshedAt);
  for (const auto& r : lab.Requests()) EXPECT_EQ(r.path.find("/lights/1"), std::string::npos);
  // The stream ends with the lab's; the clock stands still, so it is not asked for again.
  lab.DropEventStreams(0);
  EXPECT_TRUE(until([] { return !HueEventStream::IsUp(); }));
  EXPECT_TRUE(until([] { return engine::HttpClient::Get().ActiveCount() == 0; }));
  engine::HttpClient::Get().CloseIdleConnections();
  lab.Stop();
  ::unsetenv("HAVRELO_HUE_DISCOVERY_URL");
}

TEST_F(PlaceDevicesManagerTest, AHueColourLightGetsADimmer) {
  for (const char* type : {"Extended color light", "Color temperature light"}) {
    pm->OnDeviceButtonClick(
        std::make_shared<RecordingDevice>("1", "Lamp", HueLightDevice::CapabilityForType(type)));
    EXPECT_NE(dynamic_cast<DimmerHandler*>(pm->CurrentlyPlacedDevice()), nullptr) << type;
    pm->OnDeviceStyleChooseCancelClicked();
  }
}

TEST_F(PlaceDevicesManagerTest, ChoosingAStyleKeepsTheCameraTenMetresFromTheGround) {
  CameraManager* cm = AddViewCamera();
  const struct { float height, after; } cases[] = {{4.0f, 10.0f}, {12.0f, 12.0f}};
  for (const auto& c : cases) {
    cm->SetCameraMode(CameraManager::Camera3DMode::UserControlled);
    cameraNode->SetPosition({0, c.height, 0});
    cameraNode->SetEulerAngles({90, 0, 0});  // straight down
    pm->OnDeviceButtonClick(std::make_shared<RecordingDevice>("1", "Plug", Capability::Switch));
    EXPECT_NEAR(cameraNode->position().y, c.after, 1e-4f) << c.height;
    EXPECT_NE(pm->DevicePlacementBackgroundPlane(), nullptr);
    EXPECT_TRUE(pm->IsChoosingStyle() || !pm->choosingDeviceStylePage->activeInHierarchy());
    Frames(1);
    EXPECT_TRUE(pm->IsChoosingStyle());
    pm->OnDeviceStyleChooseCancelClicked();
    EXPECT_EQ(pm->DevicePlacementBackgroundPlane(), nullptr);
  }
}

TEST_F(PlaceDevicesManagerTest, DragsLeaveTheViewAloneWhileAStyleIsChosen) {
  CameraManager* cm = AddViewCamera();
  cm->SetCameraMode(CameraManager::Camera3DMode::UserControlled);
  // Already ten metres up, so choosing a style does not move the camera and a change of position
  // can only come from the drag.
  cameraNode->SetPosition({0, 10, 0});
  cameraNode->SetEulerAngles({90, 0, 0});
  pm->OnDeviceButtonClick(std::make_shared<RecordingDevice>("1", "Plug", Capability::Switch));
  Frames(1);
  // Performs a whole drag over three frames and returns whether the camera moved at all. The
  // comparison is exact, so even a small shift counts as movement.
  const auto drag = [&] {
    const Vector3 before = cameraNode->position();
    engine::Input::FingerDown(0, {270, 300});
    Frames(1);
    engine::Input::FingerMove(0, {350, 420});
    Frames(1);
    engine::Input::FingerUp(0, {350, 420});
    Frames(1);
    return cameraNode->position() != before;
  };
  ASSERT_TRUE(pm->IsChoosingStyle());
  EXPECT_FALSE(drag()) << "the style preview stays framed";
  pm->OnDeviceStyleChooseClicked();
  EXPECT_TRUE(drag()) << "aiming the chosen style pans the view";
}

TEST_F(PlaceDevicesManagerTest, AimingStopsShortOfTheFirstSurfaceOrLandsOnTheFloor) {
  pm->OnDeviceButtonClick(std::make_shared<RecordingDevice>("1", "Plug", Capability::Switch));
  pm->OnDeviceStyleChooseClicked();
  engine::SceneNode* w = pm->CurrentlyPlacedDevice()->GetSceneNode();

  // Open floor: the view ray meets the floor plane 4 m ahead, with no point on its way.
  cameraNode->SetPosition({0, 2, 0});
  cameraNode->SetEulerAngles({30, 15, 0});
  Frames(1);
  const Vector3 expected = cameraNode->position() + cameraNode->forward() * 4.0f;
  EXPECT_NEAR(engine::Distance(w->position(), expected), 0.0f, 1e-3f);
  EXPECT_NEAR(w->eulerAngles().x, 0.0f, 1e-3f);
  EXPECT_NEAR(w->eulerAngles().y, 15.0f, 1e-3f);

  // A wall 3 m ahead: 0.2 m in front of it.
  SyntheticFloor::FillRectangle(PointsManager::Instance(), {-1, 0, 3}, {1, 2, 3},
                                {200, 200, 200, 255});
  cameraNode->SetPosition({0, 1, 0});
  cameraNode->SetEulerAngles({0, 0, 0});
  Frames(1);
  EXPECT_NEAR(engine::Distance(w->position(), cameraNode->position()), 2.8f, 1e-3f);

  // Adjusting stops the following and nudges in 5 cm steps on the ground plane.
  pm->OnPlaceDeviceBeforeAdjustmentClicked();
  const Vector3 before = w->position();
  cameraNode->SetEulerAngles({0, 90, 0});
  Frames(1);
  EXPECT_EQ(w->position(), before);
  pm->OnDevicePlacementForwardClicked();
  pm->OnDevicePlacementUpClicked();
  EXPECT_NEAR(w->position().x - before.x, 0.05f, 1e-5f);
  EXPECT_NEAR(w->position().y - before.y, 0.05f, 1e-5f);
  const float yaw = w->eulerAngles().y;
  pm->OnDevicePlacementRotateRightClicked();
  EXPECT_NEAR(w->eulerAngles().y - yaw, 5.0f, 1e-3f);
}

TEST_F(PlaceDevicesManagerTest, StatusIsReadEveryTenSecondsAndTwinsFiveSecondsAfterUse) {
  auto a = std::make_shared<RecordingDevice>("lamp-1", "Lamp", Capability::Switch);
  // The same device placed twice, its id spelled in another case. Twins must be matched without
  // regard to case.
  auto twin = std::make_shared<RecordingDevice>("LAMP-1", "Lamp again", Capability::Switch);
  auto other = std::make_shared<RecordingDevice>("plug", "Plug", Capability::Switch);
  IDeviceWrapper* wa = Place(a);
  Place(twin);
  Place(other);
  ASSERT_EQ(pm->AllPlacedDevices().size(), 3u);
  // Placing a widget reads its status too, so the checks count from here and not from zero.
  const int a0 = a->reads, t0 = twin->reads, o0 = other->reads;

  Frames(99, 0.1);  // 9.9 s
  EXPECT_EQ(a->reads, a0);
  // The steps stop at 9.9 s and continue to 10.1 s, staying clear of exactly 10 s, where summed
  // steps of 0.1 could fall on either side.
  Frames(2, 0.1);  // past 10 s: everything once
  EXPECT_EQ(a->reads, a0 + 1);
  EXPECT_EQ(twin->reads, t0 + 1);
  EXPECT_EQ(other->reads, o0 + 1);

  // Using one widget postpones the round by ten seconds and re-reads its twin after five.
  Frames(40, 0.1);  // 4 s into the period
  pm->JustClickedOn(wa);
  // 4.9 s after the use the twin is still unread; two more frames bring it to 5.1 s.
  Frames(49, 0.1);
  EXPECT_EQ(twin->reads, t0 + 1);
  Frames(2, 0.1);
  EXPECT_EQ(twin->reads, t0 + 2);
  // The used widget already shows its new state and the plug is unrelated, so neither is read
  // along with the twin.
  EXPECT_EQ(a->reads, a0 + 1);
  EXPECT_EQ(other->reads, o0 + 1);
  Frames(48, 0.1);  // 9.9 s after the use
  EXPECT_EQ(other->reads, o0 + 1);
  // 4.9 + 0.2 + 4.8 + 0.2 = 10.1 s since the use. The postponed round now reads the used widget
  // and the plug once each.
  Frames(2, 0.1);
  EXPECT_EQ(other->reads, o0 + 2);
  EXPECT_EQ(a->reads, a0 + 2);
}

TEST_F(PlaceDevicesManagerTest, ARoundSkipsAWidgetWhosePreviousReadIsStillWaiting) {
  auto slow = std::make_shared<RecordingDevice>("slow", "Slow lamp", Capability::Switch);
  auto quick = std::make_shared<RecordingDevice>("quick", "Plug", Capability::Switch);
  slow->readSeconds = 25.0;  // a service that answers after two and a half rounds
  Place(slow);
  Place(quick);
  // The count goes up when a read starts, before the wait, so s0 already includes the slow lamp's
  // unanswered read. A round that did not skip it would show as s0 + 1.
  const int s0 = slow->reads, q0 = quick->reads;
  Frames(101, 0.1);  // 10 s: the slow lamp's first read is still waiting
  EXPECT_EQ(slow->reads, s0);
  EXPECT_EQ(quick->reads, q0 + 1);
  Frames(101, 0.1);  // 20 s: still waiting
  EXPECT_EQ(slow->reads, s0);
  EXPECT_EQ(quick->reads, q0 + 2);
  Frames(101, 0.1);  // 30 s: it answered at 25 s, so this round reads it again
  EXPECT_EQ(slow->reads, s0 + 1);
  EXPECT_EQ(quick->reads, q0 + 3);
}

TEST_F(PlaceDevicesManagerTest, PlacedWidgetsAreRebuiltAndRemovedOneByOne) {
  auto lamp = std::make_shared<RecordingDevice>("2", "Hall", kLight);
  // A different heading for each placement gives two positions for the same device id. The styles,
  // 1 and 2, tell the widgets apart later.
  cameraNode->SetEulerAngles({40, 0, 0});
  Place(lamp, 1);
  cameraNode->SetEulerAngles({40, 30, 0});
  Place(lamp, 2);
  ASSERT_EQ(parts.devicesManager->LoadPlacedDevices().size(), 2u);

  // Takes the widgets out of the scene but leaves the stored records, from which LoadPlacedDevices
  // builds them again in stored order.
  pm->UnplaceExistingDevices();
  Frames(1);
  // Placing may have logged events of its own; clearing them lets the test require exactly one
  // from the load.
  engine::Analytics::ClearRecentEvents();
  pm->LoadPlacedDevices();
  ASSERT_EQ(pm->AllPlacedDevices().size(), 2u);
  EXPECT_EQ(pm->AllPlacedDevices()[0]->GetDeviceIconStyle(), 1);
  EXPECT_EQ(pm->AllPlacedDevices()[1]->GetDeviceIconStyle(), 2);
  const auto events = engine::Analytics::RecentEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "PlaceDeviceManager.LoadPlacedDevices");
  // The property is a variant, and std::get throws if it holds a type other than a 64-bit integer,
  // so the stored type is checked as well as the value.
  EXPECT_EQ(std::get<int64_t>(events[0].properties.at("allPlacedDevices")), 2);

  // Remove the second placement: the first one stays, now and after a rebuild.
  IDeviceWrapper* second = pm->AllPlacedDevices()[1];
  pm->EnableRemovalMode();
  // IDeviceWrapper does not offer HandleClick here, so the cast goes across to the widget's other
  // interface. In removal mode the tap opens the dialog and remembers this widget.
  dynamic_cast<IClickHandler*>(second)->HandleClick();
  EXPECT_TRUE(pm->removeDevicePlacementDialog->activeSelf());
  EXPECT_EQ(pm->deviceNameToRemove->text, "Remove Hall from this floor?");
  pm->OnConfirmedRemoveDevicePlacementClicked();
  // Both placements share an id, so a second confirmation that still acted would remove the
  // remaining lamp.
  pm->OnConfirmedRemoveDevicePlacementClicked();  // nothing remembered any more
  Frames(1);
  // Rebuilding from storage shows that the right record was deleted, not just the right widget.
  pm->UnplaceExistingDevices();
  Frames(1);
  pm->LoadPlacedDevices();
  ASSERT_EQ(pm->AllPlacedDevices().size(), 1u);
  EXPECT_EQ(pm->AllPlacedDevices()[0]->GetDeviceIconStyle(), 1);
}

}  // namespace
}  // namespace havrelo::testing

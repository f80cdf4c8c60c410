#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/host/ScriptRunner.h"
#include "engine/core/Time.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/gui/GuiSystem.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/platform/FilePicker.h"
#include "engine/render/Camera.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

struct Seen {
  int count;
  TouchPhase phase;
  Vector2 position;
};

class ScriptRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Input::Reset();
    Time::Reset();
    Time::UseDrivenClock(true);
    Time::SetDrivenFrameStep(1.0 / 30.0);
  }
  void TearDown() override {
    Input::Reset();
    Time::SetDrivenFrameStep(0.0);
    Time::UseDrivenClock(false);
  }
  // Runs frames until the script ends; records the first touch of every frame.
  std::vector<Seen> Run(ScriptRunner& s, int maxFrames = 200) {
    std::vector<Seen> seen;
    for (int i = 0; i < maxFrames && !s.finished(); ++i) {
      s.BeforeFrame(scene, gui, 960);
      Time::BeginFrame();
      Input::BeginFrame();
      const Touch t = Input::GetTouch(0);
      seen.push_back({Input::touchCount(), t.phase, t.position});
    }
    return seen;
  }
  Scene scene;
  GuiSystem gui;
};

TEST_F(ScriptRunnerTest, DragGoesDownMovesAndLiftsInScreenCoordinates) {
  ScriptRunner s;
  ASSERT_TRUE(s.Load("drag 100,200 300,200 4f\n"));
  const auto seen = Run(s);
  ASSERT_EQ(seen.size(), 6u);  // down, four moves, up
  EXPECT_EQ(seen[0].phase, TouchPhase::Began);
  EXPECT_EQ(seen[0].position, Vector2(100, 760));  // the script counts y from the top
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)].phase, TouchPhase::Moved);
  EXPECT_EQ(seen[4].position, Vector2(300, 760));
  EXPECT_EQ(seen[5].phase, TouchPhase::Ended);
}

TEST_F(ScriptRunnerTest, PointsInSharesOfTheScreenLandOnTheSameSpotAtEverySize) {
  for (const int w : {540, 1080}) {
    const float h = 960;  // the height the runner is given below
    Application::SetScreenSize(w, 960);
    ScriptRunner s;
    ASSERT_TRUE(s.Load("drag 50%,25% 75%,25% 4f\n"));
    const auto seen = Run(s);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].position, Vector2(w * 0.5f, h * 0.75f)) << w;
    EXPECT_EQ(seen[4].position, Vector2(w * 0.75f, h * 0.75f)) << w;
    Input::Reset();
  }
}

TEST_F(ScriptRunnerTest, TapsAShownSceneNodeWhereTheCameraShowsIt) {
  Application::SetScreenSize(540, 960);
  SceneNode* camNode = scene.CreateNode("Camera");
  camNode->AddComponent<Camera>();
  // A hidden node of the same name comes first and is passed over.
  scene.CreateNode("Lamp")->SetActive(false);
  SceneNode* lamp = scene.CreateNode("Lamp");
  SceneNode* body = scene.CreateNode("Body", lamp);
  lamp->SetPosition({0, 0, 5});
  body->SetLocalPosition({1, 0, 0});
  ScriptRunner s;
  ASSERT_TRUE(s.Load("tap Lamp\ntap Lamp/Body\ntap Nowhere\n"));
  const auto seen = Run(s);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0].phase, TouchPhase::Began);
  EXPECT_NEAR(seen[0].position.x, 270.0f, 0.5f);
  EXPECT_NEAR(seen[0].position.y, 480.0f, 0.5f);
  const Vector3 expected = camNode->GetComponent<Camera>()->WorldToScreenPoint(body->position());
  EXPECT_NEAR(seen[2].position.x, expected.x, 0.5f);
  EXPECT_GT(seen[2].position.x, 270.0f);
  EXPECT_EQ(s.failures(), 1);  // no node called Nowhere
}

// A drag along a widget's track names the track and points of its own frame, so it lands on the
// track wherever the camera has gone; a path reads the widget's 3D text.
TEST_F(ScriptRunnerTest, DragsBetweenPointsOfANodesFrameAndReadsA3DText) {
  Application::SetScreenSize(540, 960);
  scene.CreateNode("Camera")->AddComponent<Camera>();
  SceneNode* widget = scene.CreateNode("Shade");
  widget->SetPosition({0.5f, 0, 5});
  SceneNode* track = scene.CreateNode("Scroll", scene.CreateNode("Frame", widget));
  track->SetLocalScale({1, 0.5f, 1});
  scene.CreateNode("Level", widget)->AddComponent<TextMesh>()->SetText("40%");
  scene.CreateNode("OtherLook", widget)->SetActive(false);
  ScriptRunner s;
  ASSERT_TRUE(s.Load("drag Shade/Scroll@0,-1,0 Shade/Scroll@0,1,0 2f\n"
                     "expect-text Shade/Level \"40%\"\n"
                     "expect-text Shade/Level \"41%\"\n"
                     "expect-active Shade/Scroll true\n"
                     "expect-active Shade/OtherLook false\n"
                     "expect-active Shade/OtherLook true\n"
                     "tap Shade/Scroll@0,1\n"));
  const auto seen = Run(s);
  ASSERT_GE(seen.size(), 4u);
  Camera* cam = Camera::main();
  const Vector3 bottom = cam->WorldToScreenPoint(track->TransformPoint({0, -1, 0}));
  const Vector3 top = cam->WorldToScreenPoint(track->TransformPoint({0, 1, 0}));
  EXPECT_NEAR(seen[0].position.x, bottom.x, 0.5f);
  EXPECT_NEAR(seen[0].position.y, bottom.y, 0.5f);
  EXPECT_NEAR(seen[2].position.y, top.y, 0.5f);
  EXPECT_GT(top.y, bottom.y + 10.0f);  // half a metre of track, 5 m away
  // The wrong level, the hidden look taken for shown, and a point with two coordinates.
  EXPECT_EQ(s.failures(), 3);
}

TEST_F(ScriptRunnerTest, PinchSpreadsTwoFingersAboutTheCentreAndWaitsAreExact) {
  ScriptRunner s;
  ASSERT_TRUE(s.Load("wait 0.5\npinch 270,480 2 3f\n"));
  // As the host does: the script's step, then the frame (clock first, then input).
  int frames = 0;
  do {
    s.BeforeFrame(scene, gui, 960);
    Time::BeginFrame();
    Input::BeginFrame();
    ++frames;
  } while (Input::touchCount() == 0 && frames < 100);
  // The wait began in the first frame (clock 1/30): the pinch starts exactly 15 frames later.
  EXPECT_EQ(frames, 16);
  EXPECT_NEAR(Time::time(), 1.0 / 30.0 + 0.5, 1e-4);
  ASSERT_EQ(Input::touchCount(), 2);
  const float before = glm::distance(Input::GetTouch(0).position, Input::GetTouch(1).position);
  for (int i = 0; i < 3; ++i) {
    s.BeforeFrame(scene, gui, 960);
    Time::BeginFrame();
    Input::BeginFrame();
  }
  const Touch a = Input::GetTouch(0), b = Input::GetTouch(1);
  EXPECT_NEAR(glm::distance(a.position, b.position) / before, 2.0f, 1e-4f);
  EXPECT_EQ((a.position + b.position) * 0.5f, Vector2(270, 480));
}

// The fingers' spread is a share of the screen's height, so a pinch or a turn covers the same
// angle of a 3D view on a phone's tall screen as in a small window (100 pixels at 960 high).
TEST_F(ScriptRunnerTest, PinchAndTurnSpreadScalesWithTheScreenHeight) {
  const struct {
    const char* line;
    int height;
    float spread;  // the fingers' distance on the first frame
  } cases[] = {{"pinch 50,50 1.5 2f\n", 960, 200.0f},
               {"pinch 50,50 1.5 2f\n", 2340, 487.5f},
               {"turn 50,50 90 2f\n", 2340, 487.5f},
               {"pinch 50,50 1.5 2f\n", 480, 100.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + std::to_string(c.height));
    Input::Reset();
    ScriptRunner s;
    ASSERT_TRUE(s.Load(c.line));
    s.BeforeFrame(scene, gui, c.height);
    Time::BeginFrame();
    Input::BeginFrame();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_NEAR(glm::distance(Input::GetTouch(0).position, Input::GetTouch(1).position), c.spread,
                1e-3f);
    // The centre stays the point given, counted from the top of that screen.
    EXPECT_EQ((Input::GetTouch(0).position + Input::GetTouch(1).position) * 0.5f,
              Vector2(50.0f, static_cast<float>(c.height) - 50.0f));
  }
}

TEST_F(ScriptRunnerTest, UnknownCommandsAndMissingArgumentsAreRefusedWithTheLine) {
  ScriptRunner s;
  std::string error;
  EXPECT_FALSE(s.Load("wait 1\nscreenshot\n", &error));
  EXPECT_NE(error.find("line 2"), std::string::npos);
  EXPECT_FALSE(s.Load("jump 3\n", &error));
  EXPECT_NE(error.find("unknown command 'jump'"), std::string::npos);
  EXPECT_TRUE(s.Load("# only a comment\n\n", &error));
  EXPECT_TRUE(s.finished());
}

TEST_F(ScriptRunnerTest, PickAndExportLinesAnswerTheFilePicker) {
  FilePicker::UseScripted();
  const auto dir = std::filesystem::temp_directory_path() /
                   ("havrelo-script-pick-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Application::Configure(dir / "data", dir / "cache");  // picked copies land in the cache
  { std::ofstream(dir / "home.zip") << "zip"; }
  ScriptRunner s;
  std::string error;
  ASSERT_TRUE(s.Load("pick cancel\npick " + (dir / "home.zip").string() + "\nexport-to " +
                         (dir / "out.zip").string() + "\n",
                     &error))
      << error;
  Run(s);
  std::vector<std::optional<std::string>> picks;
  for (int i = 0; i < 2; ++i) FilePicker::Get().PickFile([&](auto p) { picks.push_back(p); }, {});
  bool exported = false;
  FilePicker::Get().ExportFile((dir / "home.zip").string(), [&](bool ok) { exported = ok; });
  MainThreadQueue::Drain();
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_FALSE(picks[0]);
  EXPECT_TRUE(picks[1]);
  EXPECT_TRUE(exported);
  EXPECT_TRUE(std::filesystem::exists(dir / "out.zip"));
  std::filesystem::remove_all(dir);
  FilePicker::Set(nullptr);
}

}  // namespace
}  // namespace engine

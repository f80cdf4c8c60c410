/*
 * Checks how raw finger, mouse and key events become per-frame touches and key states. Events are
 * queued first and show up in the queries after the next BeginFrame, so each test alternates
 * between feeding events and starting frames. Mouse wheel and right button are turned into
 * two-finger gestures, which code reading touches can handle like real ones.
 */
#include <gtest/gtest.h>

#include "engine/input/Input.h"

namespace engine {
namespace {

// Input is static, so it is reset on both sides to keep fingers and keys from leaking between
// tests.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { Input::Reset(); }
  void TearDown() override { Input::Reset(); }
};

TEST_F(InputTest, FingerGoesThroughItsPhasesWithPerFrameMovement) {
  Input::FingerDown(0, {10, 20});
  Input::BeginFrame();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  Input::BeginFrame();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
  Input::FingerMove(0, {15, 18});
  Input::FingerMove(0, {30, 25});
  Input::BeginFrame();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
  // Both moves count as one: the delta runs from the last frame's (10, 20) to (30, 25).
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(20, 5));
  Input::FingerUp(0, {31, 25});
  Input::BeginFrame();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_EQ(Input::GetTouch(0).position, Vector2(31, 25));
  Input::BeginFrame();
  EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, TapWithinOneFrameIsBeganThenEnded) {
  Input::MouseButton(0, true, {100, 100});
  Input::MouseButton(0, false, {100, 100});
  Input::BeginFrame();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  // The release is held back for a frame; applied at once, it would hide the Began phase from code
  // that polls once per frame.
  Input::BeginFrame();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  Input::BeginFrame();
  EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, WheelIsAPinchAboutTheCursorAndRightDragATurn) {
  const Vector2 c(200, 300);
  Input::MouseWheel(1.0f, c);
  Input::BeginFrame();
  ASSERT_EQ(Input::touchCount(), 2);
  const float before = glm::distance(Input::GetTouch(0).position, Input::GetTouch(1).position);
  // The wheel gesture plays out over frames: the fingers land, move apart here, then lift in the
  // next one.
  Input::BeginFrame();
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
  const Touch a = Input::GetTouch(0), b = Input::GetTouch(1);
  EXPECT_NEAR(glm::distance(a.position, b.position) / before, Input::kWheelFactor, 1e-4f);
  EXPECT_NEAR(glm::distance((a.position + b.position) * 0.5f, c), 0.0f, 1e-4f);
  Input::BeginFrame();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  Input::BeginFrame();
  EXPECT_EQ(Input::touchCount(), 0);

  Input::MouseButton(1, true, c);
  Input::BeginFrame();
  ASSERT_EQ(Input::touchCount(), 2);
  // Dividing 90 degrees by the degrees per pixel gives the cursor distance needed.
  Input::MouseMove(c + Vector2(0.25f / Input::kTurnDegreesPerPixel * 360.0f, 0));  // a quarter turn
  Input::BeginFrame();
  const Touch p = Input::GetTouch(0), q = Input::GetTouch(1);
  EXPECT_EQ(q.phase, TouchPhase::Moved);
  // Same spread, same centre, the pair turned by 90 degrees.
  EXPECT_NEAR(glm::distance(p.position, q.position), 2 * Input::kGestureRadius, 1e-3f);
  EXPECT_NEAR(glm::distance((p.position + q.position) * 0.5f, c), 0.0f, 1e-3f);
  // A level pair turned by a quarter stands upright, so the second finger shares the centre's x.
  EXPECT_NEAR(q.position.x, c.x, 1e-3f);
  Input::MouseButton(1, false, c);
  Input::BeginFrame();
  EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Ended);
}

TEST_F(InputTest, EscapeIsDownForOneFrame) {
  Input::KeyDown(KeyCode::Escape);
  Input::BeginFrame();
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
  Input::BeginFrame();
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
  // GetKeyDown reports only the frame of the press, while GetKey holds until the release is taken
  // in by a BeginFrame.
  EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
  Input::KeyUp(KeyCode::Escape);
  Input::BeginFrame();
  EXPECT_FALSE(Input::GetKey(KeyCode::Escape));
}

}  // namespace
}  // namespace engine

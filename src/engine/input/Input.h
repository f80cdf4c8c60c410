#pragma once
// The touch model the application reads, and the feed the host (window, headless script) writes.
// Screen positions are pixels with the origin at the bottom left, y up. Events fed during a frame
// take effect at the next BeginFrame, so a frame sees one consistent set of touches; a finger that
// goes down and up before a frame starts is reported as Began in one frame and Ended in the next,
// so no tap is lost. Frame thread only.
//
// Desktop mapping: the left mouse button is finger 0; a wheel step is a two-finger pinch about the
// cursor (spreading for steps > 0) spread over three frames; dragging with the right button is a
// two-finger turn about the point where it was pressed (fingers 100 and 101).

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  TouchPhase phase = TouchPhase::Began;
  Vector2 position{0.0f};
  Vector2 deltaPosition{0.0f};  // movement since the last frame
};

enum class KeyCode {
  Escape,
  Return,
  Backspace,
  Delete,
  Tab,
  LeftArrow,
  RightArrow,
  Home,
  End,
  UpArrow,
  DownArrow,
  W,
  A,
  S,
  D,
  Count  // not a key
};

class Input {
 public:
  // Application side.
  static int touchCount();
  // In the order the fingers went down; `index` out of range gives a default touch.
  static Touch GetTouch(int index);
  static bool GetKeyDown(KeyCode key);
  static bool GetKey(KeyCode key);
  // Text typed this frame (UTF-8).
  static const std::string& inputString();
  static Vector2 mousePosition();
  // Wheel steps this frame that went to what scrolls instead of becoming a pinch (see below).
  static float mouseWheel();
  // Who takes the wheel at a point: where it answers true (a list under the pointer), a wheel
  // step is kept for mouseWheel() and makes no pinch. One taker; an empty one removes it.
  static void SetWheelTaker(std::function<bool(Vector2)> takesWheelAt);

  // Host side: the feed. Finger ids are small integers chosen by the feeder.
  static void FingerDown(int fingerId, Vector2 position);
  static void FingerMove(int fingerId, Vector2 position);
  static void FingerUp(int fingerId, Vector2 position);
  static void FingerCancel(int fingerId);
  static void KeyDown(KeyCode key);
  static void KeyUp(KeyCode key);
  static void Text(const std::string& utf8);
  // The mouse, mapped as above. Button 0 = left, 1 = right.
  static void MouseMove(Vector2 position);
  static void MouseButton(int button, bool down, Vector2 position);
  static void MouseWheel(float steps, Vector2 position);
  // Applies the events fed since the last frame; called once at the start of each frame.
  static void BeginFrame();
  // Forgets every touch, key and pending event; for tests and a new host.
  static void Reset();

  // Distance of each synthetic finger from the centre of a wheel pinch or right-drag turn, and
  // the turn in degrees per pixel of horizontal drag.
  static constexpr float kGestureRadius = 120.0f;
  static constexpr float kWheelFactor = 1.15f;
  static constexpr float kTurnDegreesPerPixel = 0.4f;
};

}  // namespace engine

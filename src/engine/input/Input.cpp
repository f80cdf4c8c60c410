/*
 * Queues input events as the host feeds them and turns each frame's share into a stable picture of
 * touches, keys, text and pointer. The feeding calls append to per-frame event lists, and
 * BeginFrame takes the front list, applies it in order to the shared state and rebuilds the touch
 * list. The reading calls only look at that result, so they change at BeginFrame or Reset and not
 * while events are fed. Mouse buttons, drags and the wheel are translated into finger events while
 * being fed, so they pass through the same queue.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace engine {
namespace {

enum class EventKind { Down, Move, Up, Cancel, KeyDown, KeyUp, Text, Mouse };

struct Event {
  EventKind kind;
  int finger = 0;
  Vector2 position{0.0f};
  KeyCode key = KeyCode::Escape;
  std::string text;
};

struct Finger {
  int id = 0;
  Vector2 position{0.0f};
  Vector2 framePosition{0.0f};  // where it was when the frame began
  TouchPhase phase = TouchPhase::Began;
  bool ended = false;
};

// Sizes the key arrays, which are indexed by KeyCode without a check, so a new key must be listed
// before Count.
constexpr int kKeyCount = static_cast<int>(KeyCode::Count);
// Ids of the synthetic fingers; a host feeding real fingers under these ids or 0 would mix them
// with the mouse gestures.
constexpr int kTurnA = 100, kTurnB = 101, kPinchA = 102, kPinchB = 103;

struct State {
  std::deque<std::vector<Event>> future{1};  // [0] = applied at the next BeginFrame
  std::vector<Finger> fingers;
  std::vector<Touch> touches;
  bool keys[kKeyCount] = {};
  bool keysDown[kKeyCount] = {};
  std::string typed;
  Vector2 mouse{0.0f};
  // Button state and turnCentre change at feed time, ahead of the queue, because later mouse calls
  // in the same frame depend on them.
  bool leftDown = false;
  bool rightDown = false;
  Vector2 turnCentre{0.0f};
  float wheelFed = 0.0f, wheel = 0.0f;  // steps fed for the next frame; this frame's
};

std::function<bool(Vector2)>& WheelTaker() {
  static std::function<bool(Vector2)> taker;  // frame thread only
  return taker;
}

State& S() {
  static State s;  // frame thread only
  return s;
}

// Frame 0 is the next BeginFrame; the queue grows as needed, so a gesture can be laid out several
// frames ahead.
void Push(size_t frame, Event e) {
  auto& f = S().future;
  while (f.size() <= frame) f.emplace_back();
  f[frame].push_back(std::move(e));
}

// The two fingers lie opposite each other: at 0 degrees and radius 120 they are at c - (120, 0)
// and c + (120, 0).
Vector2 Around(Vector2 c, float radius, float degrees, bool second) {
  const float a = degrees * kDeg2Rad;
  const Vector2 d(std::cos(a) * radius, std::sin(a) * radius);
  return second ? c + d : c - d;
}

// Ended fingers are skipped, so an id that goes down again in the frame it ended gets a new entry,
// and both touches are reported.
Finger* FindFinger(int id) {
  for (auto& f : S().fingers)
    if (f.id == id && !f.ended) return &f;
  return nullptr;
}

}  // namespace

int Input::touchCount() { return static_cast<int>(S().touches.size()); }
Touch Input::GetTouch(int index) {
  const auto& t = S().touches;
  if (index < 0 || index >= static_cast<int>(t.size())) return {};
  return t[static_cast<size_t>(index)];
}
bool Input::GetKeyDown(KeyCode key) { return S().keysDown[static_cast<int>(key)]; }
bool Input::GetKey(KeyCode key) { return S().keys[static_cast<int>(key)]; }
const std::string& Input::inputString() { return S().typed; }
Vector2 Input::mousePosition() { return S().mouse; }

void Input::FingerDown(int id, Vector2 p) { Push(0, {EventKind::Down, id, p, {}, {}}); }
void Input::FingerMove(int id, Vector2 p) { Push(0, {EventKind::Move, id, p, {}, {}}); }
void Input::FingerUp(int id, Vector2 p) { Push(0, {EventKind::Up, id, p, {}, {}}); }
void Input::FingerCancel(int id) { Push(0, {EventKind::Cancel, id, {}, {}, {}}); }
void Input::KeyDown(KeyCode k) { Push(0, {EventKind::KeyDown, 0, {}, k, {}}); }
void Input::KeyUp(KeyCode k) { Push(0, {EventKind::KeyUp, 0, {}, k, {}}); }
void Input::Text(const std::string& utf8) { Push(0, {EventKind::Text, 0, {}, {}, utf8}); }

void Input::MouseMove(Vector2 p) {
  State& s = S();
  Push(0, {EventKind::Mouse, 0, p, {}, {}});
  if (s.leftDown) FingerMove(0, p);
  if (s.rightDown) {
    // The angle is measured from the press point, not accumulated: 100 pixels to the right gives
    // 40 degrees, and dragging back gives 0 again.
    const float angle = (p.x - s.turnCentre.x) * kTurnDegreesPerPixel;
    FingerMove(kTurnA, Around(s.turnCentre, kGestureRadius, angle, false));
    FingerMove(kTurnB, Around(s.turnCentre, kGestureRadius, angle, true));
  }
}

void Input::MouseButton(int button, bool down, Vector2 p) {
  State& s = S();
  Push(0, {EventKind::Mouse, 0, p, {}, {}});
  if (button == 0) {
    if (down == s.leftDown) return;
    s.leftDown = down;
    down ? FingerDown(0, p) : FingerUp(0, p);
  } else if (button == 1) {
    if (down && !s.rightDown) {
      s.rightDown = true;
      s.turnCentre = p;
      FingerDown(kTurnA, Around(p, kGestureRadius, 0.0f, false));
      FingerDown(kTurnB, Around(p, kGestureRadius, 0.0f, true));
    } else if (!down && s.rightDown) {
      s.rightDown = false;
      FingerUp(kTurnA, p);
      FingerUp(kTurnB, p);
    }
  }
}

void Input::MouseWheel(float steps, Vector2 p) {
  if (steps == 0.0f) return;
  // Over what scrolls (a list), the wheel scrolls it and is no pinch.
  if (WheelTaker() && WheelTaker()(p)) {
    S().wheelFed += steps;
    return;
  }
  // One step up spreads the radius from 120 to 138; one step down shrinks it to about 104.3.
  const float to = kGestureRadius * std::pow(kWheelFactor, steps);
  // Down, spread, up: three frames, so the gesture has a frame with movement.
  Push(0, {EventKind::Down, kPinchA, p - Vector2(kGestureRadius, 0), {}, {}});
  Push(0, {EventKind::Down, kPinchB, p + Vector2(kGestureRadius, 0), {}, {}});
  Push(1, {EventKind::Move, kPinchA, p - Vector2(to, 0), {}, {}});
  Push(1, {EventKind::Move, kPinchB, p + Vector2(to, 0), {}, {}});
  Push(2, {EventKind::Up, kPinchA, p - Vector2(to, 0), {}, {}});
  Push(2, {EventKind::Up, kPinchB, p + Vector2(to, 0), {}, {}});
}

void Input::BeginFrame() {
  State& s = S();
  // Fingers that ended were kept through the last frame so their final phase could be read.
  std::erase_if(s.fingers, [](const Finger& f) { return f.ended; });
  for (auto& f : s.fingers) {
    f.framePosition = f.position;
    f.phase = TouchPhase::Stationary;
  }
  std::fill(std::begin(s.keysDown), std::end(s.keysDown), false);
  s.typed.clear();
  s.wheel = s.wheelFed;
  s.wheelFed = 0.0f;

  // The list is taken out of the queue before the loop, so a Push(0) made inside it lands in the
  // next frame; the queue must keep at least one list for front().
  std::vector<Event> events = std::move(s.future.front());
  s.future.pop_front();
  if (s.future.empty()) s.future.emplace_back();
  for (size_t i = 0; i < events.size(); ++i) {
    Event& e = events[i];
    switch (e.kind) {
      case EventKind::Down: {
        if (Finger* f = FindFinger(e.finger)) {
          f->position = e.position;  // a repeated down is a move
          break;
        }
        s.fingers.push_back({e.finger, e.position, e.position, TouchPhase::Began, false});
        break;
      }
      case EventKind::Move:
        if (Finger* f = FindFinger(e.finger)) f->position = e.position;
        break;
      case EventKind::Up:
      case EventKind::Cancel: {
        Finger* f = FindFinger(e.finger);
        if (f == nullptr) break;
        // Began here means the finger went down in this very frame, as older ones were set to
        // Stationary above.
        if (f->phase == TouchPhase::Began) {
          // Down and up within one frame: report the end in the next one.
          Push(0, e);
          break;
        }
        // A cancel event carries no position, so the finger keeps its last one.
        if (e.kind == EventKind::Up) f->position = e.position;
        f->phase = e.kind == EventKind::Up ? TouchPhase::Ended : TouchPhase::Canceled;
        f->ended = true;
        break;
      }
      case EventKind::KeyDown:
        // Key repeats while held don't count as new presses, and a press released within the same
        // frame still shows in keysDown.
        if (!s.keys[static_cast<int>(e.key)]) s.keysDown[static_cast<int>(e.key)] = true;
        s.keys[static_cast<int>(e.key)] = true;
        break;
      case EventKind::KeyUp:
        s.keys[static_cast<int>(e.key)] = false;
        break;
      case EventKind::Text:
        s.typed += e.text;
        break;
      case EventKind::Mouse:
        s.mouse = e.position;
        break;
    }
  }
  s.touches.clear();
  for (auto& f : s.fingers) {
    // A finger that went down and moved in one frame stays Began; its movement still shows in the
    // delta.
    if (f.phase == TouchPhase::Stationary && f.position != f.framePosition)
      f.phase = TouchPhase::Moved;
    s.touches.push_back({f.id, f.phase, f.position, f.position - f.framePosition});
  }
  // Finger 0 overrides the pointer while it is down, so a plain touch moves mousePosition too.
  if (FindFinger(0) != nullptr) s.mouse = FindFinger(0)->position;
}

// The wheel taker lives outside State and survives a reset.
void Input::Reset() { S() = State{}; }

float Input::mouseWheel() { return S().wheel; }

void Input::SetWheelTaker(std::function<bool(Vector2)> takesWheelAt) {
  WheelTaker() = std::move(takesWheelAt);
}

}  // namespace engine

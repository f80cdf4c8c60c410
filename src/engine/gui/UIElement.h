#pragma once
// The base of every 2D control: a rectangle laid out by anchors within its parent's rectangle
// (the canvas for top-level elements). Anchors are fractions of the parent (0,0 bottom left, 1,1
// top right); offsets are in canvas units (the canvas's reference pixels) added to the anchored
// corners. A node without an element passes its parent's rectangle on to its children. Shown
// exactly while its node is active in the hierarchy and the component enabled. Frame thread only.

#include <string>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace engine {

// Pixels, origin at the bottom left of the screen, y up.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool Contains(Vector2 p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  bool operator==(const Rect&) const = default;
};

class UIElement : public Component {
 public:
  Vector2 anchorMin{0.0f, 0.0f};
  Vector2 anchorMax{1.0f, 1.0f};
  Vector2 offsetMin{0.0f, 0.0f};
  Vector2 offsetMax{0.0f, 0.0f};
  // Whether the element counts for "pointer over the interface" and catches touches.
  bool raycastTarget = true;

  // Anchors to a point of the parent with a fixed size (canvas units) around it.
  void SetAnchoredBox(Vector2 anchor, Vector2 centreOffset, Vector2 size) {
    anchorMin = anchorMax = anchor;
    offsetMin = centreOffset - size * 0.5f;
    offsetMax = centreOffset + size * 0.5f;
  }
  // Stretches across the parent with the given margins (left, bottom, right, top).
  void SetStretch(float left, float bottom, float right, float top) {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    offsetMin = {left, bottom};
    offsetMax = {-right, -top};
  }

  // The rectangle of the last layout, in screen pixels.
  const Rect& screenRect() const { return screenRect_; }
  void SetScreenRect(const Rect& r) { screenRect_ = r; }

 private:
  Rect screenRect_;
};

}  // namespace engine

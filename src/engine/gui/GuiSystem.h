#pragma once
// Lays out and draws the 2D interface of a scene with Dear ImGui over the 3D view, feeds it from
// the touch model, and reports clicks and edits to the controls' handlers at the start of the next
// frame (inside the frame, so handlers may change the scene freely). Also answers whether the
// pointer is over the interface (EventSystem). One per host; Layout and IsPointerOver work without
// a GL context, Initialize/Draw need one. Frame thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/UIElement.h"

namespace engine {

class GlRenderer;
class Scene;
class Texture2D;

class GuiSystem {
 public:
  GuiSystem();
  ~GuiSystem();
  GuiSystem(const GuiSystem&) = delete;
  GuiSystem& operator=(const GuiSystem&) = delete;

  // Needs a current GL 3.3 context. Draws in the FontFile and the Theme current at this call.
  bool Initialize();

  // Computes every shown element's screen rectangle for a screen of w x h pixels.
  void Layout(Scene& scene, int width, int height);
  // Draws the laid-out interface into the bound framebuffer and collects the handlers to run.
  void Draw(int width, int height, float deltaTime);
  // The version of what the framebuffer holds when Draw begins (the renderer's screen view), set
  // before each Draw. With it, canvases marked cacheDrawing are shown from a kept image while
  // neither that picture nor their drawing changed; never set, everything is drawn every frame.
  void SetUnderlayVersion(uint64_t version);
  // The same for a host that has not yet put that picture into the framebuffer: the next Draw
  // calls `present` before it draws over the picture, and not at all when it shows the whole
  // screen from the kept image (which already holds the picture).
  void SetUnderlayVersion(uint64_t version, std::function<void()> present);
  // A host frame's pages over the view `renderer` drew without presenting it: the view goes into
  // `framebuffer` only when the pages do not cover the whole screen with their kept picture.
  void DrawOver(GlRenderer& renderer, unsigned framebuffer, int width, int height, float dt);
  // Whether the last Draw showed the kept canvases from their image; for tests and benchmarks.
  bool drewFromKeptImage() const;
  // Runs the handlers collected by the last Draw; the host calls it at the start of a frame.
  void DispatchEvents();

  // True while the first finger's touch is swallowed: it began as the second half of a double
  // click whose first half opened other controls under the pointer. It then clicks nothing and
  // counts as over the interface.
  bool IsSwallowingTouch() const;
  // True when `screenPoint` lies on a shown control that catches touches, or a dialog is open.
  bool IsPointerOver(Vector2 screenPoint) const;
  // The rectangle of the first shown element on a node of that name; false when none.
  bool FindControl(const std::string& nodeName, Rect& rect) const;
  // The on-screen rectangles of every control that takes touches, as of the last layout.
  void TouchTargetRects(std::vector<Rect>& out) const;
  // Whether the baked fonts draw the character (after a frame that showed it); for tests.
  bool CanDraw(char32_t codepoint) const;
  // The texture name of an image for drawing; set by the host to the renderer's uploader.
  void SetTextureResolver(std::function<uintptr_t(Texture2D&)> resolver);

  static GuiSystem* current();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether the current pointer (the first touch, else the mouse) is over the 2D interface.
class EventSystem {
 public:
  static bool IsPointerOverGameObject();
  // The touch with that finger id; false when there is no such touch.
  static bool IsPointerOverGameObject(int fingerId);
};

// The part of the screen not covered by cut-outs or system bars; the whole screen unless the host
// sets it. Pixels, origin at the bottom left.
class Screen {
 public:
  static Rect safeArea();
  static void SetSafeArea(const Rect& r);
  static void ClearSafeArea();
};

}  // namespace engine

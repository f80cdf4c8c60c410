#pragma once
// The root of a 2D interface. Its rectangle is the whole screen; canvas units are pixels of the
// reference resolution, scaled by the width ratio (portrait phones differ mostly in height), or
// with `fitReference` by the smaller of the width and height ratios, so that a window wider than
// the reference's shape does not blow the interface up past its height.
// Canvases draw in increasing sortOrder, over the 3D view.

#include "engine/gui/UIElement.h"

namespace engine {

class Canvas : public Component {
 public:
  Vector2 referenceResolution{540.0f, 960.0f};
  int sortOrder = 0;
  bool fitReference = false;
  // For a canvas that changes less often than the frame (the widgets' name plates): while neither
  // its drawing nor the view under it changed, it is shown from an image of both instead of being
  // drawn again. Only canvases drawn before every other one are kept so, and only while they show
  // no images and no dialog (an image's pixels change without its drawing changing).
  bool cacheDrawing = false;

  float scaleFactor() const { return scaleFactor_; }
  const Rect& pixelRect() const { return pixelRect_; }
  void SetLayout(const Rect& pixelRect, float scale) {
    pixelRect_ = pixelRect;
    scaleFactor_ = scale;
  }

 private:
  Rect pixelRect_;
  float scaleFactor_ = 1.0f;
};

}  // namespace engine

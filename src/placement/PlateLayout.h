#pragma once
// Where the name plates of the widgets go on screen: each wants to sit just above its widget's
// point; it is kept inside the allowed area (the safe area, less a margin), out of the page's
// own controls, and clear of the plates placed before it (nearer widgets first) beyond a small
// overlap. A plate that cannot be placed near its point is moved to the nearest free place within
// reach and gets a leader back to its point; one that finds no place is not shown. Pixels, y up.

#include <vector>

#include "engine/gui/UIElement.h"

namespace havrelo {

struct PlateRequest {
  engine::Vector2 anchor;  // the widget's point on screen
  engine::Vector2 size;    // the plate's width and height
};

struct PlatePlacement {
  engine::Rect rect;
  bool shown = false;
  bool leader = false;  // moved far from where it wanted to be: draw a line back to the anchor
};

class PlateLayout {
 public:
  static constexpr float kGap = 6.0f;              // between the anchor and the plate's bottom
  static constexpr float kSpacing = 4.0f;          // between plates moved apart
  static constexpr float kOverlap = 2.0f;          // plates may overlap this much
  static constexpr float kLeaderDistance = 28.0f;  // its point farther than this from it: a leader

  // Places plates in the order given; `out` gets one entry per request. `scale` multiplies the
  // distances above (the screen's width / 540).
  void Layout(const std::vector<PlateRequest>& plates, const engine::Rect& area,
              const std::vector<engine::Rect>& keepOut, float scale,
              std::vector<PlatePlacement>& out);

 private:
  bool Free(const engine::Rect& r, float overlap) const;
  void Add(const engine::Rect& r);
  void CellsOf(const engine::Rect& r, int& x0, int& y0, int& x1, int& y1) const;

  // Placed plates in a coarse grid of cells, so a test looks only at the plates near it.
  std::vector<engine::Rect> placed_;
  std::vector<std::vector<int>> cells_;
  engine::Rect area_;
  float cell_ = 64.0f;
  int columns_ = 1, rows_ = 1;
  std::vector<engine::Rect> keepOut_;
};

}  // namespace havrelo

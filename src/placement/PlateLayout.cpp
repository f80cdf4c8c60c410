/*
 * Greedy placement of rectangles: the requests are taken in order and each keeps the first
 * candidate place that fits, so earlier requests win over later ones. Layout clears the state of
 * the last run and builds a grid over the area. Each candidate is clamped into the area, pushed
 * off the keep-out rectangles and tested by Free. An accepted one goes through Add into the grid
 * cells that Free reads for the requests that follow.
 */
#include "placement/PlateLayout.h"

#include <algorithm>
#include <cmath>

namespace havrelo {

using engine::Rect;
using engine::Vector2;

namespace {

// Rectangles that only touch do not overlap. With `allowed` 2, spans 0..10 and 8..18 pass as
// clear, since 8 + 2 < 10 is false.
bool Overlaps(const Rect& a, const Rect& b, float allowed) {
  return a.x + allowed < b.xMax() && b.x + allowed < a.xMax() && a.y + allowed < b.yMax() &&
         b.y + allowed < a.yMax();
}

// The rectangle moved the least to lie inside `area` (centred on it when it is too large).
Rect ClampInto(Rect r, const Rect& area) {
  // std::clamp needs its lower bound not above its upper one, so the oversized case is split off:
  // width 120 in an area 0..100 gives x = -10.
  if (r.width >= area.width)
    r.x = area.x + (area.width - r.width) * 0.5f;
  else
    r.x = std::clamp(r.x, area.x, area.xMax() - r.width);
  if (r.height >= area.height)
    r.y = area.y + (area.height - r.height) * 0.5f;
  else
    r.y = std::clamp(r.y, area.y, area.yMax() - r.height);
  return r;
}

// Moves `r` out of `o` by the shortest of the four ways that stays inside `area`; false when
// none does.
bool PushOut(Rect& r, const Rect& o, const Rect& area) {
  const float moves[4][2] = {{0, o.yMax() - r.y},   // up
                             {0, o.y - r.yMax()},   // down
                             {o.xMax() - r.x, 0},   // right
                             {o.x - r.xMax(), 0}};  // left
  // Negative means no move has fitted yet. On equal distances the earlier entry of `moves` stays.
  float best = -1.0f;
  Rect chosen = r;
  for (const auto& m : moves) {
    Rect c = r;
    c.x += m[0];
    c.y += m[1];
    // The 0.01 slack keeps rounding from rejecting a move that ends flush with the area's edge.
    if (c.x < area.x - 0.01f || c.xMax() > area.xMax() + 0.01f || c.y < area.y - 0.01f ||
        c.yMax() > area.yMax() + 0.01f)
      continue;
    const float d = std::abs(m[0]) + std::abs(m[1]);
    if (best < 0.0f || d < best) {
      best = d;
      chosen = c;
    }
  }
  if (best < 0.0f) return false;
  r = chosen;
  return true;
}

}  // namespace

void PlateLayout::CellsOf(const Rect& r, int& x0, int& y0, int& x1, int& y1) const {
  // Coordinates outside the area fall into the border cells, so the indexes stay valid. With cells
  // of 64, an x 130 past the area's left edge is column 2.
  auto cx = [&](float x) {
    return std::clamp(static_cast<int>((x - area_.x) / cell_), 0, columns_ - 1);
  };
  auto cy = [&](float y) {
    return std::clamp(static_cast<int>((y - area_.y) / cell_), 0, rows_ - 1);
  };
  x0 = cx(r.x);
  x1 = cx(r.xMax());
  y0 = cy(r.y);
  y1 = cy(r.yMax());
}

bool PlateLayout::Free(const Rect& r, float overlap) const {
  for (const Rect& o : keepOut_)
    if (Overlaps(r, o, 0.0f)) return false;
  int x0, y0, x1, y1;
  CellsOf(r, x0, y0, x1, y1);
  // Overlapping rectangles share at least one cell, because Add uses the same CellsOf. A plate
  // spanning several cells may be tested more than once, which does not change the answer.
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      for (int i : cells_[static_cast<size_t>(y * columns_ + x)])
        if (Overlaps(r, placed_[static_cast<size_t>(i)], overlap)) return false;
  return true;
}

void PlateLayout::Add(const Rect& r) {
  const int index = static_cast<int>(placed_.size());
  placed_.push_back(r);
  int x0, y0, x1, y1;
  CellsOf(r, x0, y0, x1, y1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) cells_[static_cast<size_t>(y * columns_ + x)].push_back(index);
}

void PlateLayout::Layout(const std::vector<PlateRequest>& plates, const Rect& area,
                         const std::vector<Rect>& keepOut, float scale,
                         std::vector<PlatePlacement>& out) {
  // Done before the early return below, so `out` matches `plates` in size even when nothing can be
  // placed.
  out.assign(plates.size(), PlatePlacement{});
  area_ = area;
  // The lower limit keeps a cell at 16 pixels or more, so the divisions by it hold for a scale of
  // 0.
  cell_ = 64.0f * std::max(scale, 0.25f);
  columns_ = std::max(1, static_cast<int>(std::ceil(area.width / cell_)));
  rows_ = std::max(1, static_cast<int>(std::ceil(area.height / cell_)));
  cells_.resize(static_cast<size_t>(columns_ * rows_));
  // resize keeps the old contents of cells that remain, and their indexes refer to the previous
  // run's plates.
  for (auto& c : cells_) c.clear();
  placed_.clear();
  keepOut_.clear();
  for (const Rect& k : keepOut)
    if (Overlaps(k, area, 0.0f)) keepOut_.push_back(k);
  if (area.width <= 0.0f || area.height <= 0.0f) return;
  const float gap = kGap * scale, spacing = kSpacing * scale, overlap = kOverlap * scale;
  const float leader = kLeaderDistance * scale;
  for (size_t i = 0; i < plates.size(); ++i) {
    const PlateRequest& p = plates[i];
    // Centred over the anchor: at scale 1 an 80 by 30 plate for (100, 200) starts at (60, 206).
    const Rect wanted{p.anchor.x - p.size.x * 0.5f, p.anchor.y + gap, p.size.x, p.size.y};
    // Candidates: the wanted place, then steps up, down and to the sides, nearest first.
    const float dy = p.size.y + spacing, dx = p.size.x * 0.5f + spacing;
    // In units of dx and dy: for that 80 by 30 plate {0, 1} is 34 up and {1, 0} is 44 to the
    // right.
    const float steps[][2] = {{0, 0},  {0, 1},   {0, -1}, {1, 0},  {-1, 0}, {1, 1},  {-1, 1},
                              {1, -1}, {-1, -1}, {0, 2},  {0, -2}, {2, 0},  {-2, 0}, {0, 3},
                              {0, -3}, {2, 1},   {-2, 1}, {2, -1}, {-2, -1}};
    for (const auto& s : steps) {
      Rect r = wanted;
      r.x += s[0] * dx;
      r.y += s[1] * dy;
      r = ClampInto(r, area);
      // Out of the page's controls: a few pushes, each from one control it lies on.
      bool ok = true;
      // Leaving one control may land the plate on another, hence the repeats. If it still lies on
      // one after three, Free rejects the candidate.
      for (int pass = 0; pass < 3 && ok; ++pass) {
        bool moved = false;
        for (const Rect& k : keepOut_)
          if (Overlaps(r, k, 0.0f)) {
            ok = PushOut(r, k, area);
            moved = true;
            break;
          }
        if (!moved) break;
      }
      if (!ok || !Free(r, overlap)) continue;
      PlatePlacement& o = out[i];
      o.rect = r;
      o.shown = true;
      // A leader when the plate ended up away from its widget's point, not merely shifted.
      const Vector2 d{p.anchor.x - std::clamp(p.anchor.x, r.x, r.xMax()),
                      p.anchor.y - std::clamp(p.anchor.y, r.y, r.yMax())};
      // Squared lengths spare the root. At scale 1 the wanted place is 6 from its anchor (36 <
      // 784), while one step up with a 30 high plate is 40 away (1600) and gets a leader.
      o.leader = d.x * d.x + d.y * d.y > leader * leader;
      Add(r);
      break;
    }
  }
}

}  // namespace havrelo

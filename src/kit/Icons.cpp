/*
 * Draws the line icons and keeps them as textures. StrokesOf describes an icon as polylines and
 * arcs on the grid, with y growing downwards. Rasterize measures the distance from each pixel
 * centre to the nearest stroke and turns it into coverage. Get runs this on the first request for
 * an icon, stores the coverage as alpha and afterwards returns the same texture.
 */
#include "kit/Icons.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/render/Texture2D.h"

namespace havrelo {

namespace {

struct P {
  float x, y;
};

// One stroke: a polyline, or an arc (centre, radius, from and to in degrees, clockwise on screen).
struct Stroke {
  // Left empty for an arc, which uses the centre, radius and angles instead.
  std::vector<P> points;
  bool closed = false;
  bool arc = false;
  P centre{0, 0};
  float radius = 0, from = 0, to = 0;
};

Stroke Line(std::vector<P> points, bool closed = false) { return {std::move(points), closed}; }
Stroke Arc(P c, float r, float from, float to) {
  Stroke s;
  s.arc = true;
  s.centre = c;
  s.radius = r;
  s.from = from;
  s.to = to;
  return s;
}

std::vector<Stroke> StrokesOf(Icon icon) {
  switch (icon) {
    case Icon::Home:
      return {Line({{3, 11}, {12, 3.5f}, {21, 11}}), Line({{5.5f, 9.5f}, {5.5f, 20.5f}, {18.5f, 20.5f}, {18.5f, 9.5f}}),
              Line({{10, 20.5f}, {10, 15}, {14, 15}, {14, 20.5f}})};
    case Icon::Floor:
      return {Line({{12, 4}, {21, 9}, {12, 14}, {3, 9}}, true), Line({{3, 13.5f}, {12, 18.5f}, {21, 13.5f}})};
    case Icon::Scan:
      return {Line({{3, 8}, {3, 3}, {8, 3}}), Line({{16, 3}, {21, 3}, {21, 8}}),
              Line({{21, 16}, {21, 21}, {16, 21}}), Line({{8, 21}, {3, 21}, {3, 16}}),
              Line({{7, 12}, {17, 12}})};
    case Icon::Light:
      // With y down, 90 degrees points to the bottom. Sweeping from 140 to 400 passes over the top
      // and leaves a gap from 40 to 140 for the neck.
      return {Arc({12, 9.5f}, 6.0f, 140, 400), Line({{9.2f, 13.5f}, {9.2f, 17.5f}, {14.8f, 17.5f}, {14.8f, 13.5f}}),
              Line({{10, 21}, {14, 21}})};
    case Icon::Shade:
      return {Line({{3, 3.5f}, {21, 3.5f}}), Line({{5, 3.5f}, {5, 16.5f}, {19, 16.5f}, {19, 3.5f}}),
              Line({{5, 8}, {19, 8}}), Line({{5, 12.5f}, {19, 12.5f}}), Line({{12, 16.5f}, {12, 21}})};
    case Icon::Plug:
      return {Line({{9, 3}, {9, 8}}), Line({{15, 3}, {15, 8}}),
              Line({{6, 8}, {18, 8}, {18, 12}, {14, 16}, {10, 16}, {6, 12}}, true),
              Line({{12, 16}, {12, 21.5f}})};
    case Icon::Settings: {
      std::vector<Stroke> s{Arc({12, 12}, 3.0f, 0, 360), Arc({12, 12}, 7.0f, 0, 360)};
      // Eight teeth 45 degrees apart, running outwards from the ring at radius 7. For i = 1 the
      // tooth goes from about (16.95, 16.95) to (18.93, 18.93).
      for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * std::numbers::pi_v<float> / 4.0f;
        s.push_back(Line({{12 + 7.0f * std::cos(a), 12 + 7.0f * std::sin(a)},
                          {12 + 9.8f * std::cos(a), 12 + 9.8f * std::sin(a)}}));
      }
      return s;
    }
    case Icon::Back:
      return {Line({{15, 4}, {7, 12}, {15, 20}})};
    case Icon::Plus:
      return {Line({{12, 5}, {12, 19}}), Line({{5, 12}, {19, 12}})};
    case Icon::Trash:
      return {Line({{4, 6.5f}, {20, 6.5f}}), Line({{9, 6.5f}, {9, 3.5f}, {15, 3.5f}, {15, 6.5f}}),
              Line({{6, 6.5f}, {7, 20.5f}, {17, 20.5f}, {18, 6.5f}}), Line({{10, 10}, {10, 17}}),
              Line({{14, 10}, {14, 17}})};
    case Icon::ArrowUp:
      return {Line({{12, 20}, {12, 4}}), Line({{6, 10}, {12, 4}, {18, 10}})};
    case Icon::ArrowDown:
      return {Line({{12, 4}, {12, 20}}), Line({{6, 14}, {12, 20}, {18, 14}})};
    case Icon::ArrowLeft:
      return {Line({{20, 12}, {4, 12}}), Line({{10, 6}, {4, 12}, {10, 18}})};
    case Icon::ArrowRight:
      return {Line({{4, 12}, {20, 12}}), Line({{14, 6}, {20, 12}, {14, 18}})};
    case Icon::Rotate:
      // The arrowhead sits where the arc starts: at -60 degrees x is 12 + 8 * 0.5 = 16 and y is 12
      // - 8 * 0.866, about 5.1. Change the arc and these points together.
      return {Arc({12, 12}, 8.0f, -60, 230), Line({{16, 3.5f}, {16, 5.1f + 0.0f}, {20.5f, 5.5f}}),
              Line({{16, 5.1f}, {16.3f, 9.5f}})};
    case Icon::Check:
      return {Line({{4, 12.5f}, {9.5f, 18}, {20, 6.5f}})};
    case Icon::Close:
      return {Line({{6, 6}, {18, 18}}), Line({{18, 6}, {6, 18}})};
    case Icon::Link:
      return {Line({{10, 4}, {4, 4}, {4, 20}, {20, 20}, {20, 14}}), Line({{13, 4}, {20, 4}, {20, 11}}),
              Line({{20, 4}, {11, 13}})};
    case Icon::Count:
      break;
  }
  // No strokes, which Rasterize turns into zero coverage throughout.
  return {};
}

// Projects p onto the line and clamps to the ends. For a segment from (7, 12) to (17, 12) and p =
// (20, 16), t is 1.3, clamped to 1, and the distance to (17, 12) is 5. A segment of zero length
// counts as a point.
float SegmentDistance(P p, P a, P b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  float t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const float ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

// Raises the angle by full turns until it reaches the arc's start. For an arc from 140 to 400, a
// point to the right has angle 0, becomes 360 and lies on the sweep. One straight below has 90,
// becomes 450 and falls in the gap, where the nearer end point counts.
float ArcDistance(P p, const Stroke& s) {
  const float deg = std::numbers::pi_v<float> / 180.0f;
  float a = std::atan2(p.y - s.centre.y, p.x - s.centre.x) / deg;  // -180..180, clockwise on screen
  while (a < s.from) a += 360.0f;
  if (a <= s.to) {
    const float r = std::hypot(p.x - s.centre.x, p.y - s.centre.y);
    return std::fabs(r - s.radius);
  }
  auto end = [&](float angle) {
    return P{s.centre.x + s.radius * std::cos(angle * deg), s.centre.y + s.radius * std::sin(angle * deg)};
  };
  const P e0 = end(s.from), e1 = end(s.to);
  return std::min(std::hypot(p.x - e0.x, p.y - e0.y), std::hypot(p.x - e1.x, p.y - e1.y));
}

}  // namespace

IconSet::IconSet() = default;
// Defined here because destroying the unique_ptr array needs the complete Texture2D, which the
// header only forward-declares.
IconSet::~IconSet() = default;

// The caller provides size * size bytes; every one of them is written.
void IconSet::Rasterize(Icon icon, int size, uint8_t* coverage) {
  const std::vector<Stroke> strokes = StrokesOf(icon);
  const float unit = static_cast<float>(size) / 24.0f;  // pixels per grid unit
  const float half = 1.25f * unit;                      // a 2.5-unit stroke
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Samples at the pixel centre, in grid units: at size 96 a unit is 4 pixels, so the first
      // centre is at 0.125.
      const P p{(static_cast<float>(x) + 0.5f) / unit, (static_cast<float>(y) + 0.5f) / unit};
      float d = 1e9f;
      // Taking the minimum merges the strokes, so crossings do not add up, and line ends come out
      // round.
      for (const Stroke& s : strokes) {
        if (s.arc) {
          d = std::min(d, ArcDistance(p, s));
          continue;
        }
        for (size_t i = 0; i + 1 < s.points.size(); ++i)
          d = std::min(d, SegmentDistance(p, s.points[i], s.points[i + 1]));
        // With two points the closing segment would only repeat the first one.
        if (s.closed && s.points.size() > 2)
          d = std::min(d, SegmentDistance(p, s.points.back(), s.points.front()));
      }
      // Fades over one pixel centred on the stroke's edge. At size 96 half is 5 pixels: a distance
      // of 4.5 pixels or less gives full coverage, 5 gives one half, stored as 128, and 5.5 or
      // more gives none.
      const float cover = std::clamp(half - d * unit + 0.5f, 0.0f, 1.0f);
      coverage[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(std::lround(cover * 255.0f));
    }
}

engine::Texture2D* IconSet::Get(Icon icon) {
  const auto i = static_cast<size_t>(icon);
  // Also rejects Icon::Count. The returned texture stays owned by this component.
  if (i >= textures_.size()) return nullptr;
  if (textures_[i] == nullptr) {
    std::vector<uint8_t> coverage(static_cast<size_t>(PixelSize) * PixelSize);
    Rasterize(icon, PixelSize, coverage.data());
    std::vector<uint8_t> rgba(coverage.size() * 4);
    for (size_t p = 0; p < coverage.size(); ++p) {
      // White even where alpha is zero, so filtering at the edges does not blend in a dark colour.
      rgba[p * 4 + 0] = rgba[p * 4 + 1] = rgba[p * 4 + 2] = 255;
      rgba[p * 4 + 3] = coverage[p];
    }
    auto texture = std::make_unique<engine::Texture2D>();
    texture->SetPixels(PixelSize, PixelSize, 4, rgba);
    // Stored only once filled, so an exception on the way leaves the slot empty and the next call
    // tries again.
    textures_[i] = std::move(texture);
  }
  return textures_[i].get();
}

}  // namespace havrelo

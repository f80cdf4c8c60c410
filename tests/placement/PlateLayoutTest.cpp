// Where widget plates go on screen: inside the allowed area, off the page's controls, apart from
// each other, with a leader when moved far.

#include <gtest/gtest.h>

#include "placement/PlateLayout.h"

namespace havrelo::testing {
namespace {

using engine::Rect;
using engine::Vector2;

bool Inside(const Rect& r, const Rect& area) {
  return r.x >= area.x - 1e-3f && r.xMax() <= area.xMax() + 1e-3f && r.y >= area.y - 1e-3f &&
         r.yMax() <= area.yMax() + 1e-3f;
}
float OverlapOf(const Rect& a, const Rect& b) {
  const float w = std::min(a.xMax(), b.xMax()) - std::max(a.x, b.x);
  const float h = std::min(a.yMax(), b.yMax()) - std::max(a.y, b.y);
  return std::min(w, h);
}

// A 540 x 960 screen whose top 100 and bottom 60 pixels are the phone's insets.
const Rect kArea{8, 68, 524, 784};

TEST(PlateLayout, PlatesAtAnEdgeOrInTheInsetsMoveInAndGetALeaderWhenMovedFar) {
  const struct {
    Vector2 anchor;
    bool leader;
  } cases[] = {{{10, 400}, false},   // left edge: half the plate moves in
               {{530, 400}, false},  // right edge
               {{270, 848}, false},  // just under the top of the area
               {{270, 940}, true},   // in the top inset: moved down far
               {{270, 20}, true},    // in the bottom inset: moved up far
               {{270, 400}, false}};
  PlateLayout layout;
  std::vector<PlatePlacement> out;
  for (const auto& c : cases) {
    layout.Layout({{c.anchor, {160, 40}}}, kArea, {}, 1.0f, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].shown);
    EXPECT_TRUE(Inside(out[0].rect, kArea)) << c.anchor.x << "," << c.anchor.y;
    EXPECT_EQ(out[0].leader, c.leader) << c.anchor.x << "," << c.anchor.y;
  }
}

TEST(PlateLayout, PlatesKeepOffThePageControlsAndApartFromEachOther) {
  PlateLayout layout;
  std::vector<PlatePlacement> out;
  // A button across the bottom and three widgets close together just above it.
  const Rect button{24, 70, 492, 56};
  std::vector<PlateRequest> plates{
      {{270, 120}, {160, 40}}, {{280, 122}, {180, 40}}, {{262, 118}, {120, 40}}};
  layout.Layout(plates, kArea, {button}, 1.0f, out);
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(out[i].shown) << i;
    EXPECT_TRUE(Inside(out[i].rect, kArea));
    EXPECT_LE(OverlapOf(out[i].rect, button), 0.0f) << i;
    for (size_t j = 0; j < i; ++j)
      EXPECT_LE(OverlapOf(out[i].rect, out[j].rect), PlateLayout::kOverlap) << i << " " << j;
  }
  // The first (nearest) keeps the place nearest its widget.
  EXPECT_NEAR(out[0].rect.center().x, 270.0f, 1e-3f);

  // A screen with no room left shows nothing rather than a heap.
  layout.Layout(plates, kArea, {kArea}, 1.0f, out);
  for (const PlatePlacement& p : out) EXPECT_FALSE(p.shown);
}

}  // namespace
}  // namespace havrelo::testing

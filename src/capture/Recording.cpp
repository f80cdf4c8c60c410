/*
 * Rescales and checks camera intrinsics, parses them from text and names the recording layouts.
 */
#include "capture/Recording.h"

#include <charconv>
#include <cmath>

namespace capture {

// The stored width and height must not be zero. Halving a width of 640 with cx = 319.5 gives
// (319.5 + 0.5) * 0.5 - 0.5 = 159.5, again the middle of the image.
Intrinsics Intrinsics::ScaledTo(int w, int h) const {
  Intrinsics s = *this;
  const double sx = static_cast<double>(w) / width;
  const double sy = static_cast<double>(h) / height;
  s.fx = fx * sx;
  s.fy = fy * sy;
  // Pixel centres sit at integers: the image edge is at -0.5.
  s.cx = (cx + 0.5) * sx - 0.5;
  s.cy = (cy + 0.5) * sy - 0.5;
  s.width = w;
  s.height = h;
  return s;
}

bool Intrinsics::valid() const {
  auto ok = [](double v) { return std::isfinite(v); };
  return ok(fx) && ok(fy) && ok(cx) && ok(cy) && fx > 0.0 && fy > 0.0 && width > 0 && height > 0;
}

const char* LayoutName(Layout layout) {
  return layout == Layout::Tum ? "TUM RGB-D" : "Stray Scanner";
}

// out is written only once the whole text has passed, and its width and height are left for the
// caller to set.
bool ParseIntrinsics(const std::string& text, Intrinsics& out, std::string& error) {
  double v[4];
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    while (p < end && *p == ' ') ++p;
    const auto r = std::from_chars(p, end, v[i]);
    if (r.ec != std::errc() || !std::isfinite(v[i])) {
      error = "intrinsics '" + text + "': expected fx,fy,cx,cy";
      return false;
    }
    p = r.ptr;
    while (p < end && *p == ' ') ++p;
    if (i < 3) {
      if (p == end || *p != ',') {
        error = "intrinsics '" + text + "': expected fx,fy,cx,cy";
        return false;
      }
      ++p;
    }
  }
  // Text after the fourth number is an error, so a fifth value is refused rather than ignored.
  if (p != end || v[0] <= 0.0 || v[1] <= 0.0) {
    error = "intrinsics '" + text + "': expected fx,fy,cx,cy with positive focal lengths";
    return false;
  }
  out.fx = v[0];
  out.fy = v[1];
  out.cx = v[2];
  out.cy = v[3];
  return true;
}

}  // namespace capture

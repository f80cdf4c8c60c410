/*
 * Turns a home's triangles into area-weighted sample points and picks out the triangles that form
 * the ceiling. Sample lays each usable triangle flat with Frame, in a first pass to estimate the
 * total and in a second to place the points. CeilingTriangles judges whole triangles, with a
 * parallel ray test followed by a serial tally of heights, and MarkCeiling carries its verdict to
 * samples through their triangle index.
 */
#include "sim/SurfaceSampler.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace sim {
namespace {

struct TriangleFrame {
  Vector3 a, axisU, axisV, normal;
  float bx, cx, cy;  // corners b and c in the plane's coordinates (a at the origin)
  float area;
};

// Puts a at the origin and b on the U axis, so b is (bx, 0) and cy comes out positive. The tests
// are written as negated comparisons because any comparison with not-a-number is false.
bool Frame(const Vector3& a, const Vector3& b, const Vector3& c, TriangleFrame& f) {
  const Vector3 e0 = b - a, e1 = c - a;
  const Vector3 n = engine::Cross(e0, e1);
  const float twice = engine::Magnitude(n);
  const float len = engine::Magnitude(e0);
  // Not-a-number and infinite corners (a damaged mesh file) give no samples either.
  if (!(twice >= 1e-10f) || !(len >= 1e-7f) || !std::isfinite(twice) ||
      !std::isfinite(a.x + a.y + a.z))
    return false;
  f.a = a;
  f.normal = n / twice;
  f.axisU = e0 / len;
  f.axisV = engine::Cross(f.normal, f.axisU);
  f.bx = len;
  f.cx = engine::Dot(e1, f.axisU);
  f.cy = engine::Dot(e1, f.axisV);
  f.area = twice * 0.5f;
  return true;
}

}  // namespace

std::vector<SurfaceSample> SurfaceSampler::Sample(const Home& home, float spacing,
                                                  size_t maxSamples) {
  std::vector<SurfaceSample> out;
  if (spacing <= 0.0f) return out;
  // The count first, so that an absurd request fails before it allocates.
  double expected = 0.0;
  // Adds one per triangle for rounding and the centroid fallback: 1 square metre at 0.05 spacing
  // counts as about 401.
  for (uint32_t t = 0; t < home.triangleCount(); ++t) {
    TriangleFrame f;
    if (Frame(home.vertices[home.indices[3 * t]], home.vertices[home.indices[3 * t + 1]],
              home.vertices[home.indices[3 * t + 2]], f))
      expected += 1.0 + static_cast<double>(f.area) / (static_cast<double>(spacing) * spacing);
  }
  if (expected > static_cast<double>(maxSamples)) return out;
  out.reserve(static_cast<size_t>(expected));
  for (uint32_t t = 0; t < home.triangleCount(); ++t) {
    TriangleFrame f;
    if (!Frame(home.vertices[home.indices[3 * t]], home.vertices[home.indices[3 * t + 1]],
               home.vertices[home.indices[3 * t + 2]], f))
      continue;
    const size_t first = out.size();
    const float x0 = std::min(0.0f, f.cx), x1 = std::max(f.bx, f.cx);
    const float y0 = std::min(0.0f, f.cy), y1 = std::max(0.0f, f.cy);
    // Barycentric weights of b and c from plane coordinates (x, y).
    const float det = f.bx * f.cy;
    // Grid points start half a spacing inside the bounding box. With b at (0.2, 0), c at (0, 0.1)
    // and spacing 0.05, the box holds eight points and four pass the weight test, each standing
    // for 0.0025 square metres.
    for (float y = y0 + spacing * 0.5f; y < y1; y += spacing)
      for (float x = x0 + spacing * 0.5f; x < x1; x += spacing) {
        const float v = y / f.cy;
        // Solves x = u * bx + v * cx for u, with v = y / cy put in.
        const float u = (x * f.cy - y * f.cx) / det;
        if (u < 0.0f || v < 0.0f || u + v > 1.0f) continue;
        out.push_back({f.a + f.axisU * x + f.axisV * y, f.normal, 0.0f, t, u, v, false});
      }
    // Besides covering slivers, this keeps the divisor of the share below from being zero.
    if (out.size() == first) {
      const float third = 1.0f / 3.0f;
      out.push_back({f.a + f.axisU * ((f.bx + f.cx) * third) + f.axisV * (f.cy * third), f.normal,
                     0.0f, t, third, third, false});
    }
    const float share = f.area / static_cast<float>(out.size() - first);
    for (size_t i = first; i < out.size(); ++i) out[i].area = share;
  }
  return out;
}

std::vector<uint8_t> SurfaceSampler::CeilingTriangles(const Home& home) {
  // Bytes rather than vector<bool>, whose packed bits would make parallel writes to neighbouring
  // triangles collide.
  std::vector<uint8_t> open(home.triangleCount(), 0);
  std::vector<float> height(home.triangleCount(), 0.0f), area(home.triangleCount(), 0.0f);
  const float horizontal = std::cos(25.0f * engine::kDeg2Rad);
  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, home.triangleCount(), 256),
      [&](const tbb::blocked_range<size_t>& r) {
        for (size_t t = r.begin(); t != r.end(); ++t) {
          const Vector3 a = home.vertices[home.indices[3 * t]];
          const Vector3 b = home.vertices[home.indices[3 * t + 1]];
          const Vector3 c = home.vertices[home.indices[3 * t + 2]];
          const Vector3 n = engine::Cross(b - a, c - a);
          const float len = engine::Magnitude(n);
          // Compares against the unnormalised normal, so no division is needed; the absolute value
          // accepts either winding.
          if (len < 1e-10f || std::fabs(n.y) < horizontal * len) continue;
          const Vector3 centre = (a + b + c) / 3.0f;
          HomeHit hit;
          // Starting 1 cm above the centre keeps the ray from hitting the triangle itself.
          open[t] = !home.Raycast(centre + Vector3{0.0f, 0.01f, 0.0f}, engine::vec::Up, 1e4f, hit);
          height[t] = centre.y;
          area[t] = len * 0.5f;
        }
      });
  // Open to the sky are also the undersides of window and door lintels, inside the walls; the
  // ceiling is what lies at the heights that hold a good share of that surface.
  std::map<int, float> levels;
  // Bins are 2 cm high: 2.41 falls in bin 120. Floor, unlike a plain cast, keeps heights just
  // below zero out of bin 0.
  auto bin = [](float y) { return static_cast<int>(std::floor(y / 0.02f)); };
  for (size_t t = 0; t < open.size(); ++t)
    if (open[t]) levels[bin(height[t])] += area[t];
  float most = 0.0f;
  for (const auto& [b, a] : levels) most = std::max(most, a);
  std::vector<uint8_t> ceiling(open.size(), 0);
  for (size_t t = 0; t < open.size(); ++t) {
    if (!open[t]) continue;
    float near = 0.0f;
    // Adding both neighbouring bins keeps a level that straddles a bin edge whole. If the fullest
    // bin holds 12 square metres, a triangle needs 1.2 in its three bins to count as ceiling.
    for (int b = bin(height[t]) - 1; b <= bin(height[t]) + 1; ++b) {
      auto it = levels.find(b);
      if (it != levels.end()) near += it->second;
    }
    ceiling[t] = near >= 0.1f * most;
  }
  return ceiling;
}

// The samples must come from this same home, since their triangle numbers index its ceiling list.
void SurfaceSampler::MarkCeiling(const Home& home, std::vector<SurfaceSample>& samples) {
  const std::vector<uint8_t> ceiling = CeilingTriangles(home);
  for (SurfaceSample& s : samples) s.ceiling = ceiling[s.triangle] != 0;
}

}  // namespace sim

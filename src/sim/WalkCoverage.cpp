/*
 * Replays a walk as a list of camera views and tests surface samples against them, cheap geometry
 * first and a ray cast last. Seen returns one flag per given sample, while Measure draws its own
 * samples, skips the ceiling, and also tests them from eye height above the walkable places. Both
 * share the read-only view list across parallel tasks.
 */
#include "sim/WalkCoverage.h"

#include <cmath>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "sim/FloorPlan.h"
#include "sim/SurfaceSampler.h"

namespace sim {
namespace {

struct View {
  Vector3 origin, forward, right, up;
};

// Needs dist to be the true, nonzero distance between the two points. A hit up to 2 cm short still
// counts as the surface itself, so rounding doesn't hide it: at dist 3, a hit at 2.99 passes and
// one at 2.9 blocks.
bool Unhidden(const Home& home, const Vector3& origin, const Vector3& point, float dist) {
  const Vector3 d = (point - origin) / dist;
  HomeHit hit;
  return !home.Raycast(origin, d, dist + 0.05f, hit) || hit.distance >= dist - 0.02f;
}

// The end time is left out: 3 seconds at 2 poses per second give six views, from 0 to 2.5.
std::vector<View> Views(const CameraWalk& walk, double seconds, double posesPerSecond) {
  std::vector<View> views;
  const double length = seconds > 0.0 ? seconds : walk.duration();
  for (double t = 0.0; t < length; t += 1.0 / posesPerSecond) {
    const CameraPose p = walk.PoseAt(t);
    views.push_back({p.position, engine::Rotate(p.rotation, engine::vec::Forward),
                     engine::Rotate(p.rotation, engine::vec::Right),
                     engine::Rotate(p.rotation, engine::vec::Up)});
  }
  return views;
}

bool SeenFrom(const Home& home, const std::vector<View>& views, const SurfaceSample& p,
              const CoverageSettings& s, float cosGrazing) {
  for (const View& v : views) {
    const Vector3 d = p.position - v.origin;
    const float dist = engine::Magnitude(d);
    if (dist > s.range || dist < 0.05f) continue;
    const float z = engine::Dot(d, v.forward);
    // Scaling the limits by depth z avoids a division and, with z positive, rejects points behind
    // the camera. At z = 2 a half-height tangent of 0.577 allows about 1.15 up or down.
    if (z <= 0.05f || std::fabs(engine::Dot(d, v.right)) > s.tanHalfHorizontal * z ||
        std::fabs(engine::Dot(d, v.up)) > s.tanHalfVertical * z)
      continue;
    // The dot product is dist times the cosine of the angle to the normal, taken absolute so both
    // faces count. For 80 degrees and dist 2 it must reach about 0.35.
    if (std::fabs(engine::Dot(p.normal, d)) < cosGrazing * dist) continue;
    if (Unhidden(home, v.origin, p.position, dist)) return true;
  }
  return false;
}

}  // namespace

// A 60 degree view on a 1080 by 2340 screen gives tangents of 0.577 and 0.266, the defaults.
CoverageSettings CoverageSettings::ForDisplay(float longSideFovDegrees, int screenWidth,
                                              int screenHeight) {
  CoverageSettings s;
  s.tanHalfVertical = std::tan(longSideFovDegrees * engine::kDeg2Rad * 0.5f);
  s.tanHalfHorizontal =
      s.tanHalfVertical * static_cast<float>(screenWidth) / static_cast<float>(screenHeight);
  return s;
}

std::vector<uint8_t> WalkCoverage::Seen(const Home& home, const CameraWalk& walk, double seconds,
                                        const CoverageSettings& s,
                                        const std::vector<SurfaceSample>& samples) {
  const std::vector<View> views = Views(walk, seconds, s.posesPerSecond);
  const float cosGrazing = std::cos(s.grazingDegrees * engine::kDeg2Rad);
  std::vector<uint8_t> seen(samples.size(), 0);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, samples.size(), 512),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i)
                        seen[i] = SeenFrom(home, views, samples[i], s, cosGrazing);
                    });
  return seen;
}

Coverage WalkCoverage::Measure(const Home& home, const CameraWalk& walk, double seconds,
                               const CoverageSettings& s) {
  // An empty list leaves every total at zero.
  std::vector<SurfaceSample> samples = SurfaceSampler::Sample(home, s.spacing);
  SurfaceSampler::MarkCeiling(home, samples);
  const std::vector<View> views = Views(walk, seconds, s.posesPerSecond);
  // Declared at this level because plan may point to it until the reduction ends.
  FloorPlan own;
  const FloorPlan* plan = walk.plan();
  if (plan == nullptr) {
    own = FloorPlan::Analyse(home);
    plan = &own;
  }
  std::vector<Vector3> places = plan->WalkablePlaces(s.placeSpacing);
  // Lifts places by the camera's starting height above the floor: a start at 1.6 over a floor at
  // 0.2 adds 1.4.
  const Vector3 eye{0.0f, walk.PoseAt(0.0).position.y - plan->floorHeight, 0.0f};
  for (Vector3& p : places) p += eye;
  const float cosGrazing = std::cos(s.grazingDegrees * engine::kDeg2Rad);

  return tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, samples.size(), 512), Coverage{},
      [&](const tbb::blocked_range<size_t>& r, Coverage c) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
          const SurfaceSample& p = samples[i];
          if (p.ceiling) continue;
          c.surface += p.area;
          const bool seen = SeenFrom(home, views, p, s, cosGrazing);
          // Anything the walk saw is visible by definition, which also skips the search over
          // places.
          bool visible = seen;
          for (size_t k = 0; !visible && k < places.size(); ++k) {
            // No view limits apply here, as someone standing there could turn any way.
            const Vector3 d = p.position - places[k];
            const float dist = engine::Magnitude(d);
            if (dist > s.range || dist < 0.05f) continue;
            if (std::fabs(engine::Dot(p.normal, d)) < cosGrazing * dist) continue;
            visible = Unhidden(home, places[k], p.position, dist);
          }
          if (seen) c.seen += p.area;
          if (visible) c.visible += p.area;
          if (seen && visible) c.seenVisible += p.area;
        }
        return c;
      },
      [](Coverage a, const Coverage& b) {
        a.surface += b.surface;
        a.seen += b.seen;
        a.visible += b.visible;
        a.seenVisible += b.seenVisible;
        return a;
      });
}

}  // namespace sim

/*
 * Compares a point cloud with a home's triangles in both directions: from each point to its
 * closest nearby triangle for precision and colour, and from each surface sample to the cloud for
 * recall. The constructor does the work that is the same for every cloud, namely sampling, marking
 * the ceiling, finding what the walk saw and building the grids. Score only reads that state and
 * keeps its own counters and point grid, so calls do not disturb each other. The searches look one
 * cell around a position, so a grid's cell edge must be no smaller than the distance searched for.
 */
#include "FidelityScorer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

namespace fidelity {
namespace {

// Packs three cell numbers into 21 bits each, x highest, so sorting goes by x, then y, then z. The
// bias makes negative cells non-negative: -1 is stored as 1048575. Cells must lie from -1048576 to
// 1048575, or the fields run into each other; with 2 cm cells that is about 20 km either way.
uint64_t Key(int x, int y, int z) {
  constexpr int kBias = 1 << 20;
  return (static_cast<uint64_t>(x + kBias) << 42) | (static_cast<uint64_t>(y + kBias) << 21) |
         static_cast<uint64_t>(z + kBias);
}

// Rounds down, not towards zero. With 0.02 cells, -0.01 falls in cell -1 and 0.01 in cell 0; a
// plain cast would put both in cell 0 and make that cell twice as wide.
int Cell(float v, float cell) { return static_cast<int>(std::floor(v / cell)); }

double FMeasure(double precision, double recall) {
  return precision + recall > 0.0 ? 2.0 * precision * recall / (precision + recall) : 0.0;
}

// The point of triangle abc closest to p (by the triangle's regions), with the barycentric
// weights of b and c.
struct Closest {
  Vector3 point;
  // The weight of a is the rest, 1 - u - v, so corner a is u = v = 0.
  float u = 0.0f, v = 0.0f;
};

Closest ClosestOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
  const Vector3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = engine::Dot(ab, ap), d2 = engine::Dot(ac, ap);
  if (d1 <= 0.0f && d2 <= 0.0f) return {a, 0.0f, 0.0f};
  const Vector3 bp = p - b;
  const float d3 = engine::Dot(ab, bp), d4 = engine::Dot(ac, bp);
  if (d3 >= 0.0f && d4 <= d3) return {b, 1.0f, 0.0f};
  // Has the sign of c's weight: zero or less means p projects onto edge ab or beyond it. The two
  // dot products then confirm that it falls between a and b, and d1 - d3 is the squared length of
  // ab.
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
    const float t = d1 / (d1 - d3);
    return {a + ab * t, t, 0.0f};
  }
  const Vector3 cp = p - c;
  const float d5 = engine::Dot(ab, cp), d6 = engine::Dot(ac, cp);
  if (d6 >= 0.0f && d5 <= d6) return {c, 0.0f, 1.0f};
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
    const float t = d2 / (d2 - d6);
    return {a + ac * t, 0.0f, t};
  }
  const float va = d3 * d6 - d5 * d4;
  // The same test for edge bc, whose squared length is the sum in the denominator. The point
  // slides from b at t = 0 to c at t = 1, hence the weights 1 - t and t.
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
    const float t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return {b + (c - b) * t, 1.0f - t, t};
  }
  // Only the interior is left, where the three values divided by their sum are the barycentric
  // weights.
  const float denom = 1.0f / (va + vb + vc);
  const float u = vb * denom, v = vc * denom;
  return {a + ab * u + ac * v, u, v};
}

// The order is the numbering stored in part_, so an entry moved here must be moved in the
// constructor's classification too.
constexpr const char* kParts[] = {"floor", "other horizontal", "upright below 0.3 m",
                                  "upright, mid height", "upright, top 0.5 m"};

}  // namespace

// Sorts pairs of cell key and position index, then splits them into two parallel arrays, so that
// the contents of a cell form one run. The cell size is kept because Near must divide by the same
// one. No positions give empty arrays, in which Near finds nothing.
void FidelityScorer::Grid::Build(const std::vector<Vector3>& positions, float cellSize) {
  cell = cellSize;
  std::vector<std::pair<uint64_t, uint32_t>> order(positions.size());
  for (size_t i = 0; i < positions.size(); ++i)
    order[i] = {
        Key(Cell(positions[i].x, cell), Cell(positions[i].y, cell), Cell(positions[i].z, cell)),
        static_cast<uint32_t>(i)};
  std::sort(order.begin(), order.end());
  keys.resize(order.size());
  items.resize(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    keys[i] = order[i].first;
    items[i] = order[i].second;
  }
}

// Visits the items in the cube of cells around p, 27 cells for a reach of 1. That covers
// everything within reach * cell of p but also hands over items farther off, so callers check the
// distance themselves. A visitor that returns false ends the whole search, not just the current
// cell.
template <typename F>
void FidelityScorer::Grid::Near(const Vector3& p, int reach, F&& visit) const {
  const int cx = Cell(p.x, cell), cy = Cell(p.y, cell), cz = Cell(p.z, cell);
  for (int x = cx - reach; x <= cx + reach; ++x)
    for (int y = cy - reach; y <= cy + reach; ++y)
      for (int z = cz - reach; z <= cz + reach; ++z) {
        const uint64_t k = Key(x, y, z);
        // Finds the first entry of the cell. For an empty cell it lands on a larger key or the
        // end, and the loop does not run.
        auto it = std::lower_bound(keys.begin(), keys.end(), k);
        for (; it != keys.end() && *it == k; ++it)
          if (!visit(items[static_cast<size_t>(it - keys.begin())])) return;
      }
}

// Keeps a reference to the home, which must outlive the scorer; the walk is needed only during
// construction.
FidelityScorer::FidelityScorer(const sim::Home& home, const sim::CameraWalk& walk, double seconds,
                               const FidelitySettings& settings)
    : home_(home), s_(settings) {
  samples_ = sim::SurfaceSampler::Sample(home, s_.spacing);
  ceilingTriangle_ = sim::SurfaceSampler::CeilingTriangles(home);
  for (sim::SurfaceSample& p : samples_) p.ceiling = ceilingTriangle_[p.triangle] != 0;
  seen_ = sim::WalkCoverage::Seen(home, walk, seconds, s_.view, samples_);
  // A walk without a plan gives no floor height, so the lowest point of the home stands in.
  const float floorHeight =
      walk.plan() != nullptr ? walk.plan()->floorHeight : home.bounds().Min().y;
  // Takes the highest ceiling sample. With no ceiling at all it stays at minus infinity, and the
  // top of the home's bounds is used instead.
  float ceilingHeight = -std::numeric_limits<float>::infinity();
  for (const sim::SurfaceSample& p : samples_)
    if (p.ceiling) ceilingHeight = std::max(ceilingHeight, p.position.y);
  if (!std::isfinite(ceilingHeight)) ceilingHeight = home.bounds().Max().y;
  part_.reserve(samples_.size());
  // One entry per sample, in sample order, because Score looks parts up by sample index. A normal
  // with |y| above 0.9 is within about 26 degrees of vertical, so the surface counts as
  // horizontal. With the floor at 0 and the ceiling at 2.5 m, upright samples at 0.2, 1.5 and 2.2
  // m get parts 2, 3 and 4.
  for (const sim::SurfaceSample& p : samples_) {
    const float y = p.position.y;
    if (std::fabs(p.normal.y) > 0.9f)
      part_.push_back(std::fabs(y - floorHeight) < 0.05f ? 0 : 1);
    else
      part_.push_back(y < floorHeight + 0.3f ? 2 : (y < ceilingHeight - 0.5f ? 3 : 4));
  }
  std::vector<Vector3> all, ceiling;
  all.reserve(samples_.size());
  for (const sim::SurfaceSample& p : samples_) {
    all.push_back(p.position);
    // The two lists grow together, so an index from ceilingGrid_ is also valid in ceilingSamples_.
    if (p.ceiling) {
      ceiling.push_back(p.position);
      ceilingSamples_.push_back(p);
      ceilingArea_ += p.area;
    }
  }
  // A triangle within the tolerance of a point has a sample within tolerance + spacing of it.
  sampleGrid_.Build(all, s_.tolerance + s_.spacing);
  ceilingGrid_.Build(ceiling, s_.ceilingBand);
}

FidelityScore FidelityScorer::Score(std::span<const ScoredPoint> points) const {
  FidelityScore score;
  score.points = points.size();
  // Distances are compared squared, which spares a square root per candidate.
  const float tol2 = s_.tolerance * s_.tolerance;
  const float band2 = s_.ceilingBand * s_.ceilingBand;

  // Per point: on the surface?  near the ceiling?  colour difference to the nearest sample.
  std::vector<float> colourErrors(points.size(), -1.0f);
  struct Counts {
    size_t precise = 0, ceiling = 0, onCeiling = 0;
  };
  // Each range adds up its own Counts, and the last function merges them. colourErrors needs no
  // lock, as an index belongs to exactly one range.
  const Counts counts = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, points.size(), 1024), Counts{},
      [&](const tbb::blocked_range<size_t>& r, Counts c) {
        // Many samples share a triangle, so this list keeps each triangle from being measured more
        // than once per point. It lives outside the loop to reuse its memory.
        std::vector<uint32_t> tried;
        for (size_t i = r.begin(); i != r.end(); ++i) {
          const Vector3 p = points[i].position;
          float best = std::numeric_limits<float>::infinity();
          uint32_t bestTriangle = 0;
          Closest bestPoint;
          tried.clear();
          sampleGrid_.Near(p, 1, [&](uint32_t k) {
            const uint32_t t = samples_[k].triangle;
            if (std::find(tried.begin(), tried.end(), t) == tried.end()) {
              tried.push_back(t);
              const uint32_t* v = &home_.indices[3 * t];
              const Closest q = ClosestOnTriangle(p, home_.vertices[v[0]], home_.vertices[v[1]],
                                                  home_.vertices[v[2]]);
              const float d = engine::SqrMagnitude(q.point - p);
              if (d < best) {
                best = d;
                bestTriangle = t;
                bestPoint = q;
              }
            }
            // Goes on through all the cells, since a closer triangle may still follow.
            return true;
          });
          if (best <= tol2) ++c.precise;
          // A point with no sample in the cells around it keeps the -1 and has no colour error.
          // One that has a triangle nearby but beyond the tolerance does get one, though it is not
          // precise.
          if (best < std::numeric_limits<float>::infinity()) {
            // The home's own colour at the closest point of its surface: the file's colour, or
            // the generated one with its baked light, never an image of the home.
            const engine::Color32 t =
                home_.ColorAt(bestTriangle, bestPoint.point, bestPoint.u, bestPoint.v);
            const engine::Color32 q = points[i].color;
            colourErrors[i] =
                (std::fabs(float(t.r) - float(q.r)) + std::fabs(float(t.g) - float(q.g)) +
                 std::fabs(float(t.b) - float(q.b))) /
                3.0f;
          }
          bool nearCeiling = false;
          ceilingGrid_.Near(p, 1, [&](uint32_t k) {
            nearCeiling = engine::SqrMagnitude(ceilingSamples_[k].position - p) <= band2;
            // One ceiling sample within the band is enough, so the search stops there.
            return !nearCeiling;
          });
          c.ceiling += nearCeiling;
          // The top rows of a wall lie within the band of the ceiling's edge: they count, as
          // the share is defined, and are told apart from points of the ceiling itself.
          c.onCeiling += nearCeiling && !(best <= tol2 && ceilingTriangle_[bestTriangle] == 0);
        }
        return c;
      },
      [](Counts a, const Counts& b) {
        a.precise += b.precise;
        a.ceiling += b.ceiling;
        a.onCeiling += b.onCeiling;
        return a;
      });

  // Per seen sample: is a point within the tolerance?
  std::vector<Vector3> positions(points.size());
  for (size_t i = 0; i < points.size(); ++i) positions[i] = points[i].position;
  Grid pointGrid;
  // Cells as wide as the tolerance let a reach of one cell find every point that could match a
  // sample.
  pointGrid.Build(positions, s_.tolerance);
  constexpr size_t kPartCount = std::size(kParts);
  struct Areas {
    double seen[kPartCount] = {}, found[kPartCount] = {};
    double seenBelow = 0.0, foundBelow = 0.0;
    double whole = 0.0, foundWhole = 0.0;
  };
  // The order in which ranges are merged can vary, so the floating-point sums may differ in their
  // last digits between runs.
  const Areas areas = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, samples_.size(), 4096), Areas{},
      [&](const tbb::blocked_range<size_t>& r, Areas a) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
          const sim::SurfaceSample& q = samples_[i];
          // Ceiling samples are left out of every recall figure, seen or whole.
          if (q.ceiling) continue;
          bool found = false;
          pointGrid.Near(q.position, 1, [&](uint32_t k) {
            found = engine::SqrMagnitude(positions[k] - q.position) <= tol2;
            return !found;
          });
          // Counted before the check for seen samples, because the whole-surface recall includes
          // what the walk missed.
          a.whole += q.area;
          if (found) a.foundWhole += q.area;
          if (!seen_[i]) continue;
          a.seen[part_[i]] += q.area;
          if (found) a.found[part_[i]] += q.area;
          if (q.position.y < s_.recallBelow) {
            a.seenBelow += q.area;
            if (found) a.foundBelow += q.area;
          }
        }
        return a;
      },
      [](Areas a, const Areas& b) {
        for (size_t k = 0; k < kPartCount; ++k) {
          a.seen[k] += b.seen[k];
          a.found[k] += b.found[k];
        }
        a.seenBelow += b.seenBelow;
        a.foundBelow += b.foundBelow;
        a.whole += b.whole;
        a.foundWhole += b.foundWhole;
        return a;
      });
  // The seen totals are summed from the parts, so the breakdown always adds up to the overall
  // recall.
  double seenArea = 0.0, foundArea = 0.0;
  for (size_t k = 0; k < kPartCount; ++k) {
    score.parts.push_back({kParts[k], areas.seen[k], areas.found[k]});
    seenArea += areas.seen[k];
    foundArea += areas.found[k];
  }

  score.precision = points.empty() ? 0.0 : static_cast<double>(counts.precise) / points.size();
  score.seenArea = seenArea;
  score.recall = seenArea > 0.0 ? foundArea / seenArea : 0.0;
  score.seenAreaBelow = areas.seenBelow;
  score.recallBelow = areas.seenBelow > 0.0 ? areas.foundBelow / areas.seenBelow : 0.0;
  score.f = FMeasure(score.precision, score.recall);
  score.wholeArea = areas.whole;
  score.recallWhole = areas.whole > 0.0 ? areas.foundWhole / areas.whole : 0.0;
  score.fWhole = FMeasure(score.precision, score.recallWhole);
  // Points without a colour error must go first, or their -1 entries would pull the median down.
  std::erase_if(colourErrors, [](float e) { return e < 0.0f; });
  if (!colourErrors.empty()) {
    // Partial sorting is enough to place the middle element. An even count takes the upper of the
    // two middle values: index 2 of 4.
    const auto mid = colourErrors.begin() + static_cast<std::ptrdiff_t>(colourErrors.size() / 2);
    std::nth_element(colourErrors.begin(), mid, colourErrors.end());
    score.colourError = *mid;
  }
  score.ceilingPoints = counts.ceiling;
  score.onCeilingPoints = counts.onCeiling;
  // Area divided by the area of one cell: 12 square metres at 2 cm is 12 / 0.0004 = 30000 cells.
  score.ceilingCells = ceilingArea_ / (static_cast<double>(s_.gridCell) * s_.gridCell);
  score.ceilingShare =
      points.empty() ? 0.0
                     : static_cast<double>(counts.ceiling) / static_cast<double>(points.size());
  return score;
}

}  // namespace fidelity

/*
 * Turns triangles and rectangles into points on the manager's grid. Both fills pass each sample
 * through Enter, which snaps it and drops it if that grid position is taken, so shared edges and
 * overlapping surfaces add nothing twice. Each public method holds the manager's lock for its
 * whole run, and the fills return only the number of new points.
 */
#include "SyntheticFloor.h"

#include <algorithm>
#include <cmath>

#include "scanning/MeshPoint.h"
#include "scanning/PointsManager.h"
#include "sim/Home.h"

namespace havrelo {

using engine::Vector3;

namespace {

// One grid step in metres, and also the widest spacing allowed between samples along a triangle's
// edges.
constexpr float kCell = 1.0f / MeshPoint::SNAP_PRECISION_1cm;

// The first colour entered at a position stays. Both callers already hold the lock.
bool Enter(PointsManager& points, const Vector3& p, engine::Color32 c) {
  const Vector3 snapped = MeshPoint::SnapToGrid(p);
  if (points.Find(snapped) != nullptr) return false;
  points.LoadNewMeshPoint(snapped, c, false);
  return true;
}

}  // namespace

int64_t SyntheticFloor::FillFromHome(PointsManager& points, const sim::Home& home, int copies,
                                     float gap) {
  auto lock = points.Lock();
  const engine::Bounds b = home.bounds();
  const float ceiling = b.Max().y;
  int64_t added = 0;
  for (int copy = 0; copy < copies; ++copy) {
    const Vector3 shift{static_cast<float>(copy) * (b.Size().x + gap), 0.0f, 0.0f};
    for (uint32_t t = 0; t < home.triangleCount(); ++t) {
      const size_t first = size_t{3} * t;
      const Vector3 a = home.vertices[home.indices[first]];
      const Vector3 e1 = home.vertices[home.indices[first + 1]] - a;
      const Vector3 e2 = home.vertices[home.indices[first + 2]] - a;
      // Above 0.9 in y means tilted less than about 26 degrees, facing either way. The height test
      // then spares floors and other flat surfaces below the top of the home.
      const Vector3 n = engine::Normalized(engine::Cross(e1, e2));
      // Ceilings go, as after the post-scan trim.
      if (std::fabs(n.y) > 0.9f && std::fabs(a.y - ceiling) < 0.05f) continue;
      // Rounding up keeps the spacing within one cell, and the minimum of 1 avoids dividing by
      // zero on an edge without length.
      const int nu = std::max(1, static_cast<int>(std::ceil(engine::Magnitude(e1) / kCell)));
      const int nv = std::max(1, static_cast<int>(std::ceil(engine::Magnitude(e2) / kCell)));
      // This is u + v <= 1 in whole numbers, so the far edge is not lost to rounding. With nu = 4
      // and nv = 2, i = 2 allows j = 0 and 1, and the latter lies exactly on that edge.
      for (int i = 0; i <= nu; ++i)
        for (int j = 0; i * nv + j * nu <= nu * nv; ++j) {
          const float u = static_cast<float>(i) / static_cast<float>(nu);
          const float v = static_cast<float>(j) / static_cast<float>(nv);
          const Vector3 p = a + e1 * u + e2 * v;
          // The colour is looked up at the unshifted position, because the home itself exists only
          // once.
          if (Enter(points, p + shift, home.Albedo(t, p, u, v))) ++added;
        }
    }
  }
  return added;
}

int64_t SyntheticFloor::FillRectangle(PointsManager& points, const Vector3& min,
                                      const Vector3& max, engine::Color32 color) {
  auto lock = points.Lock();
  int64_t added = 0;
  const Vector3 size = max - min;
  // Rounding keeps a span that computes to 99.999 cells at 100 steps. The constant axis gives 0
  // steps and so a single layer.
  const int nx = static_cast<int>(std::round(size.x / kCell));
  const int ny = static_cast<int>(std::round(size.y / kCell));
  const int nz = static_cast<int>(std::round(size.z / kCell));
  for (int i = 0; i <= nx; ++i)
    for (int j = 0; j <= ny; ++j)
      for (int k = 0; k <= nz; ++k) {
        const Vector3 p = min + Vector3{static_cast<float>(i), static_cast<float>(j),
                                        static_cast<float>(k)} *
                                    kCell;
        if (Enter(points, p, color)) ++added;
      }
  return added;
}

std::vector<engine::PointVertex> SyntheticFloor::Vertices(const PointsManager& points) {
  std::vector<engine::PointVertex> out;
  auto lock = points.Lock();
  out.reserve(static_cast<size_t>(points.Count()));
  for (const MeshPoint& p : points.AllMeshPointsForSaving()) out.push_back(p.VertexValue);
  return out;
}

}  // namespace havrelo

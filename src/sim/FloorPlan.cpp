/*
 * Turns samples of a home's surfaces into a grid of floor cells, divides the walkable ones into
 * rooms joined by doors, chooses places to look from and finds paths between points. Analyse works
 * in a fixed order, each stage reading what earlier ones left: floor height, grid, clearance,
 * largest connected part, rooms, doors, viewpoints. The cell number, row times nx_ plus column,
 * indexes both clearance_ and room_, and a room of -1 marks a cell that is not walkable.
 * ChooseViewpoints and Path need room_ filled.
 */
#include "sim/FloorPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <queue>
#include <unordered_map>

#include <tbb/parallel_for.h>

#include "sim/SurfaceSampler.h"

namespace sim {
namespace {

// Finite rather than infinite, so that subtracting two far values in DistanceLine gives a number
// and not NaN.
constexpr double kFar = 1e20;

// Squared distance transform of one line (Felzenszwalb and Huttenlocher): d[q] = min over p of
// (q - p)^2 + f[p].
void DistanceLine(const double* f, int n, double* d, int* v, double* z) {
  // v[0..k] are the places of the parabolas on the lower envelope so far; parabola v[k] is the
  // lowest between z[k] and z[k + 1], which is why z needs n + 1 entries.
  int k = 0;
  v[0] = 0;
  z[0] = -kFar;
  z[1] = kFar;
  for (int q = 1; q < n; ++q) {
    auto meet = [&](int p) {
      // Where the parabolas at q and p cross. With f zero at both, q = 3 and p = 0 give 9 / 6 =
      // 1.5, halfway.
      return ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * q - 2.0 * p);
    };
    double s = meet(v[k]);
    // The new parabola hides the last one's whole stretch, so that one is dropped. This stops at
    // index 0: values up to kFar divided by at least 2 keep s above -kFar.
    while (s <= z[k]) {
      --k;
      s = meet(v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = kFar;
  }
  k = 0;
  // k only moves forward, which keeps the sweep linear; the kFar after the last stretch ends the
  // inner loop. For f = {0, kFar, kFar} the result is {0, 1, 4}.
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    d[q] = double(q - v[k]) * (q - v[k]) + f[v[k]];
  }
}

// Squared distance in cells from every cell to the nearest cell where `free` is false.
std::vector<double> DistanceToBlocked(const std::vector<uint8_t>& free, int nx, int nz) {
  std::vector<double> g(free.size());
  for (size_t i = 0; i < free.size(); ++i) g[i] = free[i] ? kFar : 0.0;
  const int n = std::max(nx, nz);
  std::vector<double> f(static_cast<size_t>(n)), d(static_cast<size_t>(n));
  std::vector<int> v(static_cast<size_t>(n));
  std::vector<double> z(static_cast<size_t>(n) + 1);
  // Columns first, then rows over the result: the first pass leaves squared distances along z and
  // the second adds the squared offset along x. Each line is copied to f first, so g can be
  // overwritten in place.
  for (int x = 0; x < nx; ++x) {
    for (int zi = 0; zi < nz; ++zi)
      f[static_cast<size_t>(zi)] = g[static_cast<size_t>(zi * nx + x)];
    DistanceLine(f.data(), nz, d.data(), v.data(), z.data());
    for (int zi = 0; zi < nz; ++zi)
      g[static_cast<size_t>(zi * nx + x)] = d[static_cast<size_t>(zi)];
  }
  for (int zi = 0; zi < nz; ++zi) {
    double* row = g.data() + static_cast<size_t>(zi) * static_cast<size_t>(nx);
    std::copy(row, row + nx, f.begin());
    DistanceLine(f.data(), nx, d.data(), v.data(), z.data());
    std::copy(d.begin(), d.begin() + nx, row);
  }
  return g;
}

// Neighbours of a cell: the four sides first, then the diagonals.
constexpr int kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
// The order matters: loops up to 4 cross only shared sides, Path tells straight steps from
// diagonal ones by k < 4, and the door scan takes entries 0 and 2 as +x and +z.
constexpr int kDz[8] = {0, 0, 1, -1, 1, -1, 1, -1};

}  // namespace

// Gives -1 outside the grid. The floor comes before the cast because a cast rounds towards zero
// and would put -0.3 in cell 0 instead of -1.
int FloorPlan::CellIndex(float x, float z) const {
  const int ix = static_cast<int>(std::floor((x - x0_) / s_.cell));
  const int iz = static_cast<int>(std::floor((z - z0_) / s_.cell));
  if (ix < 0 || iz < 0 || ix >= nx_ || iz >= nz_) return -1;
  return iz * nx_ + ix;
}

// The inverse of CellIndex: the remainder by nx_ is the column, the quotient the row. The height
// is that of the floor.
Vector3 FloorPlan::CellCentre(int i) const {
  return {x0_ + (static_cast<float>(i % nx_) + 0.5f) * s_.cell, floorHeight,
          z0_ + (static_cast<float>(i / nx_) + 0.5f) * s_.cell};
}

bool FloorPlan::Walkable(float x, float z) const { return RoomAt(x, z) >= 0; }

// Metres from the cell's centre to the edge of the nearest blocked cell, the same for the whole
// cell; 0 outside the grid.
float FloorPlan::Clearance(float x, float z) const {
  const int i = CellIndex(x, z);
  return i < 0 ? 0.0f : clearance_[static_cast<size_t>(i)];
}

int FloorPlan::RoomAt(float x, float z) const {
  const int i = CellIndex(x, z);
  return i < 0 ? -1 : room_[static_cast<size_t>(i)];
}

// The plan comes back without rooms when there are no samples, no level surface, an extent that is
// not finite, or no cell with room for a body.
FloorPlan FloorPlan::Analyse(const Home& home, const FloorPlanSettings& settings,
                             const std::vector<Vector3>& firstViewpoints) {
  FloorPlan plan;
  plan.s_ = settings;
  FloorPlanSettings& s = plan.s_;
  const std::vector<SurfaceSample> samples = SurfaceSampler::Sample(home, s.cell * 0.5f);
  if (samples.empty()) return plan;

  // The floor: the lowest level that holds a good share of the home's horizontal surface
  // (furniture tops hold little, the ceiling about as much as the floor but higher up).
  const float horizontal = std::cos(20.0f * engine::kDeg2Rad);
  // Area by level in bins of 2 cm, so y = 0.05 falls in bin 2. The map is ordered, so the search
  // below meets the lowest level first.
  std::map<int, float> levels;
  float xmin = samples[0].position.x, xmax = xmin, zmin = samples[0].position.z, zmax = zmin;
  for (const SurfaceSample& p : samples) {
    xmin = std::min(xmin, p.position.x);
    xmax = std::max(xmax, p.position.x);
    zmin = std::min(zmin, p.position.z);
    zmax = std::max(zmax, p.position.z);
    if (std::fabs(p.normal.y) >= horizontal)
      levels[static_cast<int>(std::floor(p.position.y / 0.02f))] += p.area;
  }
  if (levels.empty()) return plan;
  float most = 0.0f;
  for (const auto& [bin, area] : levels) most = std::max(most, area);
  // With areas of 5, 20 and 22 from the bottom up, the threshold is 6.6: the 5 is passed over and
  // the 20 is the floor.
  int floorBin = levels.begin()->first;
  for (const auto& [bin, area] : levels)
    if (area >= 0.3f * most) {
      floorBin = bin;
      break;
    }
  // The mean weighted by area, over 3 cm either side of the bin's centre, so a floor that
  // straddles two bins is not cut at their border.
  double sum = 0.0, weight = 0.0;
  for (const SurfaceSample& p : samples)
    if (std::fabs(p.normal.y) >= horizontal &&
        std::fabs(p.position.y - (static_cast<float>(floorBin) + 0.5f) * 0.02f) <= 0.03f) {
      sum += static_cast<double>(p.position.y) * p.area;
      weight += p.area;
    }
  plan.floorHeight = static_cast<float>(sum / weight);

  // The grid, with a margin of blocked cells all round.
  const float w = xmax - xmin, d = zmax - zmin;
  // Also catches a floor height of NaN, which 0 / 0 gives when the samples at that level have no
  // area.
  if (!std::isfinite(w) || !std::isfinite(d) || !std::isfinite(plan.floorHeight)) return plan;
  // s refers to plan.s_, so the coarser cell is also what CellIndex and the later queries use.
  // Each round cuts the cell count by up to about a third.
  while (static_cast<double>(w / s.cell + 5.0) * static_cast<double>(d / s.cell + 5.0) >
         static_cast<double>(s.maxCells))
    s.cell *= 1.25f;
  // The lowest sample lies two cells in. For w = 1 and a cell of 0.25 there are 9 columns: the
  // samples span columns 2 to 6, leaving 7 and 8 empty. Empty cells are never free, so each line
  // of the distance transform holds a blocked one.
  plan.x0_ = xmin - 2.0f * s.cell;
  plan.z0_ = zmin - 2.0f * s.cell;
  plan.nx_ = static_cast<int>(std::ceil(w / s.cell)) + 5;
  plan.nz_ = static_cast<int>(std::ceil(d / s.cell)) + 5;
  const size_t cells = static_cast<size_t>(plan.nx_) * static_cast<size_t>(plan.nz_);
  std::vector<uint8_t> floor(cells, 0), blocked(cells, 0);
  const float ankle = plan.floorHeight + s.stepHeight;
  const float head = plan.floorHeight + s.eyeHeight + s.headroom;
  for (const SurfaceSample& p : samples) {
    const int i = plan.CellIndex(p.position.x, p.position.z);
    if (i < 0) continue;
    const float y = p.position.y;
    // Surfaces above head height, such as a ceiling, block nothing, and neither does anything
    // lower than a step. A cell with both floor and obstacle counts as blocked.
    if (y > ankle && y <= head)
      blocked[static_cast<size_t>(i)] = 1;
    else if (std::fabs(y - plan.floorHeight) <= s.stepHeight && std::fabs(p.normal.y) >= horizontal)
      floor[static_cast<size_t>(i)] = 1;
  }
  std::vector<uint8_t> free(cells, 0);
  for (size_t i = 0; i < cells; ++i) free[i] = floor[i] && !blocked[i];
  const std::vector<double> d2 = DistanceToBlocked(free, plan.nx_, plan.nz_);
  plan.clearance_.assign(cells, 0.0f);
  // d2 is measured between cell centres, and the blocked cell's edge is half a cell nearer: d2 = 9
  // with a cell of 0.1 gives (3 - 0.5) * 0.1 = 0.25 m.
  for (size_t i = 0; i < cells; ++i)
    if (free[i])
      plan.clearance_[i] = std::max(0.0f, (static_cast<float>(std::sqrt(d2[i])) - 0.5f) * s.cell);

  // Walkable: room for a body; only the largest connected part, since a walk cannot leave it.
  std::vector<int> component(cells, -1);
  std::vector<int> sizes;
  std::vector<int> queue;
  auto walkable = [&](size_t i) { return free[i] && plan.clearance_[i] >= s.bodyRadius; };
  // Labels the cells joined by their sides to `start` and returns their count. `marks` must hold
  // -1 where unvisited, and the caller tests `start` itself. The queue is never popped, just read
  // further as it grows.
  auto flood = [&](size_t start, int label, const auto& inside, std::vector<int>& marks) {
    int count = 0;
    queue.assign(1, static_cast<int>(start));
    marks[start] = label;
    for (size_t q = 0; q < queue.size(); ++q) {
      const int c = queue[q];
      ++count;
      const int cx = c % plan.nx_, cz = c / plan.nx_;
      for (int k = 0; k < 4; ++k) {
        const int x = cx + kDx[k], z = cz + kDz[k];
        if (x < 0 || z < 0 || x >= plan.nx_ || z >= plan.nz_) continue;
        const size_t n = static_cast<size_t>(z * plan.nx_ + x);
        if (marks[n] != -1 || !inside(n)) continue;
        marks[n] = label;
        queue.push_back(static_cast<int>(n));
      }
    }
    return count;
  };
  // The label is the size before the push, so sizes[label] is the cell count of that part.
  for (size_t i = 0; i < cells; ++i)
    if (component[i] < 0 && walkable(i))
      sizes.push_back(flood(i, static_cast<int>(sizes.size()), walkable, component));
  if (sizes.empty()) return plan;
  const int main = static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
  auto onFloor = [&](size_t i) { return component[i] == main; };

  // Rooms: open cores grown out over the rest of the walkable floor; they meet in doorways.
  std::vector<int> core(cells, -1);
  std::vector<int> coreRoom;
  int rooms = 0;
  const float cellArea = s.cell * s.cell;
  // Cores are parts with more clearance than a doorway is expected to have; a narrow passage
  // between two open areas separates them.
  auto open = [&](size_t i) { return onFloor(i) && plan.clearance_[i] >= s.roomClearance; };
  for (size_t i = 0; i < cells; ++i)
    if (core[i] < 0 && open(i)) {
      const int n = flood(i, static_cast<int>(coreRoom.size()), open, core);
      // Maps a core's label to its room, keeping room numbers consecutive. With a minimum of 1 m2,
      // cores of 4, 0.2 and 6 m2 become rooms 0, -1 and 1; the small one is swallowed by the
      // growth below.
      coreRoom.push_back(static_cast<float>(n) * cellArea >= s.minRoomArea ? rooms++ : -1);
    }
  plan.room_.assign(cells, -1);
  std::vector<int> frontier;
  for (size_t i = 0; i < cells; ++i) {
    if (core[i] >= 0 && coreRoom[static_cast<size_t>(core[i])] >= 0) {
      plan.room_[i] = coreRoom[static_cast<size_t>(core[i])];
      frontier.push_back(static_cast<int>(i));
    }
  }
  if (rooms == 0) {  // no open area anywhere: one room, a corridor
    for (size_t i = 0; i < cells; ++i)
      if (onFloor(i)) {
        plan.room_[i] = 0;
        frontier.push_back(static_cast<int>(i));
      }
    rooms = 1;
  }
  // All cores grow in step, so a cell joins the room with the fewest side steps to it, and two
  // rooms meet about halfway along a passage. A cell once given keeps its room.
  for (size_t q = 0; q < frontier.size(); ++q) {
    const int c = frontier[q];
    const int cx = c % plan.nx_, cz = c / plan.nx_;
    for (int k = 0; k < 4; ++k) {
      const int x = cx + kDx[k], z = cz + kDz[k];
      if (x < 0 || z < 0 || x >= plan.nx_ || z >= plan.nz_) continue;
      const size_t n = static_cast<size_t>(z * plan.nx_ + x);
      if (plan.room_[n] >= 0 || !onFloor(n)) continue;
      plan.room_[n] = plan.room_[static_cast<size_t>(c)];
      frontier.push_back(static_cast<int>(n));
    }
  }

  // Doors: where two rooms touch, at the most open place of their common edge.
  std::map<std::pair<int, int>, std::pair<float, Vector3>> doors;
  for (int z = 0; z < plan.nz_; ++z)
    for (int x = 0; x < plan.nx_; ++x) {
      const size_t i = static_cast<size_t>(z * plan.nx_ + x);
      if (plan.room_[i] < 0) continue;
      // Looking only towards +x and +z meets each pair of neighbours once.
      for (int k : {0, 2}) {
        const int nxk = x + kDx[k], nzk = z + kDz[k];
        if (nxk >= plan.nx_ || nzk >= plan.nz_) continue;
        const size_t n = static_cast<size_t>(nzk * plan.nx_ + nxk);
        const int a = plan.room_[i], b = plan.room_[n];
        if (b < 0 || a == b) continue;
        const float score = std::min(plan.clearance_[i], plan.clearance_[n]);
        const Vector3 mid =
            (plan.CellCentre(static_cast<int>(i)) + plan.CellCentre(static_cast<int>(n))) * 0.5f;
        // The key has the smaller room first, so both directions share one entry. Two rooms have a
        // single door even if they touch in several places: the one with the highest score.
        auto [it, fresh] = doors.try_emplace({std::min(a, b), std::max(a, b)}, score, mid);
        if (!fresh && score > it->second.first) it->second = {score, mid};
      }
    }
  for (const auto& [key, door] : doors) plan.doors.push_back({key.first, key.second, door.second});

  // Rooms' extents; each room's first viewpoint is its most open place.
  plan.rooms.resize(static_cast<size_t>(rooms));
  std::vector<int> best(static_cast<size_t>(rooms), -1);
  for (size_t i = 0; i < cells; ++i) {
    const int r = plan.room_[i];
    if (r < 0) continue;
    Room& room = plan.rooms[static_cast<size_t>(r)];
    const Vector3 c = plan.CellCentre(static_cast<int>(i));
    // An area of zero marks the room's first cell, which starts the extents. They span cell
    // centres, so they end half a cell inside the room's edge.
    if (room.area == 0.0f) room.min = room.max = c;
    room.area += cellArea;
    room.min = glm::min(room.min, c);
    room.max = glm::max(room.max, c);
    int& b = best[static_cast<size_t>(r)];
    if (b < 0 || plan.clearance_[i] > plan.clearance_[static_cast<size_t>(b)])
      b = static_cast<int>(i);
  }
  std::vector<Vector3> chosen;
  // Given viewpoints keep their order within a room, so the first stays its first. `chosen` gets
  // identical copies, which ChooseViewpoints later finds by exact comparison.
  for (const Vector3& v : firstViewpoints) {
    const Vector3 c = plan.NearestWalkable(v);
    const int r = plan.RoomAt(c.x, c.z);
    if (r < 0) continue;
    plan.rooms[static_cast<size_t>(r)].viewpoints.push_back(c);
    chosen.push_back(c);
  }
  for (int r = 0; r < rooms; ++r)
    if (plan.rooms[static_cast<size_t>(r)].viewpoints.empty()) {
      plan.rooms[static_cast<size_t>(r)].viewpoints.push_back(
          plan.CellCentre(best[static_cast<size_t>(r)]));
      chosen.push_back(plan.rooms[static_cast<size_t>(r)].viewpoints.back());
    }
  // Comes last, as it needs room_ filled and at least one viewpoint in each room.
  plan.ChooseViewpoints(home, chosen);
  return plan;
}

void FloorPlan::ChooseViewpoints(const Home& home, const std::vector<Vector3>& chosen) {
  // What each candidate place sees at eye height, all round; then, while it pays, the place
  // that sees the most surface not yet seen.
  std::vector<SurfaceSample> targets = SurfaceSampler::Sample(home, s_.viewSampleSpacing);
  SurfaceSampler::MarkCeiling(home, targets);
  std::erase_if(targets, [](const SurfaceSample& p) { return p.ceiling; });
  // A mesh of many small triangles has a sample in each: keep one per cell of the spacing, so
  // the work follows the surface's area rather than its triangle count.
  {
    std::unordered_map<uint64_t, size_t> cellOf;
    std::vector<SurfaceSample> thinned;
    const float c = s_.viewSampleSpacing;
    for (const SurfaceSample& p : targets) {
      auto q = [&](float v) {
        // Each axis takes 21 bits of the key; the offset makes negative cells positive. With c =
        // 0.2, x = -0.3 is cell -2, stored as 1048574.
        return static_cast<uint64_t>(static_cast<int64_t>(std::floor(v / c)) + (1 << 20));
      };
      const uint64_t key = q(p.position.x) << 42 | q(p.position.y) << 21 | q(p.position.z);
      auto [it, fresh] = cellOf.try_emplace(key, thinned.size());
      // The first sample stands for its cell and collects the area of the others, so the gains
      // below still add up to the whole surface.
      if (fresh)
        thinned.push_back(p);
      else
        thinned[it->second].area += p.area;
    }
    targets.swap(thinned);
  }
  // The chosen places come first, so an index below chosen.size() is a fixed viewpoint and the
  // rest are candidates.
  std::vector<Vector3> places = chosen;
  const std::vector<Vector3> lattice = WalkablePlaces(s_.viewSpacing);
  places.insert(places.end(), lattice.begin(), lattice.end());
  const Vector3 eye{0.0f, s_.eyeHeight, 0.0f};
  const float cosGrazing = std::cos(80.0f * engine::kDeg2Rad);
  std::vector<std::vector<uint32_t>> sees(places.size());
  // Each task writes only its own sees[k], and the targets are just read. The home is queried from
  // several threads at once.
  tbb::parallel_for(size_t{0}, places.size(), [&](size_t k) {
    const Vector3 o = places[k] + eye;
    for (uint32_t i = 0; i < targets.size(); ++i) {
      const Vector3 d = targets[i].position - o;
      const float dist = engine::Magnitude(d);
      if (dist > s_.viewRange || dist < 0.05f) continue;
      // Skips surfaces seen more than 80 degrees off their normal, from either side: at 2 m the
      // dot product must reach about 0.35.
      if (std::fabs(engine::Dot(targets[i].normal, d)) < cosGrazing * dist) continue;
      HomeHit hit;
      // The ray runs 5 cm past the target, and a hit within 2 cm counts as the target's own
      // surface. At 3 m, a hit at 2.97 hides it and one at 2.99 does not.
      if (home.Raycast(o, d / dist, dist + 0.05f, hit) && hit.distance < dist - 0.02f) continue;
      sees[k].push_back(i);
    }
  });
  std::vector<uint8_t> seen(targets.size(), 0);
  // Each target is given to the first viewpoint that sees it, to look at from there.
  for (Room& room : rooms) room.sights.resize(room.viewpoints.size());
  // `place` must be walkable and already among its room's viewpoints, with a sights entry at the
  // same index.
  auto give = [&](const Vector3& place, size_t k) {
    Room& room = rooms[static_cast<size_t>(RoomAt(place.x, place.z))];
    const auto at = std::find(room.viewpoints.begin(), room.viewpoints.end(), place);
    std::vector<Vector3>& sights = room.sights[static_cast<size_t>(at - room.viewpoints.begin())];
    for (uint32_t i : sees[k])
      if (!seen[i]) {
        seen[i] = 1;
        sights.push_back(targets[i].position);
      }
  };
  for (size_t k = 0; k < chosen.size(); ++k) give(chosen[k], k);
  // The limit includes the given viewpoints, which are kept even beyond it. A place once picked
  // has nothing new to show, so its gain is zero from then on.
  for (size_t added = 0; chosen.size() + added < static_cast<size_t>(s_.maxViewpoints); ++added) {
    size_t pick = 0;
    double gain = 0.0;
    for (size_t k = chosen.size(); k < places.size(); ++k) {
      double g = 0.0;
      for (uint32_t i : sees[k])
        if (!seen[i]) g += targets[i].area;
      if (g > gain) {
        gain = g;
        pick = k;
      }
    }
    if (gain < s_.minViewGain) break;
    const int r = RoomAt(places[pick].x, places[pick].z);
    rooms[static_cast<size_t>(r)].viewpoints.push_back(places[pick]);
    // Added together with the viewpoint, before give, which finds the sights by the viewpoint's
    // index.
    rooms[static_cast<size_t>(r)].sights.emplace_back();
    give(places[pick], pick);
  }
}

std::vector<Vector3> FloorPlan::WalkablePlaces(float spacing) const {
  std::vector<Vector3> out;
  // A spacing of 0.5 with a cell of 0.1 gives a step of 5, so cells 2, 7, 12 and so on are tried
  // along each axis.
  const int step = std::max(1, static_cast<int>(std::lround(spacing / s_.cell)));
  for (int z = step / 2; z < nz_; z += step)
    for (int x = step / 2; x < nx_; x += step)
      if (room_[static_cast<size_t>(z * nx_ + x)] >= 0) out.push_back(CellCentre(z * nx_ + x));
  return out;
}

Vector3 FloorPlan::NearestWalkable(const Vector3& p) const {
  // A walkable point keeps its own x and z; otherwise the nearest cell centre is taken. With no
  // walkable cell the point comes back unchanged, so callers check its room.
  if (Walkable(p.x, p.z)) return {p.x, floorHeight, p.z};
  float best = std::numeric_limits<float>::infinity();
  Vector3 out = p;
  for (size_t i = 0; i < room_.size(); ++i) {
    if (room_[i] < 0) continue;
    const Vector3 c = CellCentre(static_cast<int>(i));
    const float d = (c.x - p.x) * (c.x - p.x) + (c.z - p.z) * (c.z - p.z);
    if (d < best) {
      best = d;
      out = c;
    }
  }
  return out;
}

bool FloorPlan::SegmentWalkable(const Vector3& a, const Vector3& b) const {
  const float len = std::hypot(b.x - a.x, b.z - a.z);
  // Four tests per cell length, both ends included: 1 m with a cell of 0.25 takes 17. At least one
  // step avoids dividing by zero when a equals b.
  const int n = std::max(1, static_cast<int>(std::ceil(len / (s_.cell * 0.25f))));
  for (int k = 0; k <= n; ++k) {
    const float f = static_cast<float>(k) / static_cast<float>(n);
    if (!Walkable(a.x + (b.x - a.x) * f, a.z + (b.z - a.z) * f)) return false;
  }
  return true;
}

// The corners of a walk between the two points, each first moved to the nearest walkable place.
// Empty when there is no way; just the starting point when both lie in one cell.
std::vector<Vector3> FloorPlan::Path(const Vector3& fromPoint, const Vector3& toPoint) const {
  const Vector3 from = NearestWalkable(fromPoint), to = NearestWalkable(toPoint);
  const int start = CellIndex(from.x, from.z), goal = CellIndex(to.x, to.z);
  if (start < 0 || goal < 0 || room_[static_cast<size_t>(start)] < 0 ||
      room_[static_cast<size_t>(goal)] < 0)
    return {};
  // A* over the walkable cells; narrow places cost more, so the walk keeps to open space.
  const size_t cells = room_.size();
  std::vector<float> g(cells, std::numeric_limits<float>::infinity());
  std::vector<int> parent(cells, -1);
  using Item = std::pair<float, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
  const Vector3 goalCentre = CellCentre(goal);
  // The straight distance is never more than the cost, since a step costs at least its length; so
  // the first time the goal is taken out, its route is the cheapest.
  auto h = [&](int c) {
    const Vector3 p = CellCentre(c);
    return std::hypot(p.x - goalCentre.x, p.z - goalCentre.z);
  };
  g[static_cast<size_t>(start)] = 0.0f;
  open.push({h(start), start});
  while (!open.empty()) {
    const auto [f, c] = open.top();
    open.pop();
    if (c == goal) break;
    // A cell found again by a cheaper route leaves its older entry in the queue, which is skipped
    // here. The tolerance absorbs the rounding from adding and subtracting h.
    if (f - h(c) > g[static_cast<size_t>(c)] + 1e-4f) continue;
    const int cx = c % nx_, cz = c / nx_;
    for (int k = 0; k < 8; ++k) {
      const int x = cx + kDx[k], z = cz + kDz[k];
      if (x < 0 || z < 0 || x >= nx_ || z >= nz_) continue;
      const int n = z * nx_ + x;
      if (room_[static_cast<size_t>(n)] < 0) continue;
      // A clearance of 0.3 gives 0.5 and a step 2.5 times as dear; from 0.8 m up there is no
      // surcharge.
      const float narrow = std::max(0.0f, 0.8f - clearance_[static_cast<size_t>(n)]);
      const float step = s_.cell * (k < 4 ? 1.0f : 1.41421356f) * (1.0f + 3.0f * narrow);
      const float ng = g[static_cast<size_t>(c)] + step;
      if (ng < g[static_cast<size_t>(n)]) {
        g[static_cast<size_t>(n)] = ng;
        parent[static_cast<size_t>(n)] = c;
        open.push({ng + h(n), n});
      }
    }
  }
  if (start != goal && parent[static_cast<size_t>(goal)] < 0) return {};
  std::vector<Vector3> cellsOnPath;
  for (int c = goal; c != -1; c = parent[static_cast<size_t>(c)]) {
    cellsOnPath.push_back(CellCentre(c));
    if (c == start) break;
  }
  std::reverse(cellsOnPath.begin(), cellsOnPath.end());
  // The exact end points replace the centres of their cells.
  cellsOnPath.front() = from;
  cellsOnPath.back() = to;
  // Straight legs: from each corner to the farthest point of the path in plain sight.
  std::vector<Vector3> legs{from};
  size_t i = 0;
  while (i + 1 < cellsOnPath.size()) {
    // Tried from the far end back. The next cell is accepted without a test, so each round moves
    // on by at least one.
    size_t j = cellsOnPath.size() - 1;
    while (j > i + 1 && !SegmentWalkable(cellsOnPath[i], cellsOnPath[j])) --j;
    legs.push_back(cellsOnPath[j]);
    i = j;
  }
  return legs;
}

}  // namespace sim

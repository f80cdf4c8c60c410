/*
 * Lays out a furnished floor from a preset and a seed and returns it as a finished Home. Generate
 * draws column widths and row depths, turns the grid into room plans, and cuts doors and windows
 * into those plans as openings before any wall is made. Builder then turns each plan into quads
 * and boxes with its own materials, and Furnish tries random wall positions for furniture that
 * leave the walking paths free. One random generator is shared by all these steps, so the order
 * and number of draws is part of the result: an extra draw anywhere changes what follows it for
 * the same seed.
 */
#include "sim/HomeGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sim {
namespace {

using engine::Vector3;

constexpr float kWall = 0.12f;  // wall thickness between rooms
constexpr float kDoorWidth = 0.9f;
// Must stay below the lowest ceiling Generate can draw, 2.45 m, so that Wall has a strip left to
// build above the door.
constexpr float kDoorHeight = 2.05f;
constexpr float kClear = 0.75f;  // free corridor half width along the walking path

// Small deterministic generator (the standard distributions are not portable).
struct Rng {
  uint64_t s;
  // The multiplication spreads neighbouring seeds far apart, and the added constant gives seed 0 a
  // non-zero state; from state 0 the shifts and xors in Next would return nothing but zeros.
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
  // Moves from a towards b in steps of a millionth of the range. If b is less than a the result
  // still lies between them, but outside the range the caller meant, so callers check that there
  // is room first.
  float Uniform(float a, float b) {
    return a + (b - a) * static_cast<float>(Next() % 1000000u) / 1000000.0f;
  }
  // n must be positive, since it is the divisor; the result is 0 to n - 1.
  int Int(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// A hole in a wall, in metres: u runs along the wall from its left end as seen from inside the
// room, v is the height above the floor. A door between two rooms is stored twice, once in each
// room's own u.
struct Opening {
  float u0, u1, v0, v1;
  bool window;
};

// One room between its inner wall faces. The sides in openings and exterior share one numbering,
// which Room, Furnish and the window loop in Generate also use, so a change to it must be made in
// all of them.
struct RoomPlan {
  std::string name;
  std::string kind;  // living, kitchen, bedroom, office, hall
  float x0, z0, x1, z1;
  std::array<std::vector<Opening>, 4> openings;  // walls: 0 = -z, 1 = +x, 2 = +z, 3 = -x
  std::array<bool, 4> exterior{};
};

struct Rect {
  float x0, z0, x1, z1;
  // True when the gap between the rectangles is less than m on both axes. With m = 0.15, pieces
  // 0.1 apart along x clash if their z ranges also meet, while pieces 0.2 apart do not.
  bool Overlaps(const Rect& o, float m) const {
    return x0 < o.x1 + m && o.x0 < x1 + m && z0 < o.z1 + m && o.z0 < z1 + m;
  }
};

// Distance from point to segment in the floor plane.
float SegDist(float px, float pz, float ax, float az, float bx, float bz) {
  const float dx = bx - ax, dz = bz - az;
  const float l2 = dx * dx + dz * dz;
  // t is the foot of the perpendicular as a fraction of the segment, and the clamp moves it to the
  // nearer end when it falls outside. A segment of zero length uses t = 0, which gives the
  // distance to a and avoids dividing by zero.
  float t = l2 > 0 ? ((px - ax) * dx + (pz - az) * dz) / l2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const float qx = ax + t * dx - px, qz = az + t * dz - pz;
  return std::sqrt(qx * qx + qz * qz);
}

// Adds geometry to the home it refers to and keeps the material indices it registered on
// construction. It holds references to the home and the random generator, so both must outlive it.
class Builder {
 public:
  Builder(Home& h, Rng& r) : home(h), rng(r) {
    white = M({236, 234, 228, 255});
    ceiling = M({246, 246, 240, 255});
    glass = M({150, 200, 235, 255});
    frame = M({240, 240, 240, 255});
    wood = M({170, 120, 75, 255}, {150, 100, 60, 255}, Pattern::Planks, 0.14f);
    darkWood = M({110, 75, 45, 255}, {95, 65, 40, 255}, Pattern::Planks, 0.12f);
    fabric = M({70, 95, 150, 255}, {60, 80, 130, 255}, Pattern::Stripes, 0.08f);
    cushion = M({220, 180, 60, 255}, {200, 150, 40, 255}, Pattern::Checker, 0.15f);
    bedding = M({245, 245, 250, 255}, {120, 160, 210, 255}, Pattern::Checker, 0.2f);
    cabinet = M({90, 140, 110, 255});
    stone = M({60, 60, 66, 255}, {90, 90, 96, 255}, Pattern::Checker, 0.1f);
    metal = M({40, 40, 44, 255});
    books = M({200, 70, 60, 255}, {60, 120, 180, 255}, Pattern::Stripes, 0.04f);
  }

  int M(Color32 a, Color32 b = {0, 0, 0, 255}, Pattern p = Pattern::Solid, float s = 0.25f) {
    Material m;
    m.base = a;
    m.second = b;
    m.pattern = p;
    m.scale = s;
    // Generated materials carry no light of their own in their colours, so they ask for the fixed
    // lights to be applied.
    m.bakedLight = true;
    return home.AddMaterial(m);
  }

  // A wall of the room, seen from inside. a = left end at floor (seen from inside), dir = unit
  // along the wall to the right, inward normal n.
  void Wall(Vector3 a, Vector3 dir, Vector3 n, float len, float h, std::vector<Opening> ops,
            int mat) {
    // The sweep below needs the openings from left to right and without overlap. ops is a copy, so
    // the plan keeps its own order.
    std::sort(ops.begin(), ops.end(),
              [](const Opening& x, const Opening& y) { return x.u0 < y.u0; });
    auto rect = [&](float u0, float u1, float v0, float v1, int m) {
      // Drops empty pieces, such as the strip below a door, whose v0 is 0, or the piece beside an
      // opening that starts at the wall's end.
      if (u1 - u0 < 1e-4f || v1 - v0 < 1e-4f) return;
      const Vector3 p0 = a + dir * u0 + Vector3{0, v0, 0};
      const Vector3 p1 = a + dir * u1 + Vector3{0, v0, 0};
      const Vector3 p2 = a + dir * u1 + Vector3{0, v1, 0};
      const Vector3 p3 = a + dir * u0 + Vector3{0, v1, 0};
      home.AddQuad(p0, p1, p2, p3, m);
    };
    // Sweeps along the wall; cur is the end of the part already built. For a wall 5 m long and 2.5
    // m high with a window at u 1 to 2.4 and v 0.9 to 2.1, the pieces are u 0 to 1 at full height,
    // the strips from 0 to 0.9 and from 2.1 to 2.5 at the window, and u 2.4 to 5 at full height.
    float cur = 0.0f;
    for (const Opening& o : ops) {
      rect(cur, o.u0, 0, h, mat);
      rect(o.u0, o.u1, 0, o.v0, mat);
      rect(o.u0, o.u1, o.v1, h, mat);
      cur = o.u1;
      // Reveal faces across the wall; the far half belongs to the neighbour (or the outside).
      const float depth = o.window ? 0.1f : kWall * 0.5f;
      const Vector3 back = -n * depth;
      auto reveal = [&](Vector3 p, Vector3 q, int m) { home.AddQuad(p, q, q + back, p + back, m); };
      const Vector3 l0 = a + dir * o.u0 + Vector3{0, o.v0, 0};
      const Vector3 l1 = a + dir * o.u0 + Vector3{0, o.v1, 0};
      const Vector3 r0 = a + dir * o.u1 + Vector3{0, o.v0, 0};
      const Vector3 r1 = a + dir * o.u1 + Vector3{0, o.v1, 0};
      reveal(l0, l1, o.window ? frame : mat);
      reveal(r1, r0, o.window ? frame : mat);
      reveal(l1, r1, o.window ? frame : mat);
      // A window also gets a sill and is closed by a pane at the back of the recess. A door stays
      // open, and its floor is the threshold quad that Generate adds.
      if (o.window) {
        reveal(r0, l0, frame);
        home.AddQuad(l0 + back, r0 + back, r1 + back, l1 + back, glass);
      }
    }
    rect(cur, len, 0, h, mat);
  }

  void Room(const RoomPlan& r, float h, int floorMat, int wallMat) {
    const Vector3 c00{r.x0, 0, r.z0}, c10{r.x1, 0, r.z0}, c11{r.x1, 0, r.z1}, c01{r.x0, 0, r.z1};
    // The corner order makes the floor face up and the ceiling below face down, into the room.
    home.AddQuad(c00, c01, c11, c10, floorMat);
    const Vector3 up{0, h, 0};
    home.AddQuad(c00 + up, c10 + up, c11 + up, c01 + up, ceiling);
    // Seen from inside, walking counter-clockwise seen from above keeps the room on the left...
    // the wall's own left-to-right direction is what matters for the openings' u.
    const float w = r.x1 - r.x0, d = r.z1 - r.z0;
    Wall(c00, {1, 0, 0}, {0, 0, 1}, w, h, r.openings[0], wallMat);    // -z wall, u along +x
    Wall(c10, {0, 0, 1}, {-1, 0, 0}, d, h, r.openings[1], wallMat);   // +x wall, u along +z
    Wall(c11, {-1, 0, 0}, {0, 0, -1}, w, h, r.openings[2], wallMat);  // +z wall, u along -x
    Wall(c01, {0, 0, -1}, {1, 0, 0}, d, h, r.openings[3], wallMat);   // -x wall, u along -z
  }

  // Furniture is described in a frame standing on wall `side` at position u: x along the wall,
  // z out into the room.
  struct Frame {
    Vector3 origin, ax, az;
    Vector3 P(float x, float y, float z) const {
      return origin + ax * x + az * z + Vector3{0, y, 0};
    }
  };
  void Box(const Frame& f, float x0, float y0, float z0, float x1, float y1, float z1, int m) {
    // The frame's axes may point along negative x or z, so the two corners can come out swapped;
    // min and max put them in order. This works because the frames are turned in quarter turns,
    // which keeps a box axis-aligned.
    const Vector3 a = f.P(x0, y0, z0), b = f.P(x1, y1, z1);
    home.AddBox(glm::min(a, b), glm::max(a, b), m);
  }

  void Table(const Frame& f, float w, float dpt) {
    Box(f, 0, 0.72f, 0, w, 0.76f, dpt, wood);
    // Legs are 5 cm square and set in 4 cm from each edge, hence 0.09 at the far side: for w = 1.2
    // they span 0.04 to 0.09 and 1.11 to 1.16.
    for (float x : {0.04f, w - 0.09f})
      for (float z : {0.04f, dpt - 0.09f}) Box(f, x, 0, z, x + 0.05f, 0.72f, z + 0.05f, metal);
  }
  void Sofa(const Frame& f, float w) {
    Box(f, 0, 0.08f, 0, w, 0.42f, 0.9f, fabric);
    Box(f, 0, 0.42f, 0, w, 0.85f, 0.22f, fabric);
    Box(f, 0, 0.42f, 0.22f, 0.2f, 0.62f, 0.9f, fabric);
    Box(f, w - 0.2f, 0.42f, 0.22f, w, 0.62f, 0.9f, fabric);
    Box(f, 0.25f, 0.42f, 0.25f, w - 0.25f, 0.52f, 0.85f, cushion);
  }
  void Bed(const Frame& f, float w) {
    Box(f, 0, 0, 0.08f, w, 0.3f, 2.05f, darkWood);
    Box(f, 0.05f, 0.3f, 0.1f, w - 0.05f, 0.52f, 2.0f, bedding);
    Box(f, 0, 0, 0, w, 1.0f, 0.08f, darkWood);
  }
  // Two sides, a back and five boards, at heights 0.05, 0.47, 0.89, 1.31 and 1.73, so the top
  // board ends just under the 1.8 m sides. Books stand on the lower four, filling the shelf from
  // the left to 70 % of its width.
  void Shelf(const Frame& f, float w) {
    Box(f, 0, 0, 0, 0.03f, 1.8f, 0.35f, wood);
    Box(f, w - 0.03f, 0, 0, w, 1.8f, 0.35f, wood);
    Box(f, 0, 0, 0, w, 1.8f, 0.02f, wood);
    for (int i = 0; i < 5; ++i) {
      const float y = 0.05f + static_cast<float>(i) * 0.42f;
      Box(f, 0.03f, y, 0.02f, w - 0.03f, y + 0.025f, 0.35f, wood);
      if (i < 4) Box(f, 0.06f, y + 0.025f, 0.05f, w * 0.7f, y + 0.3f, 0.3f, books);
    }
  }
  void Counter(const Frame& f, float w) {
    Box(f, 0, 0, 0, w, 0.88f, 0.6f, cabinet);
    // The worktop sticks out 2 cm past the footprint at both ends and 3 cm past the cabinet in
    // front. The depth of 0.63 in ItemsFor includes the front overhang, but its width leaves out
    // the ends.
    Box(f, -0.02f, 0.88f, 0, w + 0.02f, 0.92f, 0.63f, stone);
    Box(f, 0, 1.45f, 0, w, 2.1f, 0.35f, cabinet);
  }

  Home& home;
  Rng& rng;
  int white, ceiling, glass, frame, wood, darkWood, fabric, cushion, bedding, cabinet, stone, metal,
      books;
};

struct Item {
  std::string kind;
  float w, d;  // footprint along the wall and out from it
};

// Furnish places the items in this order and does not move one again, so earlier entries get the
// first pick of the floor. For pieces other than tables the depth is fixed inside the Builder
// method, and d here must match it or the clearance tests use the wrong footprint. A kind without
// its own list, such as the hall, gets one narrow shelf.
std::vector<Item> ItemsFor(const std::string& kind) {
  if (kind == "living")
    return {{"sofa", 2.0f, 0.9f}, {"shelf", 0.9f, 0.35f}, {"table", 1.2f, 0.8f}};
  if (kind == "kitchen") return {{"counter", 2.4f, 0.63f}, {"table", 1.0f, 0.8f}};
  if (kind == "bedroom") return {{"bed", 1.6f, 2.05f}, {"shelf", 0.8f, 0.35f}};
  if (kind == "office") return {{"table", 1.4f, 0.7f}, {"shelf", 0.9f, 0.35f}};
  if (kind == "studio")
    return {{"counter", 2.2f, 0.63f},
            {"bed", 1.4f, 2.05f},
            {"sofa", 1.8f, 0.9f},
            {"table", 1.0f, 0.7f},
            {"shelf", 0.8f, 0.35f}};
  return {{"shelf", 0.6f, 0.35f}};
}

// Places furniture by trial: pick a wall and a position, reject it if it breaks a rule, and try
// again. Doors must already be final, and roomIndex must be the index their roomA and roomB use. A
// room without doors, as in the studio, has no path, so just the test around its centre keeps the
// middle free.
void Furnish(Builder& b, const RoomPlan& r, const std::vector<HomeDoor>& doors, int roomIndex) {
  const float cx = (r.x0 + r.x1) * 0.5f, cz = (r.z0 + r.z1) * 0.5f;
  // The walking path: centre to each door of this room.
  std::vector<std::array<float, 4>> path;
  for (const HomeDoor& d : doors)
    if (d.roomA == roomIndex || d.roomB == roomIndex)
      path.push_back({cx, cz, d.center.x, d.center.z});
  std::vector<Rect> placed;
  for (const Item& it : ItemsFor(r.kind)) {
    // After 60 failed tries the item is left out and the next one is tried. Each try takes draws
    // from the shared generator, so a rejection here also shifts the furniture of later rooms.
    for (int attempt = 0; attempt < 60; ++attempt) {
      const int side = b.rng.Int(4);
      // Frame on the wall: origin at the wall's left end (seen from inside), ax along, az inward.
      Builder::Frame f;
      float len;
      switch (side) {
        case 0:
          f = {{r.x0, 0, r.z0}, {1, 0, 0}, {0, 0, 1}};
          len = r.x1 - r.x0;
          break;
        case 1:
          f = {{r.x1, 0, r.z0}, {0, 0, 1}, {-1, 0, 0}};
          len = r.z1 - r.z0;
          break;
        case 2:
          f = {{r.x1, 0, r.z1}, {-1, 0, 0}, {0, 0, -1}};
          len = r.x1 - r.x0;
          break;
        default:
          f = {{r.x0, 0, r.z1}, {0, 0, -1}, {1, 0, 0}};
          len = r.z1 - r.z0;
          break;
      }
      // Leaves 0.1 m at both ends of the wall, which also keeps the range of the next draw from
      // turning negative.
      if (len < it.w + 0.2f) continue;
      const float u = b.rng.Uniform(0.1f, len - it.w - 0.1f);
      // Tables may stand a little away from the wall.
      const float off = it.kind == "table" ? b.rng.Uniform(0.0f, 0.6f) : 0.0f;
      bool windowClash = false;
      // Shelves and counters reach up to 1.8 m and 2.1 m and would cover a window, which starts at
      // 0.9 m. Tables, sofas and beds may stand below one. Both u values count from the wall's
      // left end, so they compare directly.
      if (it.kind != "table" && it.kind != "sofa" && it.kind != "bed")
        for (const Opening& o : r.openings[static_cast<size_t>(side)])
          if (o.window && u < o.u1 && o.u0 < u + it.w) windowClash = true;
      if (windowClash) continue;
      // Moves the frame from the wall's corner to the item's own corner; the footprint and the
      // Builder calls below rely on this.
      f.origin = f.origin + f.ax * u + f.az * off;
      const Vector3 a = f.P(0, 0, 0), c = f.P(it.w, 0, it.d);
      const Rect rect{std::min(a.x, c.x), std::min(a.z, c.z), std::max(a.x, c.x),
                      std::max(a.z, c.z)};
      // Rejects pieces too deep for the room. The millimetre of slack lets a piece flush with its
      // wall pass despite rounding.
      bool ok = rect.x0 >= r.x0 - 1e-3f && rect.x1 <= r.x1 + 1e-3f && rect.z0 >= r.z0 - 1e-3f &&
                rect.z1 <= r.z1 + 1e-3f;
      for (const Rect& p : placed) ok = ok && !rect.Overlaps(p, 0.15f);
      // Keep the path clear: sample the rectangle's corners and centre.
      for (const auto& s : path) {
        for (float fx : {0.0f, 0.5f, 1.0f})
          for (float fz : {0.0f, 0.5f, 1.0f}) {
            const float px = rect.x0 + (rect.x1 - rect.x0) * fx,
                        pz = rect.z0 + (rect.z1 - rect.z0) * fz;
            // The path ends in the doorway, so this also keeps furniture from standing in front of
            // a door; there is no separate door test.
            if (SegDist(px, pz, s[0], s[1], s[2], s[3]) < kClear) ok = false;
          }
      }
      // Rejects a piece whose footprint, grown by 0.6 m on each side, contains the room's centre,
      // where the paths start. A 1.2 by 0.8 table along x is refused when its middle is less than
      // 1.2 m from the centre in x and less than 1.0 m in z.
      if (std::fabs(cx - (rect.x0 + rect.x1) * 0.5f) < (rect.x1 - rect.x0) * 0.5f + 0.6f &&
          std::fabs(cz - (rect.z0 + rect.z1) * 0.5f) < (rect.z1 - rect.z0) * 0.5f + 0.6f)
        ok = false;
      if (!ok) continue;
      placed.push_back(rect);
      if (it.kind == "sofa")
        b.Sofa(f, it.w);
      else if (it.kind == "bed")
        b.Bed(f, it.w);
      else if (it.kind == "shelf")
        b.Shelf(f, it.w);
      else if (it.kind == "counter")
        b.Counter(f, it.w);
      else
        b.Table(f, it.w, it.d);
      break;
    }
  }
}

}  // namespace

// Leaves preset unchanged when the name is unknown. The names must stay the same as those in
// PresetNames.
bool HomeGenerator::ParsePreset(const std::string& name, HomePreset& preset) {
  if (name == "studio")
    preset = HomePreset::Studio;
  else if (name == "two-room")
    preset = HomePreset::TwoRoomApartment;
  else if (name == "larger-floor")
    preset = HomePreset::LargerFloor;
  else
    return false;
  return true;
}

std::vector<std::string> HomeGenerator::PresetNames() {
  return {"studio", "two-room", "larger-floor"};
}

std::unique_ptr<Home> HomeGenerator::Generate(HomePreset preset, uint32_t seed) {
  auto home = std::make_unique<Home>();
  // The offset gives the presets different random streams for the same seed. The sum is 32 bits
  // wide and wraps for large seeds.
  Rng rng(seed + static_cast<uint32_t>(preset) * 7919u);
  Builder b(*home, rng);

  // Grid of rooms: column widths and row depths; cells name the rooms (empty = none).
  std::vector<float> cols, rows;
  std::vector<std::vector<std::string>> kinds;
  // Each kinds table needs one row per entry of rows and one name per entry of cols. The draws
  // inside a braced list run from left to right, so their order is fixed.
  switch (preset) {
    case HomePreset::Studio:
      home->name = "studio";
      cols = {rng.Uniform(5.2f, 6.2f)};
      rows = {rng.Uniform(4.2f, 5.0f)};
      kinds = {{"studio"}};
      break;
    case HomePreset::TwoRoomApartment:
      home->name = "two-room";
      cols = {rng.Uniform(5.0f, 6.0f), rng.Uniform(3.6f, 4.4f)};
      rows = {rng.Uniform(4.0f, 4.8f)};
      kinds = {{"living", "bedroom"}};
      break;
    case HomePreset::LargerFloor:
      home->name = "larger-floor";
      cols = {rng.Uniform(4.0f, 5.0f), rng.Uniform(3.0f, 3.6f), rng.Uniform(3.8f, 4.6f)};
      rows = {rng.Uniform(3.8f, 4.6f), rng.Uniform(3.6f, 4.2f)};
      kinds = {{"kitchen", "hall", "living"}, {"bedroom", "office", "bedroom"}};
      break;
  }
  const float height = rng.Uniform(2.45f, 2.7f);
  // Running sums give the grid lines. Inner lines are the middle of a wall, outer ones the inner
  // face of an outside wall.
  std::vector<float> xs{0.0f}, zs{0.0f};
  for (float c : cols) xs.push_back(xs.back() + c);
  for (float r : rows) zs.push_back(zs.back() + r);
  const int nc = static_cast<int>(cols.size()), nr = static_cast<int>(rows.size());

  std::vector<RoomPlan> plans;
  auto idx = [&](int rr, int cc) { return rr * nc + cc; };
  for (int rr = 0; rr < nr; ++rr)
    for (int cc = 0; cc < nc; ++cc) {
      RoomPlan p;
      p.kind = kinds[static_cast<size_t>(rr)][static_cast<size_t>(cc)];
      p.name = p.kind + " " + std::to_string(plans.size() + 1);
      // Rooms give up half a wall's thickness at each shared line. With columns of 5 m and 4 m the
      // rooms span x 0 to 4.94 and 5.06 to 9, leaving the 0.12 m wall between them.
      p.x0 = xs[static_cast<size_t>(cc)] + (cc > 0 ? kWall * 0.5f : 0.0f);
      p.x1 = xs[static_cast<size_t>(cc) + 1] - (cc < nc - 1 ? kWall * 0.5f : 0.0f);
      p.z0 = zs[static_cast<size_t>(rr)] + (rr > 0 ? kWall * 0.5f : 0.0f);
      p.z1 = zs[static_cast<size_t>(rr) + 1] - (rr < nr - 1 ? kWall * 0.5f : 0.0f);
      p.exterior = {rr == 0, cc == nc - 1, rr == nr - 1, cc == 0};
      plans.push_back(p);
    }

  // Doors: every horizontal neighbour pair, and between rows through the middle column (or the
  // first, when there is one column).
  auto addDoor = [&](int a, int bIdx, bool alongX) {
    RoomPlan& A = plans[static_cast<size_t>(a)];
    RoomPlan& B = plans[static_cast<size_t>(bIdx)];
    HomeDoor d;
    d.roomA = a;
    d.roomB = bIdx;
    const float half = kDoorWidth * 0.5f;
    if (alongX) {  // B is to the +x of A; the door is in A's +x wall and B's -x wall
      // Keeps the door's edges 0.5 m from the corners of the stretch both rooms share. That
      // stretch must be at least 1.9 m long (two margins plus the door) or the range turns
      // negative.
      const float z0 = std::max(A.z0, B.z0) + 0.5f, z1 = std::min(A.z1, B.z1) - 0.5f;
      const float z = rng.Uniform(z0 + half, z1 - half);
      d.center = {(A.x1 + B.x0) * 0.5f, 0, z};
      d.direction = {1, 0, 0};
      A.openings[1].push_back({z - half - A.z0, z + half - A.z0, 0, kDoorHeight, false});
      // The threshold: floor across the wall's thickness.
      home->AddQuad({A.x1, 0, z - half}, {A.x1, 0, z + half}, {B.x0, 0, z + half},
                    {B.x0, 0, z - half}, b.wood);
      // B's -x wall measures u from its z1 end towards -z, so the interval is mirrored. With A.z0
      // = 0, B.z1 = 4.5 and a door at z = 2, A gets u 1.55 to 2.45 and B gets 2.05 to 2.95.
      B.openings[3].push_back({B.z1 - (z + half), B.z1 - (z - half), 0, kDoorHeight, false});
    } else {  // B is to the +z of A
      const float x0 = std::max(A.x0, B.x0) + 0.5f, x1 = std::min(A.x1, B.x1) - 0.5f;
      const float x = rng.Uniform(x0 + half, x1 - half);
      d.center = {x, 0, (A.z1 + B.z0) * 0.5f};
      d.direction = {0, 0, 1};
      // Here A's wall is the mirrored one: side 2 measures u from x1 towards -x, while B's side 0
      // runs along +x.
      A.openings[2].push_back({A.x1 - (x + half), A.x1 - (x - half), 0, kDoorHeight, false});
      home->AddQuad({x - half, 0, A.z1}, {x - half, 0, B.z0}, {x + half, 0, B.z0},
                    {x + half, 0, A.z1}, b.wood);
      B.openings[0].push_back({x - half - B.x0, x + half - B.x0, 0, kDoorHeight, false});
    }
    home->doors.push_back(d);
  };
  for (int rr = 0; rr < nr; ++rr)
    for (int cc = 0; cc + 1 < nc; ++cc) addDoor(idx(rr, cc), idx(rr, cc + 1), true);
  // The doors along each row join its rooms, so a single door between two rows is enough to make
  // the whole floor reachable.
  for (int rr = 0; rr + 1 < nr; ++rr) addDoor(idx(rr, nc / 2), idx(rr + 1, nc / 2), false);

  // Windows on outside walls, clear of doors.
  for (RoomPlan& p : plans) {
    for (int side = 0; side < 4; ++side) {
      // Doors lie on inner sides and windows on outer ones, so the two cannot meet in one wall.
      if (!p.exterior[static_cast<size_t>(side)] || p.kind == "hall") continue;
      const float len = (side % 2 == 0) ? p.x1 - p.x0 : p.z1 - p.z0;
      // Reserves 1.2 m of wall, more than the two 0.5 m margins used for u0, so that range stays
      // positive: a 2 m wall gets a 0.8 m window starting between 0.5 and 0.7.
      const float w = std::min(1.4f, len - 1.2f);
      // A wall too short for a window is skipped without a draw; of the others about one in three
      // stays closed.
      if (w < 0.6f || rng.Int(3) == 0) continue;
      const float u0 = rng.Uniform(0.5f, len - w - 0.5f);
      p.openings[static_cast<size_t>(side)].push_back({u0, u0 + w, 0.9f, 2.1f, true});
    }
  }

  const std::array<int, 4> floors = {
      b.M({185, 140, 95, 255}, {165, 120, 80, 255}, Pattern::Planks, 0.18f),
      b.M({225, 225, 220, 255}, {60, 70, 80, 255}, Pattern::Checker, 0.3f),
      b.M({150, 110, 80, 255}, {130, 95, 70, 255}, Pattern::Planks, 0.2f),
      b.M({120, 130, 140, 255}, {100, 110, 120, 255}, Pattern::Checker, 0.5f)};
  const std::array<int, 4> walls = {
      b.M({236, 230, 214, 255}, {214, 206, 186, 255}, Pattern::Stripes, 0.12f),
      b.M({200, 220, 235, 255}),
      b.M({235, 215, 200, 255}, {215, 190, 175, 255}, Pattern::Stripes, 0.2f),
      b.M({215, 235, 205, 255})};
  for (size_t i = 0; i < plans.size(); ++i) {
    const RoomPlan& p = plans[i];
    const int fm =
        p.kind == "kitchen" ? floors[1] : floors[(i + static_cast<size_t>(rng.Int(2)) * 2) % 4];
    b.Room(p, height, fm, walls[(i + static_cast<size_t>(seed)) % walls.size()]);
    HomeRoom hr;
    hr.name = p.name;
    hr.min = {p.x0, 0, p.z0};
    hr.max = {p.x1, height, p.z1};
    // Rooms are added in plan order, so the room indices stored in the doors are valid for
    // home->rooms too.
    home->rooms.push_back(hr);
  }
  for (size_t i = 0; i < plans.size(); ++i) Furnish(b, plans[i], home->doors, static_cast<int>(i));
  // Comes last because geometry added after Build would not be part of what the queries see.
  home->Build();
  return home;
}

}  // namespace sim

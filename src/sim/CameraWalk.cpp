#include "sim/CameraWalk.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace sim {
namespace {

constexpr double kRate = 30.0;
constexpr float kManualStepMetres = 0.05f;  // below the walls' thickness on the plan

// Yaw is measured from +z towards +x: (0, 0, 1) gives 0 degrees and (1, 0, 0) gives 90.
float Heading(const Vector3& d) { return std::atan2(d.x, d.z) * engine::kRad2Deg; }

// Brings an angle into -180 to 180, both ends included: 270 becomes -90, while 180 stays. Applied
// to a difference of angles, it gives the shorter way round.
float WrapDeg(float a) {
  while (a > 180.0f) a -= 360.0f;
  while (a < -180.0f) a += 360.0f;
  return a;
}

// The phone's view: about 30 degrees across the display and 60 along it, held upright. An aim
// covers a sector of yaw and a span of pitch inside that, with a margin for the view's corners.
constexpr float kSector = 24.0f;
constexpr int kSectors = 15;  // 360 / kSector
constexpr float kPitchSpan = 50.0f;
constexpr float kLowestPitch = -55.0f, kHighestPitch = 65.0f;  // up to the ceiling line, down
                                                               // to the floor at the feet
constexpr float kTurnRate = 60.0f;  // degrees per second, turning or tilting
constexpr int kRestFrames = 2;

}  // namespace

std::vector<CameraWalk::Aim> CameraWalk::PlanLook(const Vector3& eye,
                                                  const std::vector<Vector3>& sights, float yaw) {
  // The spread of pitch (positive down) of the sights in each sector of yaw, sector 0 centred on
  // the current heading.
  struct Span {
    float lo = 1e9f, hi = -1e9f;
    bool any() const { return lo <= hi; }
  };
  Span spans[kSectors];
  for (const Vector3& p : sights) {
    const Vector3 d = p - eye;
    const float across = std::hypot(d.x, d.z);
    if (across < 1e-3f) continue;  // straight below: seen from elsewhere
    const float rel = std::fmod(WrapDeg(Heading(d) - yaw) + 360.0f + kSector * 0.5f, 360.0f);
    Span& s = spans[std::min(kSectors - 1, static_cast<int>(rel / kSector))];
    const float down = std::clamp(-std::atan2(d.y, across) * engine::kRad2Deg, kLowestPitch - 25.0f,
                                  kHighestPitch + 25.0f);
    s.lo = std::min(s.lo, down);
    s.hi = std::max(s.hi, down);
  }
  // The shortest arc that holds every sector with sights: it leaves out the widest run of
  // empty sectors. Walked from whichever end is nearer the current heading.
  int widestStart = 0, widest = 0;
  for (int a = 0; a < kSectors; ++a) {
    int run = 0;
    while (run < kSectors && !spans[(a + run) % kSectors].any()) ++run;
    if (run > widest) {
      widest = run;
      widestStart = a;
    }
  }
  if (widest == kSectors) return {};
  const int first = (widestStart + widest) % kSectors;  // the arc's ends
  const int last = (widestStart + kSectors - 1) % kSectors;
  auto offset = [](int sector) {  // degrees from the current heading, -180..180
    return WrapDeg(static_cast<float>(sector) * kSector);
  };
  const bool forward = std::fabs(offset(first)) <= std::fabs(offset(last));
  const int arc = kSectors - widest;
  // Each sector's aims, looking up first: one where the spread fits the view, else rows
  // evenly from the highest to the lowest.
  std::vector<std::vector<float>> rows(kSectors);
  size_t passes = 0;
  for (int sector = 0; sector < kSectors; ++sector) {
    const Span& s = spans[sector];
    if (!s.any()) continue;
    const float down = std::clamp(s.hi - kPitchSpan * 0.5f, kLowestPitch, kHighestPitch);
    const float up = std::clamp(s.lo + kPitchSpan * 0.5f, kLowestPitch, kHighestPitch);
    std::vector<float>& r = rows[static_cast<size_t>(sector)];
    if (down <= up) {
      r.push_back(std::clamp((s.lo + s.hi) * 0.5f, kLowestPitch, kHighestPitch));
    } else {
      const int n = static_cast<int>(std::ceil((down - up) / kPitchSpan)) + 1;
      for (int j = 0; j < n; ++j)
        r.push_back(up + (down - up) * static_cast<float>(j) / static_cast<float>(n - 1));
    }
    passes = std::max(passes, r.size());
  }
  // Row by row, the arc walked forth and back: the first pass already goes all round (up to the
  // ceiling line), the next comes back lower down (to the skirting and the floor).
  std::vector<Aim> aims;
  for (size_t pass = 0; pass < passes; ++pass) {
    const bool ahead = forward == (pass % 2 == 0);
    for (int i = 0; i < arc; ++i) {
      const int k = ahead ? i : arc - 1 - i;
      const int sector = forward ? (first + k) % kSectors : (last - k + kSectors) % kSectors;
      const std::vector<float>& r = rows[static_cast<size_t>(sector)];
      if (pass < r.size())
        aims.push_back({WrapDeg(yaw + static_cast<float>(sector) * kSector), r[pass]});
    }
  }
  return aims;
}

// Covers the rooms that can be reached from room 0 through doors. Only the first arrival in a room
// asks for a look around; the way back passes its centre without one.
std::vector<CameraWalk::Key> CameraWalk::DoorGraphKeys(const Home& home, float eye) {
  // Depth-first tour over the door graph, returning through the same doors.
  std::vector<Key> keys;
  std::vector<bool> seen(home.rooms.size(), false);
  auto centre = [&](int r) {
    Vector3 c = home.rooms[static_cast<size_t>(r)].center();
    return Vector3{c.x, home.rooms[static_cast<size_t>(r)].min.y + eye, c.z};
  };
  std::function<void(int)> visit = [&](int r) {
    // Marked before the doors are tried, so a loop of doors cannot bring the recursion back here.
    seen[static_cast<size_t>(r)] = true;
    keys.push_back({centre(r), true});
    for (const HomeDoor& d : home.doors) {
      // Stays -1 for a door that does not touch room r. The sign turns the door's direction so
      // that it points out of r into the other room, whichever side r is on.
      int other = -1;
      float sign = 1.0f;
      if (d.roomA == r) other = d.roomB;
      if (d.roomB == r) {
        other = d.roomA;
        sign = -1.0f;
      }
      if (other < 0 || seen[static_cast<size_t>(other)]) continue;
      const Vector3 dc{d.center.x, d.center.y + eye, d.center.z};
      const Vector3 dir = d.direction * sign;
      // Keys 0.8 m before and behind the door make the walk cross the doorway straight rather than
      // cut its corner.
      keys.push_back({dc - dir * 0.8f, false});
      keys.push_back({dc + dir * 0.8f, false});
      visit(other);
      keys.push_back({dc + dir * 0.8f, false});
      keys.push_back({dc - dir * 0.8f, false});
      keys.push_back({centre(r), false});
    }
  };
  if (!home.rooms.empty()) visit(0);
  return keys;
}

std::vector<CameraWalk::Key> CameraWalk::PlannedKeys(const Home& home,
                                                     const CameraWalkSettings& s) {
  FloorPlanSettings ps;
  ps.eyeHeight = s.eyeHeight;
  // A generated home's room centres are kept clear: they are the first viewpoints.
  std::vector<Vector3> centres;
  for (const HomeRoom& r : home.rooms) centres.push_back({r.center().x, r.min.y, r.center().z});
  auto analysed = std::make_shared<const FloorPlan>(FloorPlan::Analyse(home, ps, centres));
  std::vector<Key> keys;
  if (analysed->empty()) return keys;
  plan_ = analysed;
  const FloorPlan& plan = *plan_;
  // Each room's viewpoints left to visit, by index.
  std::vector<std::vector<size_t>> views(plan.rooms.size());
  for (size_t r = 0; r < plan.rooms.size(); ++r)
    for (size_t v = 0; v < plan.rooms[r].viewpoints.size(); ++v) views[r].push_back(v);
  int first = 0;
  if (!centres.empty()) {
    const Vector3 c = plan.NearestWalkable(centres.front());
    first = std::max(0, plan.RoomAt(c.x, c.z));
  }
  // Rooms in depth-first order over their doors; in each room the nearest viewpoint next.
  std::vector<std::vector<int>> next(plan.rooms.size());
  for (const FloorPlan::Door& d : plan.doors) {
    next[static_cast<size_t>(d.roomA)].push_back(d.roomB);
    next[static_cast<size_t>(d.roomB)].push_back(d.roomA);
  }
  std::vector<int> order;
  std::vector<bool> seen(plan.rooms.size(), false);
  std::function<void(int)> visit = [&](int r) {
    seen[static_cast<size_t>(r)] = true;
    order.push_back(r);
    for (int o : next[static_cast<size_t>(r)])
      if (!seen[static_cast<size_t>(o)]) visit(o);
  };
  visit(first);
  for (size_t r = 0; r < plan.rooms.size(); ++r)
    if (!seen[r]) visit(static_cast<int>(r));
  const Vector3 eye{0.0f, s.eyeHeight, 0.0f};
  const Vector3 start = plan.rooms[static_cast<size_t>(order.front())].viewpoints.front();
  Vector3 at = start;
  for (int r : order) {
    const FloorPlan::Room& room = plan.rooms[static_cast<size_t>(r)];
    std::vector<size_t>& left = views[static_cast<size_t>(r)];
    bool firstInRoom = true;
    while (!left.empty()) {
      auto nearest = firstInRoom
                         ? left.begin()
                         : std::min_element(left.begin(), left.end(), [&](size_t a, size_t b) {
                             return engine::Distance(room.viewpoints[a], at) <
                                    engine::Distance(room.viewpoints[b], at);
                           });
      firstInRoom = false;
      const size_t v = *nearest;
      const Vector3 stop = room.viewpoints[v];
      left.erase(nearest);
      const std::vector<Vector3> legs = plan.Path(at, stop);
      if (legs.empty()) continue;  // out of reach: never walk through a wall to get there
      for (size_t k = 1; k + 1 < legs.size(); ++k) keys.push_back({legs[k] + eye, false});
      keys.push_back({stop + eye, true, v < room.sights.size() ? &room.sights[v] : nullptr});
      at = stop;
    }
  }
  // Back to the start, so that the tour repeats without a jump.
  const std::vector<Vector3> back = plan.Path(at, start);
  for (size_t k = 1; k < back.size(); ++k) keys.push_back({back[k] + eye, false});
  return keys;
}

CameraWalk::CameraWalk(const Home& home, CameraWalkSettings s) {
  std::vector<Key> keys = PlannedKeys(home, s);
  if (keys.empty()) keys = DoorGraphKeys(home, s.eyeHeight);
  if (keys.empty()) {
    // Nothing to walk on: stand in the middle of the model, on its lowest point.
    const Bounds b = home.bounds();
    keys.push_back({Vector3{b.center.x, b.Min().y + s.eyeHeight, b.center.z}, true});
  }

  // Seeded variation of the head motion.
  uint64_t st = s.seed * 0x9E3779B97F4A7C15ull + 99;
  auto rnd = [&]() {
    st ^= st << 13;
    st ^= st >> 7;
    st ^= st << 17;
    return static_cast<float>((st >> 11) % 100000u) / 100000.0f;
  };
  const float swayAmp = 18.0f + 10.0f * rnd(), swayPeriod = 5.0f + 3.0f * rnd(),
              swayPhase = 6.28f * rnd();
  const float nodAmp = 8.0f + 5.0f * rnd(), nodPeriod = 4.0f + 2.0f * rnd(),
              nodPhase = 6.28f * rnd();

  const float dt = static_cast<float>(1.0 / kRate);
  float yaw = keys.size() > 1 ? Heading(keys[1].pos - keys[0].pos) : 0.0f;
  float pitch = 12.0f;
  double t = 0.0;
  auto emit = [&](const Vector3& p, float targetYaw, float basePitch, bool sway) {
    // Heads turn smoothly towards where they are going, and tilt back after a look.
    yaw += WrapDeg(targetYaw - yaw) * std::min(1.0f, dt * 2.5f);
    const float tt = static_cast<float>(t);
    const float swayYaw = sway ? swayAmp * std::sin(6.2832f * tt / swayPeriod + swayPhase) : 0.0f;
    const float nodded = basePitch + nodAmp * std::sin(6.2832f * tt / nodPeriod + nodPhase);
    pitch += (nodded - pitch) * std::min(1.0f, dt * 4.0f);
    samples_.push_back({p, WrapDeg(yaw + swayYaw), std::clamp(pitch, -60.0f, 70.0f)});
    t += 1.0 / kRate;
  };
  // The head moves from where it points to an aim at a person's pace, and rests there a moment.
  auto aimAt = [&](const Vector3& p, float toYaw, float toPitch) {
    const float dy = WrapDeg(toYaw - yaw), dp = toPitch - pitch;
    const int n = std::max(
        1, static_cast<int>(std::ceil(std::max(std::fabs(dy), std::fabs(dp)) / kTurnRate * kRate)));
    const float fromYaw = yaw, fromPitch = pitch;
    for (int i = 1; i <= n + kRestFrames; ++i) {
      // Eased in and out, so that neither the turn nor the tilt jerks.
      const float f = static_cast<float>(std::min(i, n)) / static_cast<float>(n);
      const float e = f * f * (3.0f - 2.0f * f);
      yaw = WrapDeg(fromYaw + dy * e);
      pitch = fromPitch + dp * e;
      samples_.push_back({p, yaw, pitch});
      t += 1.0 / kRate;
    }
  };
  for (size_t k = 0; k < keys.size(); ++k) {
    if (keys[k].lookAround && keys[k].sights != nullptr) {
      for (const Aim& a : PlanLook(keys[k].pos, *keys[k].sights, yaw))
        aimAt(keys[k].pos, a.yaw, a.pitch);
    } else if (keys[k].lookAround) {
      // A full turn on the spot, looking down at the floor and up at the walls in between.
      const int n = static_cast<int>(s.lookAroundSeconds * kRate);
      const float start = yaw;
      for (int i = 0; i < n; ++i) {
        const float f = static_cast<float>(i) / static_cast<float>(n);
        yaw = start + 360.0f * f;
        const float pitch = 15.0f + 22.0f * std::sin(6.2832f * f * 3.0f);
        emit(keys[k].pos, yaw, pitch, false);
      }
    }
    if (k + 1 >= keys.size()) break;
    const Vector3 a = keys[k].pos, b = keys[k + 1].pos;
    const float len = engine::Distance(a, b);
    const int n =
        std::max(1, static_cast<int>(std::ceil(len / s.speed * static_cast<float>(kRate))));
    const float h = len > 1e-4f ? Heading(b - a) : yaw;
    for (int i = 0; i < n; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(n);
      emit(engine::Lerp(a, b, f), h, 12.0f, true);
    }
  }
  if (samples_.empty()) samples_.push_back({keys.front().pos, 0.0f, 10.0f});
  duration_ = static_cast<double>(samples_.size()) / kRate;
}

CameraPose CameraWalk::PoseAt(double t) const {
  if (manual_) return manualPose();
  double x = std::fmod(std::max(0.0, t), duration_) * kRate;
  // Guards against x rounding up to the number of samples. The sample after the last one is the
  // first, which closes the loop.
  const size_t i = std::min(static_cast<size_t>(x), samples_.size() - 1);
  const size_t j = (i + 1) % samples_.size();
  const float f = static_cast<float>(x - static_cast<double>(i));
  const Sample& a = samples_[i];
  const Sample& b = samples_[j];
  CameraPose p;
  p.position = engine::Lerp(a.position, b.position, f);
  // Blends the shorter way round: halfway from 170 to -170 is 180, not 0.
  const float yaw = a.yaw + WrapDeg(b.yaw - a.yaw) * f;
  const float pitch = a.pitch + (b.pitch - a.pitch) * f;
  p.rotation = engine::Euler(pitch, yaw, 0.0f);
  return p;
}

void CameraWalk::SetManual(bool manual, double t) {
  // Only the change from automatic to manual takes the tour's pose, so a repeated call does not
  // throw away the user's position. PoseAt must run while manual_ is still false, or it would
  // return the old manual pose.
  if (manual && !manual_) {
    const CameraPose p = PoseAt(t);
    manualPos_ = p.position;
    const Vector3 e = engine::ToEuler(p.rotation);
    manualYaw_ = WrapDeg(e.y);
    // Brings an upward pitch given as 350 to -10, which the limits in Look expect.
    manualPitch_ = WrapDeg(e.x);
  }
  manual_ = manual;
}

void CameraWalk::Walk(float forward, float right) {
  const float y = manualYaw_ * engine::kDeg2Rad;
  const Vector3 f{std::sin(y), 0.0f, std::cos(y)};
  const Vector3 r{std::cos(y), 0.0f, -std::sin(y)};
  const Vector3 move = f * forward + r * right;
  if (plan_ == nullptr || plan_->empty()) {
    manualPos_ += move;
    return;
  }
  // On the walkable floor only: a step into a wall keeps the part of it along the wall (each
  // axis on its own), so the walker slides instead of passing through into the void.
  if (!plan_->Walkable(manualPos_.x, manualPos_.z)) {
    const Vector3 back = plan_->NearestWalkable(manualPos_);
    manualPos_.x = back.x;
    manualPos_.z = back.z;
  }
  const float length = std::sqrt(move.x * move.x + move.z * move.z);
  const int steps = std::max(1, static_cast<int>(std::ceil(length / kManualStepMetres)));
  const Vector3 step = move / static_cast<float>(steps);
  for (int i = 0; i < steps; ++i) {
    if (plan_->Walkable(manualPos_.x + step.x, manualPos_.z + step.z)) {
      manualPos_.x += step.x;
      manualPos_.z += step.z;
    } else if (plan_->Walkable(manualPos_.x + step.x, manualPos_.z)) {
      manualPos_.x += step.x;
    } else if (plan_->Walkable(manualPos_.x, manualPos_.z + step.z)) {
      manualPos_.z += step.z;
    }
  }
}

void CameraWalk::Look(float yawDegrees, float pitchDegrees) {
  manualYaw_ = WrapDeg(manualYaw_ + yawDegrees);
  manualPitch_ = std::clamp(manualPitch_ + pitchDegrees, -80.0f, 80.0f);
}

CameraPose CameraWalk::manualPose() const {
  return {manualPos_, engine::Euler(manualPitch_, manualYaw_, 0.0f)};
}

}  // namespace sim

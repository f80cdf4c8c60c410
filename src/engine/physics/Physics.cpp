#include "engine/physics/Physics.h"

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "engine/core/HostLog.h"
#include "engine/core/Mutex.h"
#include "engine/physics/Collider.h"
#include "engine/physics/EmbreeUtil.h"
#include "engine/scene/SceneNode.h"

namespace engine {
namespace {

constexpr size_t kNoBox = ~size_t{0};

// A box collider held as the ray's way into its node's frame: testing a few hundred of these
// directly costs less than rebuilding the triangle scene each time one of them moves.
struct Box {
  Collider* collider = nullptr;
  SceneNode* node = nullptr;
  Matrix4x4 worldToLocal;
  Vector3 min{};
  Vector3 max{};
  unsigned mask = 0;  // 0 while the node's transform cannot be inverted
};

// Nearest crossing of the ray (unit world direction) with the box within maxDistance. A ray that
// starts inside meets the face it leaves by, as it does with a closed triangle mesh.
bool CastBox(const Box& b, const Vector3& from, const Vector3& direction, float maxDistance,
             float& distance, Vector3& normal) {
  // The local direction is not normalised again, so t stays a world distance. With a node scaled
  // by 2, a face 6 units away is 3 local units away and the direction has length 0.5, giving t =
  // 6.
  const Vector3 o = b.worldToLocal.MultiplyPoint3x4(from);
  const Vector3 d = b.worldToLocal.MultiplyVector(direction);
  float enter = -std::numeric_limits<float>::infinity();
  float leave = std::numeric_limits<float>::infinity();
  int enterAxis = -1;
  int leaveAxis = -1;
  for (int a = 0; a < 3; ++a) {
    // The ray runs parallel to this pair of faces, so it misses unless it starts between them;
    // skipping the axis also avoids dividing by almost zero.
    if (std::fabs(d[a]) < 1e-12f) {
      if (o[a] < b.min[a] || o[a] > b.max[a]) return false;
      continue;
    }
    float t0 = (b.min[a] - o[a]) / d[a];
    float t1 = (b.max[a] - o[a]) / d[a];
    // A negative direction component meets the max face first.
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > enter) {
      enter = t0;
      enterAxis = a;
    }
    if (t1 < leave) {
      leave = t1;
      leaveAxis = a;
    }
  }
  // The ray is in the box only while it is between all three pairs of faces. For a box from -1 to
  // 1 and a ray from x = -3 along +x, enter is 2 and leave is 4; from the centre they are -1 and
  // 1, so the distance is 1.
  if (enter > leave || leave < 0.0f) return false;
  const bool inside = enter < 0.0f;
  const float t = inside ? leave : enter;
  const int axis = inside ? leaveAxis : enterAxis;
  // No axis is set when the local direction was close to zero on all three.
  if (axis < 0 || t > maxDistance) return false;
  // A face normal goes to the world by the inverse transpose: the axis's row of worldToLocal.
  normal = {b.worldToLocal(axis, 0), b.worldToLocal(axis, 1), b.worldToLocal(axis, 2)};
  distance = t;
  return true;
}

// The defaults make the first sync build a new entry. An entry has a geomId or a box index, or
// neither when the collider has no triangles.
struct Entry {
  unsigned geomId = RTC_INVALID_GEOMETRY_ID;
  size_t box = kNoBox;  // index into World::boxes for a collider tested as a box
  uint64_t transformVersion = ~uint64_t{0};
  int layer = -1;
  bool dirty = true;
};

// One query scene for the process. Colliders come and go on the frame thread; the lock keeps a
// stray call from another thread from corrupting it rather than making that a supported use.
struct World {
  Mutex mutex;
  RTCDevice device = nullptr;
  RTCScene scene ABSL_GUARDED_BY(mutex) = nullptr;
  std::unordered_map<Collider*, Entry> entries ABSL_GUARDED_BY(mutex);
  struct Target {
    Collider* collider = nullptr;
    SceneNode* node = nullptr;
  };
  std::vector<Target> byGeom ABSL_GUARDED_BY(mutex);  // by geometry id: no pointer chasing
  std::vector<Box> boxes ABSL_GUARDED_BY(mutex);
  // The union of the boxes' masks, so other queries skip them at once.
  unsigned boxLayers ABSL_GUARDED_BY(mutex) = 0;
  bool sceneDirty ABSL_GUARDED_BY(mutex) = true;

  World() {
    device = rtcNewDevice(nullptr);
    rtcSetDeviceErrorFunction(
        device,
        [](void*, RTCError code, const char* str) {
          HostLog::Error(std::string("Embree error ") + std::to_string(static_cast<int>(code)) +
                         ": " + (str != nullptr ? str : ""));
        },
        nullptr);
    scene = rtcNewScene(device);
    rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
  }

  void Detach(Entry& e) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex) {
    if (e.geomId == RTC_INVALID_GEOMETRY_ID) return;
    rtcDetachGeometry(scene, e.geomId);
    byGeom[e.geomId] = {};
    e.geomId = RTC_INVALID_GEOMETRY_ID;
    sceneDirty = true;
  }

  void DropBox(Entry& e) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex) {
    if (e.box == kNoBox) return;
    const size_t i = e.box;
    e.box = kNoBox;
    if (i + 1 != boxes.size()) {
      boxes[i] = boxes.back();
      entries.at(boxes[i].collider).box = i;
    }
    boxes.pop_back();
  }

  // Layer 2 gives 4; a layer outside 0..31 gives 0, which no query mask matches.
  static unsigned LayerMask(int layer) {
    return layer >= 0 && layer < 32 ? 1u << static_cast<unsigned>(layer) : 0u;
  }

  void Rebuild(Collider* c, Entry& e) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex) {
    Detach(e);
    e.dirty = false;
    e.transformVersion = c->node().transformVersion();
    e.layer = c->node().layer();
    Vector3 center;
    Vector3 size;
    if (c->LocalBox(center, size)) {
      if (e.box == kNoBox) {
        e.box = boxes.size();
        boxes.emplace_back().collider = c;
      }
      Box& b = boxes[e.box];
      b.node = &c->node();
      b.worldToLocal = c->node().localToWorldMatrix().Inverse();
      const Vector3 h = size * 0.5f;
      for (int a = 0; a < 3; ++a) {
        b.min[a] = center[a] - std::fabs(h[a]);
        b.max[a] = center[a] + std::fabs(h[a]);
      }
      bool finite = true;
      for (int k = 0; k < 16; ++k) finite = finite && std::isfinite(b.worldToLocal(k / 4, k % 4));
      b.mask = finite ? LayerMask(e.layer) : 0u;
      return;
    }
    DropBox(e);
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    c->AppendWorldTriangles(v, idx);
    if (idx.size() < 3 || v.empty()) return;
    RTCGeometry g = embree::NewTriangleGeometry(device, v, idx);
    const int layer = e.layer;
    rtcSetGeometryMask(g, LayerMask(layer));
    rtcCommitGeometry(g);
    e.geomId = rtcAttachGeometry(scene, g);
    rtcReleaseGeometry(g);
    if (byGeom.size() <= e.geomId) byGeom.resize(e.geomId + 1);
    byGeom[e.geomId] = {c, &c->node()};
    sceneDirty = true;
  }

  void SyncLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex) {
    for (auto& [c, e] : entries) {
      if (e.dirty || e.transformVersion != c->node().transformVersion() ||
          e.layer != c->node().layer())
        Rebuild(c, e);
    }
    boxLayers = 0;
    for (const Box& b : boxes) boxLayers |= b.mask;
    if (sceneDirty) {
      rtcCommitScene(scene);
      sceneDirty = false;
    }
  }
};

World& GetWorld() {
  // Never destroyed: colliders of static scenes may unregister during exit.
  static World* w = new World();
  return *w;
}

bool Cast(const World& w, const Vector3& from, const Vector3& direction, float maxDistance,
          int layerMask, RaycastHit& hit) ABSL_EXCLUSIVE_LOCKS_REQUIRED(w.mutex) {
  const float len =
      std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  if (!(len > 0.0f) || !std::isfinite(len) || !(maxDistance > 0.0f) || layerMask == 0) {
    hit = RaycastHit{};
    return false;
  }
  const Vector3 d = direction / len;
  RTCRayHit rh = embree::MakeRayHit(from, d, maxDistance, static_cast<unsigned>(layerMask));
  embree::Intersect1(w.scene, rh);
  World::Target t = rh.hit.geomID < w.byGeom.size() ? w.byGeom[rh.hit.geomID] : World::Target{};
  float distance = t.collider != nullptr ? rh.ray.tfar : maxDistance;
  Vector3 n{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
  const auto mask = static_cast<unsigned>(layerMask);
  if ((mask & w.boxLayers) != 0) {
    for (const Box& b : w.boxes) {
      float bd = 0.0f;
      Vector3 bn;
      if ((b.mask & mask) == 0 || !CastBox(b, from, d, distance, bd, bn)) continue;
      if (t.collider != nullptr && bd >= distance) continue;
      t = {b.collider, b.node};
      distance = bd;
      n = bn;
    }
  }
  if (t.collider == nullptr) {
    hit = RaycastHit{};
    return false;
  }
  const float nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  n = nl > 0.0f ? n / nl : n;
  if (n.x * d.x + n.y * d.y + n.z * d.z > 0.0f) n = -n;
  hit = RaycastHit{t.node, t.collider, from + d * distance, n, distance};
  return true;
}

}  // namespace

void Physics::Register(Collider* c) {
  World& w = GetWorld();
  MutexLock lock(w.mutex);
  w.entries.try_emplace(c);
}

void Physics::Unregister(Collider* c) {
  World& w = GetWorld();
  MutexLock lock(w.mutex);
  auto it = w.entries.find(c);
  if (it == w.entries.end()) return;
  w.Detach(it->second);
  w.DropBox(it->second);
  w.entries.erase(it);
}

void Physics::MarkDirty(Collider* c) {
  World& w = GetWorld();
  MutexLock lock(w.mutex);
  auto it = w.entries.find(c);
  if (it != w.entries.end()) it->second.dirty = true;
}

void Physics::SyncColliders() {
  World& w = GetWorld();
  MutexLock lock(w.mutex);
  w.SyncLocked();
}

int Physics::ColliderCount() {
  World& w = GetWorld();
  MutexLock lock(w.mutex);
  return static_cast<int>(w.entries.size());
}

void* Physics::NativeScene() {
  World& w = GetWorld();
  MutexLock lock(w.mutex);
  w.SyncLocked();
  return w.scene;
}

bool Physics::Raycast(const Ray& ray, float maxDistance, int layerMask, RaycastHit& hit) {
  World& w = GetWorld();
  MutexLock lock(w.mutex);
  w.SyncLocked();
  return Cast(w, ray.origin, ray.direction, maxDistance, layerMask, hit);
}

void Physics::RaycastBatch(std::span<const RaycastCommand> commands, std::span<RaycastHit> results,
                           int minCommandsPerJob) {
  if (results.size() < commands.size()) {
    HostLog::Error("Physics.RaycastBatch: fewer results than commands; nothing was cast");
    return;
  }
  World& w = GetWorld();
  MutexLock lock(w.mutex);
  w.SyncLocked();
  const size_t grain = static_cast<size_t>(minCommandsPerJob < 1 ? 1 : minCommandsPerJob);
  // The loop's workers cast while this thread holds the lock and waits for them, which the
  // analysis cannot see inside the lambda.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, commands.size(), grain),
                    [&](const tbb::blocked_range<size_t>& r) ABSL_NO_THREAD_SAFETY_ANALYSIS {
                      for (size_t i = r.begin(); i != r.end(); ++i) {
                        const RaycastCommand& c = commands[i];
                        if (c.maxHits < 1) {
                          results[i] = RaycastHit{};
                          continue;
                        }
                        Cast(w, c.from, c.direction, c.distance, c.layerMask, results[i]);
                      }
                    });
}

}  // namespace engine

#include "engine/physics/Physics.h"

#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "engine/core/HostLog.h"
#include "engine/physics/Collider.h"
#include "engine/physics/EmbreeUtil.h"
#include "engine/scene/SceneNode.h"

namespace engine {
namespace {

struct Entry {
  unsigned geomId = RTC_INVALID_GEOMETRY_ID;
  uint64_t transformVersion = ~uint64_t{0};
  int layer = -1;
  bool dirty = true;
};

// One query scene for the process. Colliders come and go on the frame thread; the lock keeps a
// stray call from another thread from corrupting it rather than making that a supported use.
struct World {
  std::mutex mutex;
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  std::unordered_map<Collider*, Entry> entries;
  struct Target {
    Collider* collider = nullptr;
    SceneNode* node = nullptr;
  };
  std::vector<Target> byGeom;  // by geometry id, so a hit needs no pointer chasing
  bool sceneDirty = true;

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

  void Detach(Entry& e) {
    if (e.geomId == RTC_INVALID_GEOMETRY_ID) return;
    rtcDetachGeometry(scene, e.geomId);
    byGeom[e.geomId] = {};
    e.geomId = RTC_INVALID_GEOMETRY_ID;
    sceneDirty = true;
  }

  void Rebuild(Collider* c, Entry& e) {
    Detach(e);
    e.dirty = false;
    e.transformVersion = c->node().transformVersion();
    e.layer = c->node().layer();
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    c->AppendWorldTriangles(v, idx);
    if (idx.size() < 3 || v.empty()) return;
    RTCGeometry g = embree::NewTriangleGeometry(device, v, idx);
    const int layer = e.layer;
    rtcSetGeometryMask(g, layer >= 0 && layer < 32 ? 1u << static_cast<unsigned>(layer) : 0u);
    rtcCommitGeometry(g);
    e.geomId = rtcAttachGeometry(scene, g);
    rtcReleaseGeometry(g);
    if (byGeom.size() <= e.geomId) byGeom.resize(e.geomId + 1);
    byGeom[e.geomId] = {c, &c->node()};
    sceneDirty = true;
  }

  void SyncLocked() {
    for (auto& [c, e] : entries) {
      if (e.dirty || e.transformVersion != c->node().transformVersion() ||
          e.layer != c->node().layer())
        Rebuild(c, e);
    }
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
          int layerMask, RaycastHit& hit) {
  const float len =
      std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  if (!(len > 0.0f) || !std::isfinite(len) || !(maxDistance > 0.0f) || layerMask == 0) {
    hit = RaycastHit{};
    return false;
  }
  const Vector3 d = direction / len;
  RTCRayHit rh = embree::MakeRayHit(from, d, maxDistance, static_cast<unsigned>(layerMask));
  embree::Intersect1(w.scene, rh);
  const World::Target t =
      rh.hit.geomID < w.byGeom.size() ? w.byGeom[rh.hit.geomID] : World::Target{};
  if (t.collider == nullptr) {
    hit = RaycastHit{};
    return false;
  }
  Vector3 n{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
  const float nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  n = nl > 0.0f ? n / nl : n;
  if (n.x * d.x + n.y * d.y + n.z * d.z > 0.0f) n = -n;
  hit = RaycastHit{t.node, t.collider, from + d * rh.ray.tfar, n, rh.ray.tfar};
  return true;
}

}  // namespace

void Physics::Register(Collider* c) {
  World& w = GetWorld();
  std::lock_guard lock(w.mutex);
  w.entries.try_emplace(c);
}

void Physics::Unregister(Collider* c) {
  World& w = GetWorld();
  std::lock_guard lock(w.mutex);
  auto it = w.entries.find(c);
  if (it == w.entries.end()) return;
  w.Detach(it->second);
  w.entries.erase(it);
}

void Physics::MarkDirty(Collider* c) {
  World& w = GetWorld();
  std::lock_guard lock(w.mutex);
  auto it = w.entries.find(c);
  if (it != w.entries.end()) it->second.dirty = true;
}

void Physics::SyncColliders() {
  World& w = GetWorld();
  std::lock_guard lock(w.mutex);
  w.SyncLocked();
}

int Physics::ColliderCount() {
  World& w = GetWorld();
  std::lock_guard lock(w.mutex);
  return static_cast<int>(w.entries.size());
}

void* Physics::NativeScene() {
  World& w = GetWorld();
  std::lock_guard lock(w.mutex);
  w.SyncLocked();
  return w.scene;
}

bool Physics::Raycast(const Ray& ray, float maxDistance, int layerMask, RaycastHit& hit) {
  World& w = GetWorld();
  std::lock_guard lock(w.mutex);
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
  std::lock_guard lock(w.mutex);
  w.SyncLocked();
  const size_t grain = static_cast<size_t>(minCommandsPerJob < 1 ? 1 : minCommandsPerJob);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, commands.size(), grain),
                    [&](const tbb::blocked_range<size_t>& r) {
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

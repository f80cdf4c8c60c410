// Batched ray queries against mesh colliders laid out like the AR meshes of a scanned room,
// compared with direct Embree calls on the very same scene in the same run.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Scene.h"

namespace {

using engine::Vector3;

// A 6 x 2.5 x 5 m room whose surfaces are cut into 1 m blocks of 10 cm quads, one collider each.
struct Room {
  engine::Scene scene;
  std::vector<engine::RaycastCommand> commands;

  // Builds the six faces of the room from 126 colliders: 60 blocks for floor and ceiling, 36 for
  // the walls at z = 0 and D, 30 for those at x = 0 and W. A full block has 200 triangles and a
  // half-height one 100, which makes 23,000 in all.
  Room() {
    // o is the block's corner, u and v are unit vectors along its edges, and nu and nv count 10 cm
    // quads, so 10 quads span 1 m.
    auto addBlock = [&](Vector3 o, Vector3 u, Vector3 v, int nu, int nv) {
      std::vector<Vector3> verts;
      std::vector<int32_t> tris;
      // One more vertex than quads in each direction, stored row by row: a 10 by 10 block has 121.
      for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i) verts.push_back(o + u * (0.1f * i) + v * (0.1f * j));
      for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
          // a is the quad's first corner and a + nu + 1 the one a row further. With nu = 10, j = 1
          // and i = 2, a is 13 and the triangles are (13, 14, 25) and (13, 25, 24).
          const int a = j * (nu + 1) + i;
          tris.insert(tris.end(), {a, a + 1, a + nu + 2, a, a + nu + 2, a + nu + 1});
        }
      engine::SceneNode* n = scene.CreateNode("block");
      n->SetLayer(engine::layers::ArMesh);
      n->AddComponent<engine::MeshCollider>()->SetMesh(std::move(verts), std::move(tris));
    };
    const float W = 6, H = 2.5f, D = 5;
    for (int x = 0; x < 6; ++x)
      for (int z = 0; z < 5; ++z) {
        addBlock({float(x), 0, float(z)}, {1, 0, 0}, {0, 0, 1}, 10, 10);
        addBlock({float(x), H, float(z)}, {1, 0, 0}, {0, 0, 1}, 10, 10);
      }
    for (int x = 0; x < 6; ++x)
      for (int y = 0; y < 3; ++y) {
        // The room is 2.5 m high, so the third row of blocks stops after 5 quads instead of rising
        // above the ceiling.
        const int nv = y == 2 ? 5 : 10;
        addBlock({float(x), float(y), 0}, {1, 0, 0}, {0, 1, 0}, 10, nv);
        addBlock({float(x), float(y), D}, {1, 0, 0}, {0, 1, 0}, 10, nv);
      }
    for (int z = 0; z < 5; ++z)
      for (int y = 0; y < 3; ++y) {
        const int nv = y == 2 ? 5 : 10;
        addBlock({0, float(y), float(z)}, {0, 0, 1}, {0, 1, 0}, 10, nv);
        addBlock({W, float(y), float(z)}, {0, 0, 1}, {0, 1, 0}, 10, nv);
      }
    // Post-scan style queries: from the camera to points near the surfaces.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> ux(0.1f, W - 0.1f), uy(0.1f, H - 0.1f),
        uz(0.1f, D - 0.1f);
    // Makes 1,048,576 rays, enough for the largest batch of 1,000,000; a larger batch argument
    // needs a larger count here.
    for (int i = 0; i < 1 << 20; ++i) {
      engine::RaycastCommand c;
      c.from = {3.0f, 1.4f, 2.5f};
      Vector3 target{ux(rng), uy(rng), uz(rng)};
      // i % 3 picks the axis and bit 3 of i picks one of its two opposite faces. For i = 0 the
      // target lies on x = 0, for i = 9 on x = 6.
      switch (i % 3) {
        case 0:
          target.x = (i & 8) ? W : 0.0f;
          break;
        case 1:
          target.z = (i & 8) ? D : 0.0f;
          break;
        default:
          target.y = (i & 8) ? H : 0.0f;
          break;
      }
      // Left at its full length, from the camera to the target. BM_DirectEmbree has to normalize
      // it, because Embree measures tfar in multiples of the direction's length.
      c.direction = target - c.from;
      // In two's complement -5 has every bit set except bit 2.
      c.layerMask = -5;
      commands.push_back(c);
    }
    // Brings the colliders into the ray-query scene here, so that the first timed batch does not
    // pay for it and the native scene already holds them.
    engine::Physics::SyncColliders();
  }
};

// Built on the first call and kept until the process ends, so no destructor depends on the order
// in which statics are torn down. Both benchmarks call it before their timed loops.
Room& GetRoom() {
  static Room* room = new Room();
  return *room;
}

void BM_RaycastBatch(benchmark::State& state) {
  // Caps TBB's parallelism while this object lives, so it has to stay in scope for the whole loop.
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<size_t>(state.range(1)));
  Room& room = GetRoom();
  const size_t n = static_cast<size_t>(state.range(0));
  std::span<const engine::RaycastCommand> cmds(room.commands.data(), n);
  std::vector<engine::RaycastHit> hits(n);
  for (auto _ : state) {
    engine::Physics::RaycastBatch(cmds, hits, 64);
    benchmark::DoNotOptimize(hits.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_DirectEmbree(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<size_t>(state.range(1)));
  Room& room = GetRoom();
  auto scene = static_cast<RTCScene>(engine::Physics::NativeScene());
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<unsigned> geom(n);
  std::vector<float> dist(n);
  for (auto _ : state) {
    // Uses the same 64 that BM_RaycastBatch passes, to keep the two comparable.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 64),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t i = r.begin(); i != r.end(); ++i) {
                          const auto& c = room.commands[i];
                          const Vector3 d = engine::Normalized(c.direction);
                          RTCRayHit rh{};
                          rh.ray.org_x = c.from.x;
                          rh.ray.org_y = c.from.y;
                          rh.ray.org_z = c.from.z;
                          rh.ray.dir_x = d.x;
                          rh.ray.dir_y = d.y;
                          rh.ray.dir_z = d.z;
                          rh.ray.tnear = 0.0f;
                          rh.ray.tfar = c.distance;
                          rh.ray.mask = static_cast<unsigned>(c.layerMask);
                          // Embree leaves this untouched on a miss, so it has to be set to invalid
                          // before each ray.
                          rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                          RTCIntersectContext ctx;
                          rtcInitIntersectContext(&ctx);
                          rtcIntersect1(scene, &ctx, &rh);
                          // Each ray writes its own slots, so the threads need no lock. On a hit
                          // tfar has become the hit distance; on a miss it is still c.distance.
                          geom[i] = rh.hit.geomID;
                          dist[i] = rh.ray.tfar;
                        }
                      });
    benchmark::DoNotOptimize(geom.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// Arguments: rays per batch, worker threads.
BENCHMARK(BM_RaycastBatch)->ArgsProduct({{1000, 10000, 100000, 1000000}, {1, 4}})->UseRealTime();
BENCHMARK(BM_DirectEmbree)->ArgsProduct({{1000, 10000, 100000, 1000000}, {1, 4}})->UseRealTime();

}  // namespace

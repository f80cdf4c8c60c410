/*
 * Simulates a scanner that finds the surfaces of a home bit by bit and hands them out as one mesh
 * per cubic block. The constructor cuts the home into small triangles and sorts them into blocks;
 * Observe marks those a camera pose can see, Update turns the marks into lists of added, updated
 * and removed blocks, and BuildMesh makes the mesh of a listed block. They share the marks in
 * seen_ without a lock, so calls on one object must not overlap. Equal seeds, settings and calls
 * give equal results.
 */
#include "sim/SceneMeshing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace sim {
namespace {

// Every step can be undone, so different inputs give different outputs. Zero stays zero.
uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

// The exact bit pattern, so 0.0 and -0.0 count as different values.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Uses the low 24 bits only: 0 gives -1 and 0xFFFFFF gives 1.
float Unit(uint64_t h) { return static_cast<float>(h & 0xFFFFFF) / 16777215.0f * 2.0f - 1.0f; }

}  // namespace

SceneMeshing::SceneMeshing(const Home& home, SceneMeshingSettings s)
    : home_(home), s_(s), rng_(Mix(s.seed + 17)) {
  // Split every surface into small triangles by halving the longest edge.
  std::vector<std::array<Vector3, 3>> stack;
  // Lengths are compared squared, which saves the roots. maxEdge must be above zero for the
  // splitting to end sensibly.
  const float maxEdge2 = s_.maxEdge * s_.maxEdge;
  for (size_t t = 0; t < home.triangleCount(); ++t) {
    stack.push_back({home.vertices[home.indices[3 * t]], home.vertices[home.indices[3 * t + 1]],
                     home.vertices[home.indices[3 * t + 2]]});
    while (!stack.empty()) {
      auto tri = stack.back();
      stack.pop_back();
      const float l0 = engine::SqrMagnitude(tri[1] - tri[0]);
      const float l1 = engine::SqrMagnitude(tri[2] - tri[1]);
      const float l2 = engine::SqrMagnitude(tri[0] - tri[2]);
      const float lm = std::max({l0, l1, l2});
      if (lm > maxEdge2) {
        // Comparing floats for equality is fine here, because `lm` is a copy of one of the three.
        const int e = lm == l0 ? 0 : (lm == l1 ? 1 : 2);
        const Vector3& p = tri[static_cast<size_t>(e)];
        const Vector3& q = tri[static_cast<size_t>((e + 1) % 3)];
        const Vector3& r = tri[static_cast<size_t>((e + 2) % 3)];
        // The sum doesn't depend on the order of p and q, so two triangles that split a common
        // edge get bit-equal midpoints, which BuildMesh can merge. With maxEdge 0.8, a right
        // triangle with 1 m legs is halved twice into four pieces, the longest edge going 1.41,
        // 1.0, 0.71.
        const Vector3 m = (p + q) * 0.5f;
        stack.push_back({p, m, r});
        stack.push_back({m, q, r});
        continue;
      }
      const Vector3 n = engine::Cross(tri[1] - tri[0], tri[2] - tri[0]);
      // Drops slivers under about 5e-7 square metres, whose normal would be mostly rounding error.
      if (engine::SqrMagnitude(n) < 1e-12f) continue;
      tris_.push_back(
          {tri[0], tri[1], tri[2], (tri[0] + tri[1] + tri[2]) / 3.0f, engine::Normalized(n)});
    }
  }
  seen_.assign(tris_.size(), 0);
  // The cap bounds the surface one observation looks at, not its triangle count: with a fixed
  // count a file of 5 cm triangles got a fifth of the tests per square metre a generated home
  // gets, and its meshes held 49-61 % of its triangles by the end of the tour (generated: 78 %).
  double area = 0.0;
  for (const Tri& t : tris_) area += 0.5 * engine::Magnitude(engine::Cross(t.b - t.a, t.c - t.a));
  const double usualArea = 0.125 * static_cast<double>(s_.maxEdge) * s_.maxEdge;
  const double meanArea = tris_.empty() ? usualArea : area / static_cast<double>(tris_.size());
  // With maxEdge 0.2 the usual area is 0.005; a mean of 0.001 raises the cap five times. Larger
  // triangles don't lower it, and it stays at least 1, since Observe divides by it.
  testsPerObservation_ =
      static_cast<size_t>(std::max(1.0, static_cast<double>(s_.maxTestsPerObservation) *
                                            std::max(1.0, usualArea / std::max(meanArea, 1e-9))));
  std::map<std::tuple<int, int, int>, int> index;
  for (size_t i = 0; i < tris_.size(); ++i) {
    const Vector3 c = tris_[i].centroid;
    // Floor, not a plain cast, which would put -0.1 and 0.1 in the same cell.
    const int ix = static_cast<int>(std::floor(c.x / s_.blockSize));
    const int iy = static_cast<int>(std::floor(c.y / s_.blockSize));
    const int iz = static_cast<int>(std::floor(c.z / s_.blockSize));
    auto [it, fresh] = index.try_emplace({ix, iy, iz}, static_cast<int>(blocks_.size()));
    if (fresh) {
      Block b;
      b.ix = ix;
      b.iy = iy;
      b.iz = iz;
      // Starts the box at a real corner. It grows by whole triangles, which may reach outside the
      // cell their centroid is in.
      b.bounds.SetMinMax(tris_[i].a, tris_[i].a);
      blocks_.push_back(b);
    }
    Block& b = blocks_[static_cast<size_t>(it->second)];
    b.tris.push_back(static_cast<uint32_t>(i));
    b.bounds.Encapsulate(tris_[i].a);
    b.bounds.Encapsulate(tris_[i].b);
    b.bounds.Encapsulate(tris_[i].c);
  }
}

// `tanX` and `tanY` are tangents of half the view angles. Blocks are culled first, then the number
// of tests is capped, then single triangles are tested in parallel. Marks are only set here, so
// what was seen once stays seen.
void SceneMeshing::Observe(const CameraPose& pose, float tanX, float tanY) {
  const Vector3 o = pose.position;
  const Vector3 bx = engine::Rotate(pose.rotation, engine::vec::Right);
  const Vector3 by = engine::Rotate(pose.rotation, engine::vec::Up);
  const Vector3 bz = engine::Rotate(pose.rotation, engine::vec::Forward);
  std::vector<uint32_t> cand;
  for (const Block& b : blocks_) {
    if (b.seen == static_cast<int>(b.tris.size())) continue;
    const Vector3 mn = b.bounds.Min(), mx = b.bounds.Max();
    const Vector3 closest = glm::clamp(o, mn, mx);
    if (engine::Distance(closest, o) > s_.range) continue;
    // Cull blocks entirely outside one side of the view pyramid.
    bool out[5] = {true, true, true, true, true};
    for (int k = 0; k < 8; ++k) {
      const Vector3 p{(k & 1) ? mx.x : mn.x, (k & 2) ? mx.y : mn.y, (k & 4) ? mx.z : mn.z};
      const Vector3 v = p - o;
      const float z = engine::Dot(v, bz), x = engine::Dot(v, bx), y = engine::Dot(v, by);
      if (z > 0) out[0] = false;
      if (x < tanX * z) out[1] = false;
      if (-x < tanX * z) out[2] = false;
      if (y < tanY * z) out[3] = false;
      if (-y < tanY * z) out[4] = false;
    }
    if (out[0] || out[1] || out[2] || out[3] || out[4]) continue;
    for (uint32_t t : b.tris)
      if (!seen_[t]) cand.push_back(t);
  }
  if (cand.empty()) return;
  // Bound the work of one observation; the rest is picked up by later ones.
  const size_t cap = testsPerObservation_;
  std::vector<uint32_t> tests;
  if (cand.size() > cap) {
    // Takes every stride-th candidate and moves the start by one each time. With 2500 candidates
    // and a cap of 1000 the stride is 3, so about 833 are tested, from offsets 0, 1 and 2 in turn.
    const size_t stride = cand.size() / cap + 1;
    const size_t off = testOffset_++ % stride;
    for (size_t i = off; i < cand.size(); i += stride) tests.push_back(cand[i]);
  } else {
    tests.swap(cand);
  }
  const float cosGrazing = std::cos(80.0f * engine::kDeg2Rad);
  // A triangle belongs to one block and so appears once in `tests`: no two threads write the same
  // mark. That needs an element per mark, not packed bits. The block counts wait until the loop is
  // done.
  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, tests.size(), 64), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
          const Tri& t = tris_[tests[i]];
          const Vector3 v = t.centroid - o;
          const float dist = engine::Magnitude(v);
          if (dist > s_.range || dist < 0.05f) continue;
          const float z = engine::Dot(v, bz);
          if (z <= 0.05f) continue;
          if (std::fabs(engine::Dot(v, bx)) > tanX * z || std::fabs(engine::Dot(v, by)) > tanY * z)
            continue;
          const Vector3 d = v / dist;
          // Skips surfaces seen more than 80 degrees off their normal. The absolute value lets
          // either side of a triangle count.
          if (std::fabs(engine::Dot(t.normal, d)) < cosGrazing) continue;
          HomeHit hit;
          // The ray normally hits the triangle itself near `dist`, so only a hit over 2 cm nearer
          // hides it: at 3 m, 2.99 still counts as seen and 2.9 does not.
          if (home_.Raycast(o, d, dist + 0.05f, hit) && hit.distance < dist - 0.02f) continue;
          seen_[tests[i]] = 1;
        }
      });
  for (Block& b : blocks_) {
    int n = 0;
    for (uint32_t t : b.tris) n += seen_[t];
    b.seen = n;
  }
}

// Puts a block in at most one of the three lists per call. The lists hold indices into blocks_,
// the numbers BuildMesh takes.
MeshBlockChanges SceneMeshing::Update() {
  MeshBlockChanges ch;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    Block& b = blocks_[i];
    const float total = static_cast<float>(b.tris.size());
    if (b.live && s_.removalChance > 0.0f) {
      rng_ = Mix(rng_ + 1);
      if (static_cast<float>(rng_ % 1000000u) / 1000000.0f < s_.removalChance) {
        b.live = false;
        ch.removed.push_back(static_cast<int>(i));
        continue;  // reported again under a new name at the next update
      }
    }
    if (!b.live) {
      // The test for zero keeps unseen blocks out even when minSeenFraction is 0.
      if (b.seen > 0 && static_cast<float>(b.seen) >= s_.minSeenFraction * total) {
        b.live = true;
        // A block that comes back counts as a new mesh: generation 2 gets "#2" after its name, and
        // the revision starts again.
        ++b.generation;
        b.revision = 0;
        b.reportedSeen = b.seen;
        b.name = "Mesh " + std::to_string(b.ix) + "_" + std::to_string(b.iy) + "_" +
                 std::to_string(b.iz) +
                 (b.generation > 1 ? "#" + std::to_string(b.generation) : "");
        ch.added.push_back(static_cast<int>(i));
      }
    } else if (static_cast<float>(b.seen - b.reportedSeen) >=
               std::max(3.0f, s_.updateFraction * total)) {
      // Moves only when an update is reported, so small gains add up. With updateFraction 0.1 a
      // block of 100 triangles waits for 10 new ones, a block of 20 for 3.
      b.reportedSeen = b.seen;
      ++b.revision;
      ch.updated.push_back(static_cast<int>(i));
    }
  }
  return ch;
}

void SceneMeshing::BuildMesh(int block, std::vector<Vector3>& vertices,
                             std::vector<int32_t>& triangles) const {
  vertices.clear();
  triangles.clear();
  const Block& b = blocks_[static_cast<size_t>(block)];
  std::unordered_map<uint64_t, int32_t> ids;
  // Generation and revision go into the salt, so the noise changes with each reported version but
  // is the same when one version is built twice.
  const uint64_t salt = Mix(static_cast<uint64_t>(b.generation) * 1000003u +
                            static_cast<uint64_t>(b.revision) + s_.seed);
  auto vid = [&](const Vector3& p) {
    // Keyed by the exact position before noise, so triangles that meet at a corner share one
    // vertex and no gap opens when it is moved.
    const uint64_t key = Mix((static_cast<uint64_t>(Bits(p.x)) << 32 | Bits(p.y)) ^ Mix(Bits(p.z)));
    auto [it, fresh] = ids.try_emplace(key, static_cast<int32_t>(vertices.size()));
    if (fresh) {
      Vector3 q = p;
      if (s_.vertexNoise > 0.0f) {
        const uint64_t h = Mix(key ^ salt);
        q += Vector3{Unit(h), Unit(h >> 21), Unit(h >> 42)} * s_.vertexNoise;
      }
      vertices.push_back(q);
    }
    return it->second;
  };
  for (uint32_t t : b.tris) {
    // Unseen triangles are left out, which leaves holes in the mesh until a later observation
    // fills them.
    if (!seen_[t]) continue;
    const Tri& tr = tris_[t];
    triangles.push_back(vid(tr.a));
    triangles.push_back(vid(tr.b));
    triangles.push_back(vid(tr.c));
  }
}

// Marks are 0 or 1, so their sum is the count.
int SceneMeshing::seenTriangles() const {
  int n = 0;
  for (uint8_t s : seen_) n += s;
  return n;
}

}  // namespace sim

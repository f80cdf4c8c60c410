#pragma once
// Scene meshing as a depth-sensing phone does it: the home's surfaces are cut into blocks of
// about a metre; a block is reported once enough of it has been seen within range, updated as
// more of it is seen, and (when asked to) now and then dropped and reported again under a new
// name. Frame thread only; observation spreads its visibility rays over TBB workers.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/CameraWalk.h"
#include "sim/Home.h"

namespace sim {

struct SceneMeshingSettings {
  float blockSize = 1.0f;
  float maxEdge = 0.12f;         // triangles of the reported meshes are at most this long
  float range = 5.0f;            // surfaces farther away are not meshed
  float minSeenFraction = 0.2f;  // share of a block seen before it is reported
  float updateFraction = 0.05f;  // further share seen before an update is reported
  float vertexNoise = 0.005f;    // metres, deviation of reported vertices from the surface
  float removalChance = 0.0f;    // per live block and mesh event
  // Visibility tests of one observation for triangles of about maxEdge; a home made of smaller
  // triangles gets as many more as it has triangles per square metre.
  int maxTestsPerObservation = 6000;
  uint32_t seed = 1;
};

struct MeshBlockChanges {
  std::vector<int> added, updated, removed;  // block indices
  bool empty() const { return added.empty() && updated.empty() && removed.empty(); }
};

class SceneMeshing {
 public:
  SceneMeshing(const Home& home, SceneMeshingSettings settings);

  // Marks what a camera at this pose sees; tanX and tanY bound its field of view.
  void Observe(const CameraPose& pose, float tanX, float tanY);
  // What changed since the last call.
  MeshBlockChanges Update();

  int blockCount() const { return static_cast<int>(blocks_.size()); }
  // Name of the block's current mesh: unique among live meshes.
  const std::string& MeshName(int block) const { return blocks_[static_cast<size_t>(block)].name; }
  // World-space vertices and triangle indices of the seen part of a block.
  void BuildMesh(int block, std::vector<Vector3>& vertices, std::vector<int32_t>& triangles) const;
  int seenTriangles() const;
  int totalTriangles() const { return static_cast<int>(tris_.size()); }

 private:
  struct Tri {
    Vector3 a, b, c, centroid, normal;
  };
  struct Block {
    int ix, iy, iz;
    Bounds bounds;
    std::vector<uint32_t> tris;
    int seen = 0;
    int reportedSeen = 0;
    bool live = false;
    int generation = 0;
    int revision = 0;
    std::string name;
  };

  const Home& home_;
  SceneMeshingSettings s_;
  std::vector<Tri> tris_;
  std::vector<uint8_t> seen_;
  std::vector<Block> blocks_;
  uint64_t rng_;
  uint32_t testOffset_ = 0;
  size_t testsPerObservation_ = 0;
};

}  // namespace sim

#pragma once
// Scene meshes from depth, as a phone's AR service makes them: depth frames are fused into a
// truncated signed distance volume stored sparsely in blocks of 8^3 voxels (allocated only
// around observed surfaces), and the surface is extracted per mesh block of 3^3 voxel blocks
// (1 m at the default voxel size) from the voxels of that block and a one-voxel rim of its
// neighbours, so a changed block is re-meshed on its own.
//
// Extraction places one vertex per voxel cell the surface crosses (at the mean of the cell's
// edge crossings) and joins the four cells around every crossed voxel edge into a quad: the
// vertices lie on the same zero crossings marching cubes interpolates, without its case tables.
//
// Not thread-safe: one thread integrates and extracts (the device's frame thread).

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "capture/Recording.h"
#include "capture/RecordingWorld.h"
#include "engine/core/Math.h"

namespace capture {

struct FusionSettings {
  float voxelSize = 1.0f / 24.0f;  // metres; 8 voxels per block, 3 blocks per mesh block
  float truncation = 0.125f;       // metres either side of the surface
  float maxDepth = 5.0f;           // depth beyond this is not fused
  float maxWeight = 64.0f;
};

struct MeshBlockKey {
  int x = 0, y = 0, z = 0;
  bool operator==(const MeshBlockKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const MeshBlockKey& k) {
    return H::combine(std::move(h), k.x, k.y, k.z);
  }
};

class DepthFusion {
 public:
  static constexpr int kBlockSide = 8;      // voxels per voxel block side
  static constexpr int kMeshBlockSide = 3;  // voxel blocks per mesh block side

  explicit DepthFusion(FusionSettings settings = {});

  // depth: width x height metres (0 = none), row-major, pixel (0, 0) top left of the recorded
  // image; k its intrinsics at this resolution; pose the engine camera's.
  void Integrate(const float* depth, int width, int height, const Intrinsics& k,
                 const EnginePose& pose);

  // Mesh blocks whose voxels changed since the last call, in no particular order.
  std::vector<MeshBlockKey> TakeChangedMeshBlocks();
  // World-space vertices and triangles of a mesh block's surface (empty when it has none).
  void ExtractMesh(const MeshBlockKey& key, std::vector<engine::Vector3>& vertices,
                   std::vector<int32_t>& triangles) const;

  float meshBlockSize() const { return s_.voxelSize * kBlockSide * kMeshBlockSide; }
  size_t blockCount() const { return blocks_.size(); }
  size_t memoryBytes() const;

 private:
  struct Voxel {
    float sdf = 0.0f;  // truncated distance / truncation, in -1..1; positive in front
    float weight = 0.0f;
  };
  struct Block {
    int bx, by, bz;
    uint32_t stamp = 0;
    Voxel v[kBlockSide * kBlockSide * kBlockSide];
  };
  static uint64_t Key(int x, int y, int z);
  Block* Allocate(int bx, int by, int bz);
  const Block* Find(int bx, int by, int bz) const;
  void MarkChanged(const Block& b);

  FusionSettings s_;
  absl::flat_hash_map<uint64_t, uint32_t> index_;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<uint32_t> touched_;
  absl::flat_hash_map<MeshBlockKey, bool> changed_;
  uint32_t stamp_ = 0;
};

}  // namespace capture

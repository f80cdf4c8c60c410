/*
 * Fuses depth frames into a sparse signed distance volume and turns parts of it into triangles.
 * Integrate allocates the blocks near a frame's surface samples, then projects the voxels of just
 * those blocks into the depth image and averages the new distances in. It records the affected
 * mesh blocks in changed_, which TakeChangedMeshBlocks hands over and empties; ExtractMesh then
 * builds the mesh of one such key. Integrate and ExtractMesh must agree that voxel i is centred at
 * (i + 0.5) * voxelSize.
 */
#include "capture/DepthFusion.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

namespace capture {

namespace {

constexpr int kB = DepthFusion::kBlockSide;
constexpr int kMeshVoxels = DepthFusion::kBlockSide * DepthFusion::kMeshBlockSide;  // 24
constexpr int kLocal = kMeshVoxels + 2;  // voxels -1 .. 24 of a mesh block
constexpr int kCells = kMeshVoxels + 1;  // cells -1 .. 23

// Rounds down for positive b, where plain division rounds towards zero. With b = 3, -1 gives -((1
// + 2) / 3) = -1 and -4 gives -(6 / 3) = -2.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

DepthFusion::DepthFusion(FusionSettings settings) : s_(settings) {}

// Packs the low 21 bits of each coordinate, so keys are unique for coordinates from -2^20 to 2^20
// - 1. Bit 63 stays 0, which Integrate relies on for its starting key.
uint64_t DepthFusion::Key(int x, int y, int z) {
  constexpr uint64_t kMask = (uint64_t{1} << 21) - 1;
  return (static_cast<uint64_t>(x) & kMask) | (static_cast<uint64_t>(y) & kMask) << 21 |
         (static_cast<uint64_t>(z) & kMask) << 42;
}

DepthFusion::Block* DepthFusion::Allocate(int bx, int by, int bz) {
  // The stored value is the position the new block is about to take in blocks_, so an insertion
  // must be followed by exactly one push_back.
  const auto [it, inserted] =
      index_.try_emplace(Key(bx, by, bz), static_cast<uint32_t>(blocks_.size()));
  if (inserted) {
    auto b = std::make_unique<Block>();
    b->bx = bx;
    b->by = by;
    b->bz = bz;
    blocks_.push_back(std::move(b));
  }
  return blocks_[it->second].get();
}

const DepthFusion::Block* DepthFusion::Find(int bx, int by, int bz) const {
  const auto it = index_.find(Key(bx, by, bz));
  return it == index_.end() ? nullptr : blocks_[it->second].get();
}

size_t DepthFusion::memoryBytes() const {
  // The table is counted by capacity, since its empty slots take memory too; the extra byte is the
  // control byte of each slot.
  return blocks_.size() * (sizeof(Block) + sizeof(std::unique_ptr<Block>)) +
         index_.capacity() * (sizeof(uint64_t) + sizeof(uint32_t) + 1);
}

void DepthFusion::MarkChanged(const Block& b) {
  const int m[3] = {FloorDiv(b.bx, kMeshBlockSide), FloorDiv(b.by, kMeshBlockSide),
                    FloorDiv(b.bz, kMeshBlockSide)};
  const int r[3] = {b.bx - m[0] * kMeshBlockSide, b.by - m[1] * kMeshBlockSide,
                    b.bz - m[2] * kMeshBlockSide};
  // A block on a mesh block's face also lends its rim voxels to the neighbour across that face.
  int lo[3], hi[3];
  // For bx = 3, m = 1 and r = 0, so mesh blocks 0 and 1 are marked; for bx = -1, m = -1 and r = 2,
  // so -1 and 0 are. A corner block marks eight, because the rim includes diagonal neighbours.
  for (int a = 0; a < 3; ++a) {
    lo[a] = r[a] == 0 ? -1 : 0;
    hi[a] = r[a] == kMeshBlockSide - 1 ? 1 : 0;
  }
  for (int dz = lo[2]; dz <= hi[2]; ++dz)
    for (int dy = lo[1]; dy <= hi[1]; ++dy)
      for (int dx = lo[0]; dx <= hi[0]; ++dx) changed_[{m[0] + dx, m[1] + dy, m[2] + dz}] = true;
}

void DepthFusion::Integrate(const float* depth, int width, int height, const Intrinsics& k,
                            const EnginePose& pose) {
  if (depth == nullptr || width <= 0 || height <= 0) return;
  // New blocks carry stamp 0, so the counter moves on before the first comparison.
  ++stamp_;
  touched_.clear();
  const glm::mat3 R = glm::mat3_cast(pose.rotation);
  const glm::vec3 t = pose.position;
  const float fx = static_cast<float>(k.fx), fy = static_cast<float>(k.fy);
  const float cx = static_cast<float>(k.cx), cy = static_cast<float>(k.cy);
  const float blockSize = s_.voxelSize * kB;
  const float inv = 1.0f / blockSize;
  const float tr = s_.truncation;

  // Allocation: the blocks the truncation band around each surface sample passes through.
  // Neighbouring pixels mostly fall in the same block, so every second one is enough.
  uint64_t last = ~uint64_t{0};
  for (int r = 0; r < height; r += 2) {
    const float* row = depth + static_cast<size_t>(r) * static_cast<size_t>(width);
    const float ycv = (static_cast<float>(r) - cy) / fy;
    for (int c = 0; c < width; c += 2) {
      const float d = row[c];
      // The negated test also refuses NaN.
      if (!(d > 0.0f) || d > s_.maxDepth) continue;
      const float xcv = (static_cast<float>(c) - cx) / fx;
      // Depth runs along the optical axis, so the ray keeps z = 1 and is not normalised: ray * d
      // then ends at depth d.
      const glm::vec3 ve(-ycv, -xcv, 1.0f);
      const glm::vec3 ray = R * ve;
      const glm::vec3 p = t + ray * d;
      const glm::vec3 step = ray * (tr / glm::length(ray));
      for (int s = -1; s <= 1; ++s) {
        const glm::vec3 q = p + step * static_cast<float>(s);
        const int bx = static_cast<int>(std::floor(q.x * inv));
        const int by = static_cast<int>(std::floor(q.y * inv));
        const int bz = static_cast<int>(std::floor(q.z * inv));
        const uint64_t key = Key(bx, by, bz);
        // Saves a hash lookup for repeated blocks. The starting value of last has bit 63 set, so
        // it matches no key.
        if (key == last) continue;
        last = key;
        Block* b = Allocate(bx, by, bz);
        // The stamp lets a block into touched_ once per frame; a second entry would average the
        // same depth in twice.
        if (b->stamp != stamp_) {
          b->stamp = stamp_;
          touched_.push_back(static_cast<uint32_t>(index_.find(key)->second));
        }
      }
    }
  }

  // World to recorded-camera coordinates: x = -(world to engine camera).y, y = -(..).x.
  const glm::vec3 ex = R[0], ey = R[1], ez = R[2];
  const glm::vec3 rowX = -ey, rowY = -ex, rowZ = ez;
  const float vs = s_.voxelSize;
  // One voxel along a world axis changes the camera coordinates by a constant, so the inner loop
  // adds stepX instead of transforming each voxel.
  const glm::vec3 stepX(rowX.x * vs, rowY.x * vs, rowZ.x * vs);
  const glm::vec3 stepY(rowX.y * vs, rowY.y * vs, rowZ.y * vs);
  const glm::vec3 stepZ(rowX.z * vs, rowY.z * vs, rowZ.z * vs);
  const float invTr = 1.0f / tr;
  const float maxW = s_.maxWeight;
  const float maxU = static_cast<float>(width) - 0.5f, maxV = static_cast<float>(height) - 0.5f;
  for (uint32_t bi : touched_) {
    Block& b = *blocks_[bi];
    const glm::vec3 origin((static_cast<float>(b.bx * kB) + 0.5f) * vs,
                           (static_cast<float>(b.by * kB) + 0.5f) * vs,
                           (static_cast<float>(b.bz * kB) + 0.5f) * vs);
    const glm::vec3 o = origin - t;
    const glm::vec3 c0(glm::dot(rowX, o), glm::dot(rowY, o), glm::dot(rowZ, o));
    bool any = false;
    Voxel* v = b.v;
    for (int z = 0; z < kB; ++z) {
      for (int y = 0; y < kB; ++y) {
        glm::vec3 c = c0 + stepZ * static_cast<float>(z) + stepY * static_cast<float>(y);
        for (int x = 0; x < kB; ++x, ++v, c += stepX) {
          // Leaves out voxels behind the camera or within 5 cm of its plane, which also keeps the
          // division by c.z finite.
          if (c.z <= 0.05f) continue;
          const float iz = 1.0f / c.z;
          const float u = fx * c.x * iz + cx;
          const float w = fy * c.y * iz + cy;
          // Pixel centres sit at integers, so the image spans -0.5 to width - 0.5. Within that
          // range, adding 0.5 and truncating picks the nearest pixel.
          if (!(u >= -0.5f && u < maxU && w >= -0.5f && w < maxV)) continue;
          const int iu = static_cast<int>(u + 0.5f), iw = static_cast<int>(w + 0.5f);
          const float d =
              depth[static_cast<size_t>(iw) * static_cast<size_t>(width) + static_cast<size_t>(iu)];
          if (!(d > 0.0f) || d > s_.maxDepth) continue;
          // Distance along the optical axis: with d = 2 and c.z = 1.95 it is 0.05, stored as 0.4
          // at a truncation of 0.125.
          const float sdf = d - c.z;
          // Voxels deeper than the band are hidden behind the surface, so this frame says nothing
          // about them. Those far in front are clamped to 1 instead.
          if (sdf < -tr) continue;
          const float value = std::min(1.0f, sdf * invTr);
          // Depth noise grows with the square of the distance, so a sample counts by the inverse
          // of its variance.
          const float wNew = d <= 1.0f ? 1.0f : 1.0f / (d * d * d * d);
          const float wOld = v->weight;
          v->sdf = (v->sdf * wOld + value * wNew) / (wOld + wNew);
          // The cap keeps the average able to follow changes: at weight 64, a new sample of weight
          // 1 still has a share of 1/65.
          v->weight = std::min(wOld + wNew, maxW);
          any = true;
        }
      }
    }
    if (any) MarkChanged(b);
  }
}

// changed_ serves as a set, so a mesh block marked many times is returned once. The keys are
// forgotten here, so the caller has to act on them.
std::vector<MeshBlockKey> DepthFusion::TakeChangedMeshBlocks() {
  std::vector<MeshBlockKey> out;
  out.reserve(changed_.size());
  for (const auto& [k, v] : changed_) out.push_back(k);
  changed_.clear();
  return out;
}

void DepthFusion::ExtractMesh(const MeshBlockKey& key, std::vector<engine::Vector3>& vertices,
                              std::vector<int32_t>& triangles) const {
  vertices.clear();
  triangles.clear();
  // The mesh block's voxels with a one-voxel rim, gathered from up to 5^3 voxel blocks.
  thread_local std::vector<Voxel> local;
  thread_local std::vector<int32_t> cellVertex;
  // Voxels of unallocated blocks keep weight 0 and so count as unknown below.
  local.assign(static_cast<size_t>(kLocal) * kLocal * kLocal, Voxel{});
  const int base[3] = {key.x * kMeshVoxels, key.y * kMeshVoxels, key.z * kMeshVoxels};
  bool anyBlock = false;
  for (int bz = -1; bz <= kMeshBlockSide; ++bz)
    for (int by = -1; by <= kMeshBlockSide; ++by)
      for (int bx = -1; bx <= kMeshBlockSide; ++bx) {
        const Block* b = Find(key.x * kMeshBlockSide + bx, key.y * kMeshBlockSide + by,
                              key.z * kMeshBlockSide + bz);
        if (b == nullptr) continue;
        anyBlock = true;
        for (int z = 0; z < kB; ++z) {
          const int lz = bz * kB + z;
          if (lz < -1 || lz > kMeshVoxels) continue;
          for (int y = 0; y < kB; ++y) {
            const int ly = by * kB + y;
            if (ly < -1 || ly > kMeshVoxels) continue;
            for (int x = 0; x < kB; ++x) {
              const int lx = bx * kB + x;
              // Of the outer blocks just the rim survives: bx = -1 keeps lx = -1, and bx = 3 keeps
              // lx = 24.
              if (lx < -1 || lx > kMeshVoxels) continue;
              local[static_cast<size_t>((lx + 1) + kLocal * ((ly + 1) + kLocal * (lz + 1)))] =
                  b->v[x + kB * (y + kB * z)];
            }
          }
        }
      }
  if (!anyBlock) return;
  auto at = [&](int x, int y, int z) -> const Voxel& {
    return local[static_cast<size_t>((x + 1) + kLocal * ((y + 1) + kLocal * (z + 1)))];
  };
  static constexpr int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                        {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  static constexpr int kEdge[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                       {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  cellVertex.assign(static_cast<size_t>(kCells) * kCells * kCells, -1);
  const float vs = s_.voxelSize;
  for (int z = -1; z < kMeshVoxels; ++z)
    for (int y = -1; y < kMeshVoxels; ++y)
      for (int x = -1; x < kMeshVoxels; ++x) {
        float sdf[8];
        int mask = 0;
        bool known = true;
        for (int c = 0; c < 8 && known; ++c) {
          const Voxel& v = at(x + kCorner[c][0], y + kCorner[c][1], z + kCorner[c][2]);
          // One unobserved corner rules the cell out. The loop then stops with sdf partly unset,
          // and the test after it leaves before those entries are read.
          known = v.weight > 0.0f;
          sdf[c] = v.sdf;
          if (v.sdf < 0.0f) mask |= 1 << c;
        }
        // Mask 0 means all corners are in front and 255 all behind. Any other mask has at least
        // one crossed edge, so n is not zero below.
        if (!known || mask == 0 || mask == 255) continue;
        glm::vec3 sum(0.0f);
        int n = 0;
        for (const auto& e : kEdge) {
          const bool a = (mask >> e[0] & 1) != 0, b = (mask >> e[1] & 1) != 0;
          if (a == b) continue;
          // The signs differ, so the divisor cannot be zero. Values 0.25 and -0.75 give s = 0.25 /
          // 1 = 0.25, a quarter of the way along.
          const float s = sdf[e[0]] / (sdf[e[0]] - sdf[e[1]]);
          const glm::vec3 p0(kCorner[e[0]][0], kCorner[e[0]][1], kCorner[e[0]][2]);
          const glm::vec3 p1(kCorner[e[1]][0], kCorner[e[1]][1], kCorner[e[1]][2]);
          sum += p0 + (p1 - p0) * s;
          ++n;
        }
        const glm::vec3 local3 = sum / static_cast<float>(n);
        // Neighbouring mesh blocks compute their shared rim cells from the same voxels, so their
        // meshes meet at the seam.
        const glm::vec3 world((static_cast<float>(base[0] + x) + 0.5f + local3.x) * vs,
                              (static_cast<float>(base[1] + y) + 0.5f + local3.y) * vs,
                              (static_cast<float>(base[2] + z) + 0.5f + local3.z) * vs);
        cellVertex[static_cast<size_t>((x + 1) + kCells * ((y + 1) + kCells * (z + 1)))] =
            static_cast<int32_t>(vertices.size());
        vertices.push_back(world);
      }
  auto cell = [&](int x, int y, int z) {
    return cellVertex[static_cast<size_t>((x + 1) + kCells * ((y + 1) + kCells * (z + 1)))];
  };
  // Each crossed voxel edge owned by this block joins the four cells around it.
  for (int z = 0; z < kMeshVoxels; ++z)
    for (int y = 0; y < kMeshVoxels; ++y)
      for (int x = 0; x < kMeshVoxels; ++x) {
        const Voxel& v = at(x, y, z);
        if (!(v.weight > 0.0f)) continue;
        const bool inside = v.sdf < 0.0f;
        // A voxel owns the edges to its +x, +y and +z neighbours, so no two mesh blocks emit the
        // same quad. Edges on the low faces need the cells at -1.
        for (int a = 0; a < 3; ++a) {
          const Voxel& n = at(x + (a == 0), y + (a == 1), z + (a == 2));
          if (!(n.weight > 0.0f) || (n.sdf < 0.0f) == inside) continue;
          // The four cells go round the edge in the same cyclic sense for each axis: y to z, z to
          // x, x to y.
          int q[4];
          if (a == 0) {
            q[0] = cell(x, y - 1, z - 1);
            q[1] = cell(x, y, z - 1);
            q[2] = cell(x, y, z);
            q[3] = cell(x, y - 1, z);
          } else if (a == 1) {
            q[0] = cell(x - 1, y, z - 1);
            q[1] = cell(x - 1, y, z);
            q[2] = cell(x, y, z);
            q[3] = cell(x, y, z - 1);
          } else {
            q[0] = cell(x - 1, y - 1, z);
            q[1] = cell(x, y - 1, z);
            q[2] = cell(x, y, z);
            q[3] = cell(x - 1, y, z);
          }
          // A cell with an unobserved corner has no vertex, so the surface ends here.
          if (q[0] < 0 || q[1] < 0 || q[2] < 0 || q[3] < 0) continue;
          // Reverses the winding where the edge leaves the surface's back, so that triangles face
          // the same side whichever way the edge crosses.
          if (inside) std::swap(q[1], q[3]);
          triangles.insert(triangles.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        }
      }
  // Rim cells can have vertices while the quads using them belong to a neighbour.
  if (triangles.empty()) vertices.clear();
}

}  // namespace capture

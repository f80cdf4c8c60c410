#pragma once
// The GPU copies the GL backend keeps: vertex buffers of point meshes (only what changed is sent
// again), buffers of meshes, and the colour and depth targets cameras draw into (the screen's and
// one per render texture). A copy whose source is gone is freed by DropExpired. Frame thread, with
// the renderer's context current.

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/render/GlApi.h"
#include "engine/render/PointMesh.h"

namespace engine {

class Mesh;
class RenderTexture;

class GlResourceCache {
 public:
  struct PointGpu {
    std::weak_ptr<PointMesh> owner;
    GLuint vao = 0, vbo = 0, ebo = 0;
    int32_t capacity = 0;
    uint64_t sourceVersion = ~0ull;
    const uint32_t* indexSource = nullptr;
    int32_t indexCount = -1;
    bool identityIndices = true;
    int64_t uploadedFrame = -1;
  };
  struct MeshGpu {
    std::weak_ptr<Mesh> owner;
    GLuint vao = 0, vbo = 0, ebo = 0;
    uint64_t version = 0;
    GLsizei count = 0;
    Vector3 min{0.0f}, max{0.0f};  // the vertices' box, as of `version`
  };
  struct Target {
    GLuint fbo = 0, color = 0, depth = 0;
    GLuint splat = 0;  // CPU-drawn points of one camera, the target's size
    // A copy of the depths the eye-dome pass reads (a target cannot sample its own attachment).
    GLuint domeFbo = 0, domeDepth = 0;
    int w = 0, h = 0;
    bool valid = false;
    uint64_t signature = 0;
    int stride = 1;
    // Filling in after the first, thinned frame: slots [0, cursor) of all the view's point
    // meshes, in order, have been drawn again in full; contiguous draws cost less per point than
    // strided subsets on software GL.
    int64_t cursor = 0;
    int64_t total = 0;
  };

  GlResourceCache() = default;
  GlResourceCache(const GlResourceCache&) = delete;
  GlResourceCache& operator=(const GlResourceCache&) = delete;
  ~GlResourceCache();

  // A new upload round: a mesh is sent at most once per round.
  void BeginFrame() { ++frame_; }
  // Sends what changed of the mesh since its last upload and binds its vertex array; returns the
  // bytes sent. `out`: the mesh's buffers.
  int64_t Upload(const std::shared_ptr<PointMesh>& mesh, PointGpu*& out);
  // The mesh's buffers, rebuilt when its version changed; its vertex array is bound.
  const MeshGpu& MeshBuffers(const std::shared_ptr<Mesh>& mesh);

  Target& Screen(int w, int h);
  Target& TargetOf(RenderTexture* rt);
  // The screen's view, as last drawn.
  const Target& screen() const { return screen_; }
  void InvalidateAll();
  // Frees the copies of meshes that are gone.
  void DropExpired();
  // GPU copies held: point meshes, meshes and render-texture targets.
  size_t CopyCount() const { return pointGpu_.size() + meshGpu_.size() + textures_.size(); }

 private:
  static void EnsureTarget(Target& t, int w, int h);
  static void FreeTarget(Target& t);
  static void FreeBuffers(GLuint& vao, GLuint& vbo, GLuint& ebo);

  int64_t frame_ = 0;
  std::vector<PointMesh::Range> ranges_;
  std::vector<float> meshData_;
  std::unordered_map<const PointMesh*, PointGpu> pointGpu_;
  std::unordered_map<const Mesh*, MeshGpu> meshGpu_;
  Target screen_;
  std::map<RenderTexture*, Target> textures_;
};

}  // namespace engine

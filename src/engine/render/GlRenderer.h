#pragma once
// The OpenGL 3.3 core backend. It draws every active camera of a scene into its target: cameras
// without a target draw into a cached colour and depth target the size of the screen, which is
// copied to the output framebuffer every frame. A target is drawn again only when something its
// cameras see changed (camera pose or settings, point mesh versions, node transforms, shown
// renderers, texts, the background image). Software GL draws about 6M points a second, so when
// the points of a view cost more than the frame budget the first frame after a change draws every
// k-th point and the following still frames draw all points again in slot order, a slice per
// frame, until the view is complete; with depth testing the result is that of one full draw.
// On software GL (or when told to) point meshes are instead splatted on the CPU by
// CpuPointSplatter, many threads at once, and composed into the target with their depths, so the
// whole view draws at full detail every frame and is never thinned.
// Needs a current GL context for every call (frame thread: calls from another thread are logged
// and refused); GPU objects of meshes and textures
// are made on first use and freed when the renderer goes or their source is gone.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/FrameThreadGuard.h"

namespace engine {

class Scene;
class PointMesh;
class Texture2D;
class RenderTexture;

struct RenderStats {
  int targetsRedrawn = 0;      // targets drawn from a clear this frame
  int refinePasses = 0;        // extra interleaved point subsets drawn this frame
  int64_t pointsDrawn = 0;     // point vertices submitted this frame
  int64_t trianglesDrawn = 0;  // mesh triangles submitted this frame
  int64_t bytesUploaded = 0;   // point vertex bytes sent this frame
  bool screenComplete = true;  // the screen's cached view is at full detail
  int screenStride = 1;        // 1 in k points per subset of the screen's current view
  size_t gpuCopies = 0;        // meshes, point meshes and targets held on the GPU after the frame
};

class GlRenderer {
 public:
  GlRenderer();
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // False (logged) when the context lacks GL 3.3 or a shader does not build.
  bool Initialize();

  // Draws what changed, then copies the screen view into `framebuffer` (0: the window) of the
  // given size; the 2D pages are drawn over it afterwards by the caller.
  void Render(Scene& scene, int width, int height, unsigned framebuffer) {
    Render(scene, width, height, framebuffer, true);
  }
  // With `present` false the view is not copied into `framebuffer`: Present does that, for a host
  // whose interface may cover the whole screen with a kept picture of it.
  void Render(Scene& scene, int width, int height, unsigned framebuffer, bool present);
  // Copies the screen's view into `framebuffer` and leaves that bound.
  void Present(unsigned framebuffer, int width, int height);

  // Point meshes drawn on the CPU instead of by GL. Initialize turns it on for software GL
  // ("llvmpipe", "softpipe"); HAVRELO_CPU_POINTS=1 or 0 decides instead; this call overrides both.
  void SetCpuPoints(bool on);
  bool cpuPoints() const { return cpuPoints_; }

  // Milliseconds of point drawing allowed per frame before views are thinned; 0 never thins.
  void SetFrameBudgetMs(double ms) { budgetMs_ = ms; }
  // Assumed cost until measured, and the measured cost since (ms per million points).
  void SetPointCostMsPerMillion(double ms) { costMsPerMillion_ = fillCostMsPerMillion_ = ms; }
  double pointCostMsPerMillion() const { return costMsPerMillion_; }
  double fillCostMsPerMillion() const { return fillCostMsPerMillion_; }
  const RenderStats& stats() const { return stats_; }
  // Counts the draws into the screen's view: unchanged between two frames, Render copied the same
  // picture into the framebuffer both times.
  uint64_t screenVersion() const { return screenVersion_; }
  // Forgets every cached view, so the next Render draws all targets from scratch.
  void InvalidateCaches();

  // Sends what changed of a point mesh to the GPU now (Render does this itself before drawing);
  // returns the bytes sent. For preloading and measuring.
  int64_t UploadPoints(const std::shared_ptr<PointMesh>& mesh);

  // The GL texture name of an image, uploaded when its pixels changed; 0 when it has none.
  uintptr_t TextureFor(Texture2D& texture);

  // Copies the framebuffer's pixels as RGBA rows, top row first.
  static bool ReadPixels(unsigned framebuffer, int width, int height, std::vector<uint8_t>& rgba);
  // The same for what a camera last drew into an off-screen target; false before its first draw.
  static bool ReadPixels(const RenderTexture& target, std::vector<uint8_t>& rgba);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  FrameThreadGuard frameThread_;
  RenderStats stats_;
  uint64_t screenVersion_ = 0;
  bool cpuPoints_ = false;
  double budgetMs_ = 20.0;
  double costMsPerMillion_ = 160.0;      // thinned subsets (strided)
  double fillCostMsPerMillion_ = 160.0;  // filling in (contiguous)
};

}  // namespace engine

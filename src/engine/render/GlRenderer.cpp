#include "engine/render/GlRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "engine/core/HostLog.h"
#include "engine/core/Utf8.h"
#include "engine/render/Camera.h"
#include "engine/render/CpuPointSplatter.h"
#include "engine/render/FontFile.h"
#include "engine/render/GlApi.h"
#include "engine/render/GlFontAtlas.h"
#include "engine/render/GlResourceCache.h"
#include "engine/render/GlShaders.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/SceneDrawables.h"
#include "engine/render/TextMesh.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Scene.h"

namespace engine {

namespace {

// Where a box lands in a w x h view: wholly outside one side of it, or else the larger side in
// pixels of the rectangle around its projected corners (unbounded when a corner is behind the eye).
struct BoxOnScreen {
  bool outside = false;
  float span = 0.0f;
};
BoxOnScreen ProjectBox(const Matrix4x4& mvp, const Vector3& mn, const Vector3& mx, int w, int h) {
  int outside[6] = {0, 0, 0, 0, 0, 0};
  float x0 = 1.0f, x1 = -1.0f, y0 = 1.0f, y1 = -1.0f;
  bool behind = false;
  for (int i = 0; i < 8; ++i) {
    const Vector4 p{(i & 1) != 0 ? mx.x : mn.x, (i & 2) != 0 ? mx.y : mn.y,
                    (i & 4) != 0 ? mx.z : mn.z, 1.0f};
    const Vector4 c = mvp * p;
    outside[0] += c.x < -c.w ? 1 : 0;
    outside[1] += c.x > c.w ? 1 : 0;
    outside[2] += c.y < -c.w ? 1 : 0;
    outside[3] += c.y > c.w ? 1 : 0;
    outside[4] += c.z < -c.w ? 1 : 0;
    outside[5] += c.z > c.w ? 1 : 0;
    if (!(c.w > 0.0f)) {
      behind = true;
      continue;
    }
    x0 = std::min(x0, c.x / c.w);
    x1 = std::max(x1, c.x / c.w);
    y0 = std::min(y0, c.y / c.w);
    y1 = std::max(y1, c.y / c.w);
  }
  BoxOnScreen out;
  for (int n : outside)
    if (n == 8) out.outside = true;
  out.span = behind ? std::numeric_limits<float>::infinity()
                    : std::max((x1 - x0) * 0.5f * static_cast<float>(w),
                               (y1 - y0) * 0.5f * static_cast<float>(h));
  return out;
}

// A mesh whose material colour is not fully opaque is drawn blended, after the opaque scene.
bool Translucent(const MeshRenderer& m) {
  return m.material() != nullptr && m.material()->color.a < 1.0f;
}

constexpr int kMaxStride = 128;  // GL guarantees attribute strides up to 2048 bytes
// Points sized by distance grow close up to at most this share of the target's height, and may
// always grow to kMaxPointFloor pixels.
constexpr float kMaxPointShare = 1.0f / 40.0f;
constexpr float kMaxPointFloor = 8.0f;

// How a camera sizes points that stand for a patch of surface: pixels per metre at clip w 1
// (the focal length in pixels), and the largest size in pixels.
struct PointScale {
  float pixelsPerMetre = 0.0f;
  float maxSize = 1.0f;
};
PointScale PointScaleOf(const Camera& cam, int targetHeight) {
  return {cam.projectionMatrix()(1, 1) * static_cast<float>(targetHeight) * 0.5f,
          std::max(kMaxPointFloor, std::round(static_cast<float>(targetHeight) * kMaxPointShare))};
}
// The eye-dome lighting of a camera's view: its clip planes, neighbours two pixels away on a
// phone-sized target (one at 960 rows and below).
EyeDome DomeOf(const Camera& cam, int targetHeight) {
  EyeDome d;
  d.nearClip = cam.nearClipPlane;
  d.farClip = cam.farClipPlane;
  d.radius = std::max(1, static_cast<int>(std::lround(static_cast<float>(targetHeight) / 1200.0f)));
  return d;
}

// A material's sizes for the splatter and the point shader: least size, scale, largest size.
struct PointSizes {
  float minSize, sizeScale, maxSize;
};
PointSizes SizesOf(const Material* mat, const PointScale& ps) {
  const float minSize = mat != nullptr ? mat->pointSize : 2.0f;
  if (mat == nullptr || mat->pointWorldSize <= 0.0f) return {minSize, 0.0f, minSize};
  return {minSize, mat->pointWorldSize * ps.pixelsPerMetre, std::max(minSize, ps.maxSize)};
}
constexpr double kRefineBudgetFactor = 1.4;

using Target = GlResourceCache::Target;
using PointGpu = GlResourceCache::PointGpu;

}  // namespace

// The draws of one frame; the frame's lists are members, refilled every frame.
struct GlRenderer::Impl {
  GlPrograms programs;
  GlResourceCache cache;
  GlFontAtlas font;
  // Made at the first CPU-drawn view that has points, so a renderer drawing points through GL does
  // not create one.
  std::unique_ptr<CpuPointSplatter> splatter;
  std::vector<SplatBatch> splatBatches;
  // The core profile refuses draws without a bound vertex array, so the full-target strips, which
  // read no attributes, bind the empty one.
  GLuint emptyVao = 0, textVao = 0, textVbo = 0;
  std::vector<float> textScratch;
  SceneDrawables drawables;
  // Cameras by target, in depth order; entries past `groupCount` are spare.
  std::vector<std::pair<RenderTexture*, std::vector<Camera*>>> groups;
  size_t groupCount = 0;

  // Runs before the members' own destructors, and the font's deletes a texture too, so the context
  // must stay current until the whole struct is gone.
  ~Impl() {
    if (emptyVao) glDeleteVertexArrays(1, &emptyVao);
    if (textVao) glDeleteVertexArrays(1, &textVao);
    if (textVbo) glDeleteBuffers(1, &textVbo);
  }

  // Clears last frame's camera lists but keeps the entries, so their storage is reused. The
  // partition is stable: targets keep their first-seen order, and cameras within a target keep the
  // order of the collected list.
  void GroupCameras() {
    for (size_t i = 0; i < groupCount; ++i) groups[i].second.clear();
    groupCount = 0;
    // Finds the target's entry or takes a spare one. Use the returned reference at once: the next
    // call may grow the vector and move the entries.
    auto groupOf = [this](RenderTexture* rt) -> std::vector<Camera*>& {
      for (size_t i = 0; i < groupCount; ++i)
        if (groups[i].first == rt) return groups[i].second;
      if (groupCount == groups.size()) groups.emplace_back();
      auto& g = groups[groupCount++];
      g.first = rt;
      g.second.clear();
      return g.second;
    };
    for (Camera* c : drawables.cameras) groupOf(c->targetTexture()).push_back(c);
    groupOf(nullptr);  // the screen is drawn even without a camera
    // Off-screen targets first, so a screen camera's view can never be older than them.
    std::stable_partition(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(groupCount),
                          [](const auto& g) { return g.first != nullptr; });
  }

  PointScale pointScale;  // of the camera being drawn
  int viewW = 1, viewH = 1;  // of the target being drawn

  void SetPointUniforms(PointMeshRenderer& r, const Matrix4x4& vp) {
    const Material* mat = r.material();
    SetUniform(programs.point.mvp, vp * r.node().localToWorldMatrix());
    const PointSizes sizes = SizesOf(mat, pointScale);
    glUniform1f(programs.point.pointSize, sizes.minSize);
    glUniform1f(programs.point.sizeScale, sizes.sizeScale);
    glUniform1f(programs.point.maxSize, sizes.maxSize);
    SetUniform(programs.point.tint, mat != nullptr ? mat->color : Color{1, 1, 1, 1});
  }

  // Slots [first, first + count) of a mesh in slot order; meshes with their own index order are
  // left out (their first subset already drew all of them).
  int64_t DrawRange(PointMeshRenderer& r, PointGpu& g, const Matrix4x4& vp, int32_t first,
                    int32_t count) {
    if (count <= 0 || !g.identityIndices) return 0;
    SetPointUniforms(r, vp);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    // Set again on every draw because DrawPoints may have left a wider stride and an offset in
    // this vertex array. A vertex is three floats, then four colour bytes at byte 12.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<void*>(12));
    glDrawArrays(GL_POINTS, first, count);
    return count;
  }

  // Every stride-th point from `phase`.
  int64_t DrawPoints(PointMeshRenderer& r, PointGpu& g, const Matrix4x4& vp, int stride,
                     int phase) {
    const PointMesh& m = *r.mesh();
    int32_t n = m.vertexCount();
    if (m.indices() != nullptr) n = std::min(n, m.indexCount());
    if (n <= 0) return 0;
    SetPointUniforms(r, vp);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    if (!g.identityIndices) {
      if (phase != 0) return 0;  // not thinnable: all of it goes with the first subset
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
      glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<void*>(12));
      glDrawElements(GL_POINTS, n, GL_UNSIGNED_INT, nullptr);
      return n;
    }
    if (phase >= n) return 0;
    // Every stride-th vertex through the attribute stride: no index buffer needed per subset.
    const GLsizei s = static_cast<GLsizei>(16 * stride);
    const auto offset = static_cast<uintptr_t>(phase) * 16;
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(offset));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, s, reinterpret_cast<void*>(offset + 12));
    // Rounds up so the subset's last point is kept: 10 points, stride 4 and phase 1 give (10 - 1 +
    // 3) / 4 = 3, the points 1, 5 and 9.
    const int32_t count = (n - phase + stride - 1) / stride;
    glDrawArrays(GL_POINTS, 0, count);
    return count;
  }

  // The camera's points drawn on the CPU, then composed into the bound target with their depths.
  int64_t SplatPoints(Target& t, const Camera& cam, const Matrix4x4& vp) {
    splatBatches.clear();
    for (PointMeshRenderer* p : drawables.points) {
      if (!p->mesh() || !CameraSees(cam, p->node())) continue;
      const PointMesh& m = *p->mesh();
      SplatBatch& b = splatBatches.emplace_back();
      b.vertices = m.vertices();
      b.capacity = m.capacity();
      b.count = m.vertices() != nullptr ? m.vertexCount() : 0;
      if (m.indices() != nullptr) {
        b.indices = m.indices();
        b.count = std::min(b.count, m.indexCount());
      }
      b.mvp = vp * p->node().localToWorldMatrix();
      const Material* mat = p->material();
      const PointSizes sizes = SizesOf(mat, pointScale);
      b.pointSize = sizes.minSize;
      b.sizeScale = sizes.sizeScale;
      b.maxSize = sizes.maxSize;
      b.tint = mat != nullptr ? mat->color : Color{1, 1, 1, 1};
    }
    if (splatBatches.empty()) return 0;
    if (!splatter) splatter = std::make_unique<CpuPointSplatter>();
    const int64_t points = splatter->Draw(splatBatches, t.w, t.h);
    if (cam.eyeDomeLighting) splatter->Shade(DomeOf(cam, t.h));
    if (t.splat == 0) {
      glGenTextures(1, &t.splat);
      glBindTexture(GL_TEXTURE_2D, t.splat);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32UI, t.w, t.h, 0, GL_RG_INTEGER, GL_UNSIGNED_INT,
                   nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.splat);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.w, t.h, GL_RG_INTEGER, GL_UNSIGNED_INT,
                    splatter->pixels());
    glUseProgram(programs.splat.id);
    glUniform1i(programs.splat.splat, 0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return points;
  }

  // Eye-dome lighting of GL-drawn points: the depths copied aside, then a pass that multiplies
  // each pixel's shade into the target's colours.
  void ShadeByDepth(Target& t, const Camera& cam) {
    if (t.domeFbo == 0) {
      glGenTextures(1, &t.domeDepth);
      glBindTexture(GL_TEXTURE_2D, t.domeDepth);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, t.w, t.h, 0, GL_DEPTH_COMPONENT,
                   GL_UNSIGNED_INT, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glGenFramebuffers(1, &t.domeFbo);
      glBindFramebuffer(GL_FRAMEBUFFER, t.domeFbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.domeDepth, 0);
      glDrawBuffer(GL_NONE);
      glReadBuffer(GL_NONE);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.domeFbo);
    glBlitFramebuffer(0, 0, t.w, t.h, 0, 0, t.w, t.h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    const EyeDome d = DomeOf(cam, t.h);
    glUseProgram(programs.dome.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.domeDepth);
    glUniform1i(programs.dome.depth, 0);
    glUniform2f(programs.dome.nearFar, d.nearClip, d.farClip);
    glUniform1i(programs.dome.radius, d.radius);
    glUniform1f(programs.dome.threshold, d.threshold);
    glUniform1f(programs.dome.strength, d.strength);
    glUniform1f(programs.dome.minShade, EyeDome::kMinShade);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
  }

  void DrawMesh(MeshRenderer& r, const Matrix4x4& vp, RenderStats& stats) {
    const std::shared_ptr<Mesh>* mesh = &r.mesh();
    if (!*mesh || (*mesh)->triangles.empty()) return;
    const GlResourceCache::MeshGpu* g = &cache.MeshBuffers(*mesh);
    const Matrix4x4 model = r.node().localToWorldMatrix();
    const Matrix4x4 mvp = vp * model;
    // Software GL pays for every draw call, however little of it shows: a mesh whose box lies
    // wholly outside one side of the view is not drawn, and a small one draws its stand-in.
    const BoxOnScreen box = ProjectBox(mvp, g->min, g->max, viewW, viewH);
    if (box.outside) return;
    while ((*mesh)->coarser && !(*mesh)->coarser->triangles.empty() &&
           box.span < (*mesh)->coarserBelowPixels) {
      mesh = &(*mesh)->coarser;
      g = &cache.MeshBuffers(*mesh);
    }
    stats.trianglesDrawn += g->count / 3;
    glUseProgram(programs.mesh.id);
    SetUniform(programs.mesh.mvp, mvp);
    SetUniform(programs.mesh.model, model);
    SetUniform(programs.mesh.color,
               r.material() != nullptr ? r.material()->color : Color{0.8f, 0.8f, 0.8f, 1});
    glBindVertexArray(g->vao);
    glDrawElements(GL_TRIANGLES, g->count, GL_UNSIGNED_INT, nullptr);
  }

  void DrawText(TextMesh& t, const Camera& cam, const Matrix4x4& vp) {
    if (font.texture() == 0 || t.text().empty()) return;
    font.Layout(DecodeUtf8(t.text()), t.characterSize, t.anchor, textScratch);
    if (textScratch.empty()) return;
    // A text that faces the camera swaps its own rotation for the camera's but keeps its position
    // and scale, which leaves it parallel to the view plane.
    Matrix4x4 model = t.node().localToWorldMatrix();
    if (t.faceCamera)
      model = Matrix4x4::TRS(t.node().position(), cam.node().rotation(), t.node().lossyScale());
    glUseProgram(programs.text.id);
    SetUniform(programs.text.mvp, vp * model);
    SetUniform(programs.text.color, t.color);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, font.texture());
    glUniform1i(programs.text.atlas, 0);
    glBindVertexArray(textVao);
    glBindBuffer(GL_ARRAY_BUFFER, textVbo);
    // Replaces the storage of the same buffer name, so the attribute layout recorded in textVao by
    // Initialize still holds. Five floats make a vertex: one glyph is 30 floats, 120 bytes and 6
    // vertices.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(textScratch.size() * 4),
                 textScratch.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(textScratch.size() / 5));
  }

  // The camera's clear, background image and meshes: the first pass of a changed view only.
  void DrawBackdrop(GlRenderer& renderer, Camera& cam, const Matrix4x4& vp) {
    if (cam.clearFlags == CameraClearFlags::SolidColor) {
      const Color& bg = cam.backgroundColor;
      glClearColor(bg.r, bg.g, bg.b, bg.a);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else if (cam.clearFlags == CameraClearFlags::DepthOnly) {
      glClear(GL_DEPTH_BUFFER_BIT);
    }
    if (cam.backgroundEnabled()) {
      const uintptr_t tex = renderer.TextureFor(*cam.backgroundImage());
      if (tex != 0) {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glUseProgram(programs.quad.id);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
        glUniform1i(programs.quad.image, 0);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
      }
    }
    for (MeshRenderer* m : drawables.meshes)
      if (m->mesh() && !Translucent(*m) && CameraSees(cam, m->node()))
        DrawMesh(*m, vp, renderer.stats_);
  }
  // A changed view: its signature, and how thinly its first frame draws the points.
  void PlanRedraw(GlRenderer& self, Target& target, uint64_t signature, int64_t thinnable,
                  size_t cameras) {
    target.signature = signature;
    target.valid = true;
    const double costMs = static_cast<double>(thinnable) / 1e6 * self.costMsPerMillion_;
    int stride = 1;
    if (!self.cpuPoints_ && self.budgetMs_ > 0.0 && costMs > self.budgetMs_ && cameras == 1)
      stride = std::clamp(static_cast<int>(std::ceil(costMs / self.budgetMs_)), 1, kMaxStride);
    target.stride = stride;
    target.cursor = 0;
    target.total = stride > 1 ? thinnable : 0;
    ++self.stats_.targetsRedrawn;
  }

  // A resting, still thinned view: the end of the slots this frame fills in.
  int64_t PlanRefine(GlRenderer& self, const Target& target) {
    // A resting view has no camera work and no new subset to start, so it may spend a little more
    // of the frame on filling in.
    const double refineMs = self.budgetMs_ * kRefineBudgetFactor;
    // With a 20 ms budget and 160 ms per million this is 28 / 160 * 1e6 = 175,000 slots. The lower
    // bound on the cost avoids dividing by zero.
    const auto chunk =
        static_cast<int64_t>(refineMs / std::max(1e-6, self.fillCostMsPerMillion_) * 1e6);
    ++self.stats_.refinePasses;
    // At least 256 slots are taken, so the cursor moves on and the view completes however high the
    // measured cost or small the budget.
    return std::min(target.total, target.cursor + std::max<int64_t>(chunk, 256));
  }

  // The cameras of one target; returns the points drawn.
  int64_t DrawCameras(GlRenderer& self, Target& target, const std::vector<Camera*>& cams,
                      bool firstPass, int64_t rangeEnd) {
    if (cams.empty()) {
      glClearColor(0, 0, 0, 1);
      glClearDepth(1.0);
      glDepthMask(GL_TRUE);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    int64_t points = 0;
    for (Camera* cam : cams) {
      const Matrix4x4 vp = cam->projectionMatrix() * cam->worldToCameraMatrix();
      pointScale = PointScaleOf(*cam, target.h);
      viewW = target.w;
      viewH = target.h;
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LESS);
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
      if (firstPass) DrawBackdrop(self, *cam, vp);
      glUseProgram(programs.point.id);
      int64_t meshStart = 0;
      if (self.cpuPoints_ && firstPass) points += SplatPoints(target, *cam, vp);
      for (PointMeshRenderer* p : drawables.points) {
        if (self.cpuPoints_) break;
        if (!p->mesh() || !CameraSees(*cam, p->node())) continue;
        PointGpu* g = nullptr;
        self.stats_.bytesUploaded += cache.Upload(p->mesh(), g);
        if (firstPass) {
          points += DrawPoints(*p, *g, vp, target.stride, 0);
        } else {
          const int64_t n = p->mesh()->vertexCount();
          const int64_t from = std::max(target.cursor, meshStart);
          const int64_t to = std::min(rangeEnd, meshStart + n);
          if (to > from)
            points += DrawRange(*p, *g, vp, static_cast<int32_t>(from - meshStart),
                                static_cast<int32_t>(to - from));
          meshStart += n;
        }
      }
      // A thinned view is left unshaded: its later subsets would be shaded twice.
      if (firstPass && !self.cpuPoints_ && cam->eyeDomeLighting && target.stride == 1 &&
          !drawables.points.empty())
        ShadeByDepth(target, *cam);
      if (firstPass) {
        // Texts write depth where their glyphs cover, so points of later subsets stay behind them
        // as they would in one full draw.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Translucent meshes (glows, plates) blend over everything opaque and hide nothing.
        glDepthMask(GL_FALSE);
        for (MeshRenderer* m : drawables.meshes)
          if (m->mesh() && Translucent(*m) && CameraSees(*cam, m->node()))
            DrawMesh(*m, vp, self.stats_);
        glDepthMask(GL_TRUE);
        for (TextMesh* t : drawables.texts)
          if (CameraSees(*cam, t->node())) DrawText(*t, *cam, vp);
        glDisable(GL_BLEND);
      }
    }
    return points;
  }
};

GlRenderer::GlRenderer() = default;
GlRenderer::~GlRenderer() = default;

bool GlRenderer::Initialize() {
  // Makes the calling thread the frame thread that later calls are checked against, so Initialize
  // must run on the thread that renders.
  frameThread_.Bind();
  impl_ = std::make_unique<Impl>();
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  if (major < 3 || (major == 3 && minor < 3)) {
    HostLog::Error("GlRenderer: OpenGL 3.3 is needed, the context has " + std::to_string(major) +
                   "." + std::to_string(minor));
    return false;
  }
  Impl& d = *impl_;
  if (!d.programs.Build()) return false;
  const auto* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // glGetString can return null, which must not reach the std::string constructor.
  const std::string glName = rendererName != nullptr ? rendererName : "";
  cpuPoints_ =
      glName.find("llvmpipe") != std::string::npos || glName.find("softpipe") != std::string::npos;
  // An unset or empty variable keeps the choice made from the renderer's name; any value other
  // than exactly "0" turns CPU points on.
  if (const char* env = std::getenv("HAVRELO_CPU_POINTS"); env != nullptr && *env != '\0')
    cpuPoints_ = std::string(env) != "0";
  HostLog::Info("GlRenderer: " + glName + (cpuPoints_ ? ", points drawn on the CPU" : ""));
  glGenVertexArrays(1, &d.emptyVao);
  glGenVertexArrays(1, &d.textVao);
  glGenBuffers(1, &d.textVbo);
  glBindVertexArray(d.textVao);
  glBindBuffer(GL_ARRAY_BUFFER, d.textVbo);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  // Text vertices are 20 bytes: position at 0, texture coordinates at 12. The vertex array records
  // this, so DrawText only has to bind it.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
  // A font that fails to load does not fail Initialize; DrawText checks for the texture and skips
  // the texts.
  d.font.Load(FontFile::Get());
  glBindVertexArray(0);
  return true;
}

int64_t GlRenderer::UploadPoints(const std::shared_ptr<PointMesh>& mesh) {
  if (!frameThread_.Check("GlRenderer.UploadPoints")) return 0;
  if (!impl_ || !mesh) return 0;
  impl_->cache.BeginFrame();  // a fresh upload round, as at the start of a frame
  PointGpu* g = nullptr;
  const int64_t bytes = impl_->cache.Upload(mesh, g);
  glBindVertexArray(0);
  return bytes;
}

// Call it after Initialize, which sets the flag anew. A real change drops the cached views, since
// a view thinned for GL would otherwise go on being refined after the switch.
void GlRenderer::SetCpuPoints(bool on) {
  if (on == cpuPoints_) return;
  cpuPoints_ = on;
  InvalidateCaches();
}

void GlRenderer::InvalidateCaches() {
  if (!impl_) return;
  impl_->cache.InvalidateAll();
}

uintptr_t GlRenderer::TextureFor(Texture2D& tex) {
  if (!frameThread_.Check("GlRenderer.TextureFor")) return 0;
  if (tex.width() == 0) return 0;
  // Unchanged pixels cost no GL call: the cached name is returned while the uploaded version
  // equals the current one.
  if (tex.nativeHandle() != 0 && tex.uploadedVersion() == tex.version()) return tex.nativeHandle();
  GLuint name = static_cast<GLuint>(tex.nativeHandle());
  const bool fresh = name == 0;
  if (fresh) glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // Rows are tightly packed. A 5-pixel RGB row has 15 bytes, and GL's default alignment of 4 would
  // read it as 16 and skew the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum fmt = tex.channels() == 3 ? GL_RGB : GL_RGBA;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex.width(), tex.height(), 0, fmt, GL_UNSIGNED_BYTE,
               tex.pixels().data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The deleter is handed over once, along with a new name. A later upload reuses that name and
  // passes null.
  if (fresh) {
    tex.SetNative(name, tex.version(), [name] {
      GLuint n = name;
      glDeleteTextures(1, &n);
    });
  } else {
    tex.SetNative(name, tex.version(), nullptr);
  }
  return name;
}

void GlRenderer::Render(Scene& scene, int width, int height, unsigned framebuffer,
                        bool present) {
  stats_ = RenderStats{};
  if (!frameThread_.Check("GlRenderer.Render")) return;
  if (!impl_ || impl_->programs.point.id == 0) return;
  Impl& d = *impl_;
  d.cache.BeginFrame();
  d.drawables.Collect(scene);
  d.GroupCameras();

  glEnable(GL_PROGRAM_POINT_SIZE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);

  for (size_t gi = 0; gi < d.groupCount; ++gi) {
    RenderTexture* const rt = d.groups[gi].first;
    const std::vector<Camera*>& cams = d.groups[gi].second;
    Target& target = rt == nullptr ? d.cache.Screen(width, height) : d.cache.TargetOf(rt);
    int64_t thinnable = 0;
    const uint64_t sig = d.drawables.Signature(cams, target.w, target.h, thinnable);
    const bool changed = !target.valid || target.signature != sig;
    const bool refining = !changed && target.cursor < target.total;
    if (!changed && !refining) {
      if (rt == nullptr) {
        stats_.screenComplete = true;
        stats_.screenStride = target.stride;
      }
      continue;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, target.w, target.h);
    const bool firstPass = changed;
    const int64_t rangeEnd = firstPass ? 0 : d.PlanRefine(*this, target);
    if (firstPass) d.PlanRedraw(*this, target, sig, thinnable, cams.size());
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t points = d.DrawCameras(*this, target, cams, firstPass, rangeEnd);
    stats_.pointsDrawn += points;
    if (points > 20000 && !cpuPoints_) {
      // Software GL runs behind the calls; finishing here makes the measured cost honest.
      glFinish();
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      const double measured = ms / (static_cast<double>(points) / 1e6);
      double& cost = firstPass ? costMsPerMillion_ : fillCostMsPerMillion_;
      cost = cost * 0.7 + measured * 0.3;
    }
    if (rt != nullptr) rt->MarkDrawn();
    if (!firstPass) target.cursor = rangeEnd;
    if (rt == nullptr) {
      ++screenVersion_;
      stats_.screenComplete = target.cursor >= target.total;
      stats_.screenStride = target.stride;
    }
  }

  d.cache.DropExpired();
  stats_.gpuCopies = d.cache.CopyCount();
  if (present)
    Present(framebuffer, width, height);
  else
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, width, height);
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_DEPTH_TEST);
}

void GlRenderer::Present(unsigned framebuffer, int width, int height) {
  if (!impl_) return;
  const Target& screen = impl_->cache.screen();
  glDisable(GL_SCISSOR_TEST);  // the interface's clipping would cut the copy
  glBindFramebuffer(GL_READ_FRAMEBUFFER, screen.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glBlitFramebuffer(0, 0, screen.w, screen.h, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

bool GlRenderer::ReadPixels(unsigned framebuffer, int width, int height,
                            std::vector<uint8_t>& rgba) {
  if (width <= 0 || height <= 0) return false;
  rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<uint8_t> flipped(rgba.size());
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
  const size_t row = static_cast<size_t>(width) * 4;
  // GL returns the bottom row first, so rows are copied in reverse: with a height of 3, output row
  // 0 comes from GL row 2.
  for (int y = 0; y < height; ++y)
    std::copy_n(flipped.data() + static_cast<size_t>(height - 1 - y) * row, row,
                rgba.data() + static_cast<size_t>(y) * row);
  return glGetError() == GL_NO_ERROR;
}

bool GlRenderer::ReadPixels(const RenderTexture& target, std::vector<uint8_t>& rgba) {
  if (target.nativeHandle() == 0) return false;
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         static_cast<GLuint>(target.nativeHandle()), 0);
  const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                  ReadPixels(fbo, target.width(), target.height(), rgba);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  return ok;
}

}  // namespace engine

#include "engine/render/GlRenderer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>

#include <GL/glcorearb.h>
#include <stb_truetype.h>

#include "engine/core/HostLog.h"
#include "engine/render/Camera.h"
#include "engine/render/CpuPointSplatter.h"
#include "engine/render/FontFile.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/TextMesh.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

constexpr int kMaxStride = 128;
constexpr double kRefineBudgetFactor = 1.4;  // GL guarantees attribute strides up to 2048 bytes
constexpr float kFontPixels = 48.0f;
constexpr int kAtlasSize = 1024;
constexpr int kFirstGlyph = 32;
constexpr int kGlyphCount = 224;  // Latin-1 without the control block

uint64_t Mix(uint64_t h, uint64_t v) {
  return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}
uint64_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
uint64_t MixColor(uint64_t h, const Color& c) {
  return Mix(Mix(Mix(Mix(h, Bits(c.r)), Bits(c.g)), Bits(c.b)), Bits(c.a));
}

const char* kPointVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
uniform mat4 uMvp;
uniform float uPointSize;
uniform vec4 uTint;
out vec4 vColor;
void main() {
  // A cleared slot (all zero, alpha 0) is sent outside the clip volume: nothing is drawn.
  if (aColor.a == 0.0) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    gl_PointSize = 1.0;
    vColor = vec4(0.0);
    return;
  }
  gl_Position = uMvp * vec4(aPos, 1.0);
  gl_PointSize = uPointSize;
  vColor = aColor * uTint;
})";
const char* kPointFs = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor.rgb, 1.0); })";

const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uMvp;
uniform mat4 uModel;
out vec3 vNormal;
void main() {
  gl_Position = uMvp * vec4(aPos, 1.0);
  vNormal = mat3(uModel) * aNormal;
})";
const char* kMeshFs = R"(#version 330 core
in vec3 vNormal;
uniform vec4 uColor;
out vec4 fragColor;
void main() {
  vec3 n = normalize(vNormal);
  // Two-sided light from above and in front, so shapes read without a light setup.
  float d = abs(dot(n, normalize(vec3(0.3, 0.8, -0.5))));
  fragColor = vec4(uColor.rgb * (0.45 + 0.55 * d), uColor.a);
})";

const char* kTextVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
uniform mat4 uMvp;
out vec2 vUv;
void main() { gl_Position = uMvp * vec4(aPos, 1.0); vUv = aUv; })";
const char* kTextFs = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uAtlas;
uniform vec4 uColor;
out vec4 fragColor;
void main() {
  float a = texture(uAtlas, vUv).r * uColor.a;
  if (a < 0.25) discard;
  fragColor = vec4(uColor.rgb, a);
})";

const char* kQuadVs = R"(#version 330 core
const vec2 corners[4] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));
out vec2 vUv;
void main() {
  vec2 p = corners[gl_VertexID];
  gl_Position = vec4(p, 0.0, 1.0);
  // Images hold their top row first.
  vUv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
})";
const char* kQuadFs = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uImage;
out vec4 fragColor;
void main() { fragColor = vec4(texture(uImage, vUv).rgb, 1.0); })";

// Points splatted on the CPU: window depth as float bits and RGBA bytes per pixel, rows bottom
// first like the target. Texels with depth 1 hold no point and leave the target as it is.
const char* kSplatFs = R"(#version 330 core
uniform usampler2D uSplat;
out vec4 fragColor;
void main() {
  uvec2 t = texelFetch(uSplat, ivec2(gl_FragCoord.xy), 0).xy;
  float d = uintBitsToFloat(t.x);
  if (d >= 1.0) discard;
  gl_FragDepth = d;
  fragColor = vec4(float(t.y & 255u), float((t.y >> 8) & 255u), float((t.y >> 16) & 255u), 255.0)
              / 255.0;
})";

GLuint Compile(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    HostLog::Error(std::string("GlRenderer: shader does not compile: ") + log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Link(const char* vs, const char* fs) {
  GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
  if (v == 0 || f == 0) return 0;
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    HostLog::Error("GlRenderer: shader program does not link");
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

void SetMatrix(GLuint prog, const char* name, const Matrix4x4& m) {
  // Our matrices are column-major underneath, as GL wants them.
  glUniformMatrix4fv(glGetUniformLocation(prog, name), 1, GL_FALSE, &m.g[0][0]);
}

void SetColor(GLuint prog, const char* name, const Color& c) {
  glUniform4f(glGetUniformLocation(prog, name), c.r, c.g, c.b, c.a);
}

// UTF-8 to code points; malformed bytes become '?'.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
      out.push_back(U'?');
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? c : c & (0x7f >> len);
    for (int k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3f);
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

struct Drawables {
  std::vector<Camera*> cameras;
  std::vector<PointMeshRenderer*> points;
  std::vector<MeshRenderer*> meshes;
  std::vector<TextMesh*> texts;
};

void Collect(SceneNode& n, Drawables& d) {
  if (!n.activeSelf() || n.pendingDestroy()) return;
  for (const auto& c : n.components()) {
    if (!c->enabled()) continue;
    Component* raw = c.get();
    if (auto* cam = dynamic_cast<Camera*>(raw))
      d.cameras.push_back(cam);
    else if (auto* p = dynamic_cast<PointMeshRenderer*>(raw))
      d.points.push_back(p);
    else if (auto* m = dynamic_cast<MeshRenderer*>(raw))
      d.meshes.push_back(m);
    else if (auto* t = dynamic_cast<TextMesh*>(raw))
      d.texts.push_back(t);
  }
  for (const auto& ch : n.children()) Collect(*ch, d);
}

// A mesh whose material colour is not fully opaque is drawn blended, after the opaque scene.
bool Translucent(const MeshRenderer& m) {
  return m.material() != nullptr && m.material()->color.a < 1.0f;
}

bool Sees(const Camera& cam, const SceneNode& n) {
  const int layer = n.layer();
  return layer < 0 || layer > 31 || (cam.cullingMask & (1 << layer)) != 0;
}

}  // namespace

struct GlRenderer::Impl {
  GLuint pointProg = 0, meshProg = 0, textProg = 0, quadProg = 0, splatProg = 0;
  std::unique_ptr<CpuPointSplatter> splatter;
  std::vector<SplatBatch> splatBatches;
  GLuint emptyVao = 0, textVao = 0, textVbo = 0, atlas = 0;
  std::vector<stbtt_bakedchar> glyphs;
  float ascent = kFontPixels * 0.76f;
  std::vector<float> textScratch;
  std::vector<PointMesh::Range> ranges;
  int64_t frame = 0;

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
  std::unordered_map<const PointMesh*, PointGpu> pointGpu;

  struct MeshGpu {
    std::weak_ptr<Mesh> owner;
    GLuint vao = 0, vbo = 0, ebo = 0;
    uint64_t version = 0;
    GLsizei count = 0;
  };
  std::unordered_map<const Mesh*, MeshGpu> meshGpu;

  struct Target {
    GLuint fbo = 0, color = 0, depth = 0;
    GLuint splat = 0;  // CPU-drawn points of one camera, the target's size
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
  Target screen;
  std::map<RenderTexture*, Target> textures;

  ~Impl() {
    std::vector<RenderTexture*> rts;
    for (auto& [rt, t] : textures) rts.push_back(rt);
    for (RenderTexture* rt : rts) rt->Release();
    FreeTarget(screen);
    for (auto& [m, g] : pointGpu) FreePoints(g);
    for (auto& [m, g] : meshGpu) FreeMesh(g);
    GLuint progs[] = {pointProg, meshProg, textProg, quadProg, splatProg};
    for (GLuint p : progs)
      if (p != 0) glDeleteProgram(p);
    if (emptyVao) glDeleteVertexArrays(1, &emptyVao);
    if (textVao) glDeleteVertexArrays(1, &textVao);
    if (textVbo) glDeleteBuffers(1, &textVbo);
    if (atlas) glDeleteTextures(1, &atlas);
  }

  static void FreeTarget(Target& t) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.color) glDeleteTextures(1, &t.color);
    if (t.depth) glDeleteRenderbuffers(1, &t.depth);
    if (t.splat) glDeleteTextures(1, &t.splat);
    t = Target{};
  }
  static void FreePoints(PointGpu& g) {
    if (g.vao) glDeleteVertexArrays(1, &g.vao);
    if (g.vbo) glDeleteBuffers(1, &g.vbo);
    if (g.ebo) glDeleteBuffers(1, &g.ebo);
    g.vao = g.vbo = g.ebo = 0;
  }
  static void FreeMesh(MeshGpu& g) {
    if (g.vao) glDeleteVertexArrays(1, &g.vao);
    if (g.vbo) glDeleteBuffers(1, &g.vbo);
    if (g.ebo) glDeleteBuffers(1, &g.ebo);
    g.vao = g.vbo = g.ebo = 0;
  }

  static void EnsureTarget(Target& t, int w, int h) {
    if (t.fbo != 0 && t.w == w && t.h == h) return;
    FreeTarget(t);
    t.w = w;
    t.h = h;
    glGenTextures(1, &t.color);
    glBindTexture(GL_TEXTURE_2D, t.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &t.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      HostLog::Error("GlRenderer: off-screen target is incomplete");
    t.valid = false;
  }

  Target& TargetOf(RenderTexture* rt) {
    auto [it, fresh] = textures.try_emplace(rt);
    Target& t = it->second;
    if (t.fbo == 0 || t.w != rt->width() || t.h != rt->height()) {
      EnsureTarget(t, rt->width(), rt->height());
      rt->SetNative(t.color, [this, rt] {
        auto found = textures.find(rt);
        if (found == textures.end()) return;
        FreeTarget(found->second);
        textures.erase(found);
      });
    }
    (void)fresh;
    return t;
  }

  // Uploads what changed since the last upload; returns the bytes sent.
  int64_t Upload(const std::shared_ptr<PointMesh>& mesh, PointGpu*& out) {
    auto& g = pointGpu[mesh.get()];
    out = &g;
    if (g.owner.expired() || g.owner.lock() != mesh) {
      FreePoints(g);
      g = PointGpu{};
      g.owner = mesh;
    }
    if (g.uploadedFrame == frame) return 0;
    g.uploadedFrame = frame;
    int64_t bytes = 0;
    if (g.vao == 0) {
      glGenVertexArrays(1, &g.vao);
      glGenBuffers(1, &g.vbo);
    }
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    if (g.sourceVersion != mesh->sourceVersion() || g.capacity != mesh->capacity()) {
      g.sourceVersion = mesh->sourceVersion();
      g.capacity = mesh->capacity();
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.capacity) * 16, nullptr,
                   GL_DYNAMIC_DRAW);
      const PointMesh::Range all = mesh->TakeChanged();
      const int32_t n = mesh->vertices() != nullptr ? mesh->vertexCount() : 0;
      (void)all;
      if (n > 0) {
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n) * 16, mesh->vertices());
        bytes += static_cast<int64_t>(n) * 16;
      }
    } else if (mesh->vertices() != nullptr) {
      mesh->TakeChangedRanges(ranges);
      for (const auto& rg : ranges) {
        const GLsizeiptr len = static_cast<GLsizeiptr>(rg.end - rg.first) * 16;
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(rg.first) * 16, len,
                        mesh->vertices() + rg.first);
        bytes += len;
      }
    }
    if (mesh->indices() != g.indexSource || mesh->indexCount() != g.indexCount) {
      g.indexSource = mesh->indices();
      g.indexCount = mesh->indexCount();
      g.identityIndices = true;
      for (int32_t i = 0; i < g.indexCount && g.indexSource != nullptr; ++i)
        if (g.indexSource[i] != static_cast<uint32_t>(i)) {
          g.identityIndices = false;
          break;
        }
      if (!g.identityIndices) {
        if (g.ebo == 0) glGenBuffers(1, &g.ebo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.indexCount) * 4,
                     g.indexSource, GL_DYNAMIC_DRAW);
      }
    }
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    return bytes;
  }

  // Points a subset can draw: every stride-th slot from `phase`.
  static int32_t DrawnSlots(const PointMesh& m, const PointGpu& g) {
    int32_t n = m.vertexCount();
    if (m.indices() != nullptr) n = std::min(n, m.indexCount());
    (void)g;
    return n;
  }

  void SetPointUniforms(PointMeshRenderer& r, const Matrix4x4& vp) {
    const Material* mat = r.material();
    SetMatrix(pointProg, "uMvp", vp * r.node().localToWorldMatrix());
    glUniform1f(glGetUniformLocation(pointProg, "uPointSize"),
                mat != nullptr ? mat->pointSize : 2.0f);
    SetColor(pointProg, "uTint", mat != nullptr ? mat->color : Color{1, 1, 1, 1});
  }

  // Slots [first, first + count) of a mesh in slot order; meshes with their own index order are
  // left out (their first subset already drew all of them).
  int64_t DrawRange(PointMeshRenderer& r, PointGpu& g, const Matrix4x4& vp, int32_t first,
                    int32_t count) {
    if (count <= 0 || !g.identityIndices) return 0;
    SetPointUniforms(r, vp);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<void*>(12));
    glDrawArrays(GL_POINTS, first, count);
    return count;
  }

  int64_t DrawPoints(PointMeshRenderer& r, PointGpu& g, const Matrix4x4& vp, int stride,
                     int phase) {
    const PointMesh& m = *r.mesh();
    const int32_t n = DrawnSlots(m, g);
    if (n <= 0) return 0;
    const Material* mat = r.material();
    const Matrix4x4 mvp = vp * r.node().localToWorldMatrix();
    SetMatrix(pointProg, "uMvp", mvp);
    glUniform1f(glGetUniformLocation(pointProg, "uPointSize"),
                mat != nullptr ? mat->pointSize : 2.0f);
    SetColor(pointProg, "uTint", mat != nullptr ? mat->color : Color{1, 1, 1, 1});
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
    const int32_t count = (n - phase + stride - 1) / stride;
    glDrawArrays(GL_POINTS, 0, count);
    return count;
  }

  // The camera's points drawn on the CPU, then composed into the bound target with their depths.
  int64_t SplatPoints(Target& t, const Camera& cam, const Drawables& all, const Matrix4x4& vp) {
    splatBatches.clear();
    for (PointMeshRenderer* p : all.points) {
      if (!p->mesh() || !Sees(cam, p->node())) continue;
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
      b.pointSize = mat != nullptr ? mat->pointSize : 2.0f;
      b.tint = mat != nullptr ? mat->color : Color{1, 1, 1, 1};
    }
    if (splatBatches.empty()) return 0;
    if (!splatter) splatter = std::make_unique<CpuPointSplatter>();
    const int64_t points = splatter->Draw(splatBatches, t.w, t.h);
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
    glUseProgram(splatProg);
    glUniform1i(glGetUniformLocation(splatProg, "uSplat"), 0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return points;
  }

  void DrawMesh(MeshRenderer& r, const Matrix4x4& vp) {
    const auto& mesh = r.mesh();
    if (!mesh || mesh->triangles.empty()) return;
    auto& g = meshGpu[mesh.get()];
    if (g.owner.expired() || g.owner.lock() != mesh) {
      FreeMesh(g);
      g = MeshGpu{};
      g.owner = mesh;
    }
    if (g.vao == 0 || g.version != mesh->version()) {
      if (g.vao == 0) {
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ebo);
      }
      glBindVertexArray(g.vao);
      std::vector<float> data;
      data.reserve(mesh->vertices.size() * 6);
      for (size_t i = 0; i < mesh->vertices.size(); ++i) {
        const Vector3 p = mesh->vertices[i];
        const Vector3 n = i < mesh->normals.size() ? mesh->normals[i] : vec::Up;
        data.insert(data.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
      }
      glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * 4), data.data(),
                   GL_STATIC_DRAW);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->triangles.size() * 4),
                   mesh->triangles.data(), GL_STATIC_DRAW);
      glEnableVertexAttribArray(0);
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
      g.version = mesh->version();
      g.count = static_cast<GLsizei>(mesh->triangles.size());
    }
    const Matrix4x4 model = r.node().localToWorldMatrix();
    glUseProgram(meshProg);
    SetMatrix(meshProg, "uMvp", vp * model);
    SetMatrix(meshProg, "uModel", model);
    SetColor(meshProg, "uColor",
             r.material() != nullptr ? r.material()->color : Color{0.8f, 0.8f, 0.8f, 1});
    glBindVertexArray(g.vao);
    glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
  }

  void DrawText(TextMesh& t, const Camera& cam, const Matrix4x4& vp) {
    if (atlas == 0 || t.text().empty()) return;
    const std::u32string text = Decode(t.text());
    const float scale = t.characterSize / kFontPixels;
    // Line widths for the anchor.
    std::vector<float> widths(1, 0.0f);
    for (char32_t c : text) {
      if (c == U'\n') {
        widths.push_back(0.0f);
        continue;
      }
      const int gi = (c >= kFirstGlyph && c < kFirstGlyph + kGlyphCount)
                         ? static_cast<int>(c) - kFirstGlyph
                         : '?' - kFirstGlyph;
      widths.back() += glyphs[static_cast<size_t>(gi)].xadvance;
    }
    const float lineH = kFontPixels;
    const float blockH = lineH * static_cast<float>(widths.size());
    float top = 0.0f;
    switch (t.anchor) {
      case TextAnchor::UpperLeft:
      case TextAnchor::UpperCenter:
        top = 0.0f;
        break;
      case TextAnchor::MiddleLeft:
      case TextAnchor::MiddleCenter:
        top = blockH * 0.5f;
        break;
      case TextAnchor::LowerCenter:
        top = blockH;
        break;
    }
    const bool centred = t.anchor != TextAnchor::UpperLeft && t.anchor != TextAnchor::MiddleLeft;
    textScratch.clear();
    size_t line = 0;
    float x = centred ? -widths[0] * 0.5f : 0.0f;
    float y = 0.0f;  // baked quads are in pixels with y down from the baseline
    const float baseline0 = top - ascent;
    for (char32_t c : text) {
      if (c == U'\n') {
        ++line;
        x = centred ? -widths[line] * 0.5f : 0.0f;
        y += lineH;
        continue;
      }
      const int gi = (c >= kFirstGlyph && c < kFirstGlyph + kGlyphCount)
                         ? static_cast<int>(c) - kFirstGlyph
                         : '?' - kFirstGlyph;
      stbtt_aligned_quad q;
      stbtt_GetBakedQuad(glyphs.data(), kAtlasSize, kAtlasSize, gi, &x, &y, &q, 1);
      const float x0 = q.x0 * scale, x1 = q.x1 * scale;
      const float y0 = (baseline0 - q.y0) * scale, y1 = (baseline0 - q.y1) * scale;
      const float quad[6][5] = {{x0, y0, 0, q.s0, q.t0}, {x1, y0, 0, q.s1, q.t0},
                                {x1, y1, 0, q.s1, q.t1}, {x0, y0, 0, q.s0, q.t0},
                                {x1, y1, 0, q.s1, q.t1}, {x0, y1, 0, q.s0, q.t1}};
      for (const auto& v : quad) textScratch.insert(textScratch.end(), std::begin(v), std::end(v));
    }
    if (textScratch.empty()) return;
    Matrix4x4 model = t.node().localToWorldMatrix();
    if (t.faceCamera)
      model = Matrix4x4::TRS(t.node().position(), cam.node().rotation(), t.node().lossyScale());
    glUseProgram(textProg);
    SetMatrix(textProg, "uMvp", vp * model);
    SetColor(textProg, "uColor", t.color);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas);
    glUniform1i(glGetUniformLocation(textProg, "uAtlas"), 0);
    glBindVertexArray(textVao);
    glBindBuffer(GL_ARRAY_BUFFER, textVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(textScratch.size() * 4),
                 textScratch.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(textScratch.size() / 5));
  }

  bool LoadFont() {
    const std::string path = FontFile::Get().string();
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
    if (data.empty()) {
      HostLog::Error("GlRenderer: no font at " + path + "; 3D texts are not drawn");
      return false;
    }
    glyphs.resize(kGlyphCount);
    std::vector<unsigned char> bitmap(static_cast<size_t>(kAtlasSize) * kAtlasSize);
    if (stbtt_BakeFontBitmap(data.data(), 0, kFontPixels, bitmap.data(), kAtlasSize, kAtlasSize,
                             kFirstGlyph, kGlyphCount, glyphs.data()) == 0) {
      HostLog::Error("GlRenderer: font " + path + " could not be baked");
      return false;
    }
    stbtt_fontinfo info;
    if (stbtt_InitFont(&info, data.data(), 0) != 0) {
      int asc = 0, desc = 0, gap = 0;
      stbtt_GetFontVMetrics(&info, &asc, &desc, &gap);
      const float s = stbtt_ScaleForPixelHeight(&info, kFontPixels);
      ascent = static_cast<float>(asc) * s;
    }
    glGenTextures(1, &atlas);
    glBindTexture(GL_TEXTURE_2D, atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasSize, kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                 bitmap.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return true;
  }
};

GlRenderer::GlRenderer() = default;
GlRenderer::~GlRenderer() = default;

bool GlRenderer::Initialize() {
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
  d.pointProg = Link(kPointVs, kPointFs);
  d.meshProg = Link(kMeshVs, kMeshFs);
  d.textProg = Link(kTextVs, kTextFs);
  d.quadProg = Link(kQuadVs, kQuadFs);
  d.splatProg = Link(kQuadVs, kSplatFs);
  if (!d.pointProg || !d.meshProg || !d.textProg || !d.quadProg || !d.splatProg) return false;
  const auto* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const std::string glName = rendererName != nullptr ? rendererName : "";
  cpuPoints_ =
      glName.find("llvmpipe") != std::string::npos || glName.find("softpipe") != std::string::npos;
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
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
  d.LoadFont();
  glBindVertexArray(0);
  return true;
}

int64_t GlRenderer::UploadPoints(const std::shared_ptr<PointMesh>& mesh) {
  if (!impl_ || !mesh) return 0;
  ++impl_->frame;  // a fresh upload round, as at the start of a frame
  Impl::PointGpu* g = nullptr;
  const int64_t bytes = impl_->Upload(mesh, g);
  glBindVertexArray(0);
  return bytes;
}

void GlRenderer::SetCpuPoints(bool on) {
  if (on == cpuPoints_) return;
  cpuPoints_ = on;
  InvalidateCaches();
}

void GlRenderer::InvalidateCaches() {
  if (!impl_) return;
  impl_->screen.valid = false;
  for (auto& [rt, t] : impl_->textures) t.valid = false;
}

uintptr_t GlRenderer::TextureFor(Texture2D& tex) {
  if (tex.width() == 0) return 0;
  if (tex.nativeHandle() != 0 && tex.uploadedVersion() == tex.version()) return tex.nativeHandle();
  GLuint name = static_cast<GLuint>(tex.nativeHandle());
  const bool fresh = name == 0;
  if (fresh) glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum fmt = tex.channels() == 3 ? GL_RGB : GL_RGBA;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex.width(), tex.height(), 0, fmt, GL_UNSIGNED_BYTE,
               tex.pixels().data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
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

void GlRenderer::Render(Scene& scene, int width, int height, unsigned framebuffer) {
  stats_ = RenderStats{};
  if (!impl_ || impl_->pointProg == 0) return;
  Impl& d = *impl_;
  ++d.frame;
  Drawables all;
  for (const auto& root : scene.roots()) Collect(*root, all);
  std::stable_sort(all.cameras.begin(), all.cameras.end(),
                   [](const Camera* a, const Camera* b) { return a->depth < b->depth; });

  // Group cameras by target, in depth order.
  std::vector<std::pair<RenderTexture*, std::vector<Camera*>>> groups;
  for (Camera* c : all.cameras) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [c](const auto& g) { return g.first == c->targetTexture(); });
    if (it == groups.end()) {
      groups.push_back({c->targetTexture(), {}});
      it = groups.end() - 1;
    }
    it->second.push_back(c);
  }
  const bool screenHasCamera =
      std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.first == nullptr; });
  if (!screenHasCamera) groups.push_back({nullptr, {}});
  // Off-screen targets first, so a screen camera's view can never be older than them.
  std::stable_partition(groups.begin(), groups.end(),
                        [](const auto& g) { return g.first != nullptr; });

  glEnable(GL_PROGRAM_POINT_SIZE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);

  for (auto& [rt, cams] : groups) {
    Impl::Target* tp = nullptr;
    if (rt == nullptr) {
      Impl::EnsureTarget(d.screen, width, height);
      tp = &d.screen;
    } else {
      tp = &d.TargetOf(rt);
    }
    Impl::Target& target = *tp;

    // What the cameras see, and its signature.
    uint64_t sig = Mix(0, static_cast<uint64_t>(target.w) << 32 | static_cast<uint32_t>(target.h));
    int64_t thinnable = 0;
    for (Camera* cam : cams) {
      sig = Mix(sig, cam->node().transformVersion());
      sig = Mix(sig, cam->ParameterSignature());
      if (cam->backgroundEnabled()) sig = Mix(sig, cam->backgroundImage()->version());
      for (PointMeshRenderer* p : all.points) {
        if (!p->mesh() || !Sees(*cam, p->node())) continue;
        sig = Mix(Mix(Mix(sig, reinterpret_cast<uintptr_t>(p)), p->node().transformVersion()),
                  p->mesh()->version());
        if (p->material() != nullptr)
          sig = MixColor(Mix(sig, Bits(p->material()->pointSize)), p->material()->color);
        thinnable += p->mesh()->vertexCount();
      }
      for (MeshRenderer* m : all.meshes) {
        if (!m->mesh() || !Sees(*cam, m->node())) continue;
        sig = Mix(Mix(Mix(sig, reinterpret_cast<uintptr_t>(m)), m->node().transformVersion()),
                  m->mesh()->version());
        if (m->material() != nullptr) sig = MixColor(sig, m->material()->color);
      }
      for (TextMesh* t : all.texts) {
        if (!Sees(*cam, t->node())) continue;
        sig = Mix(Mix(Mix(sig, reinterpret_cast<uintptr_t>(t)), t->node().transformVersion()),
                  t->version());
        sig = MixColor(Mix(Mix(sig, Bits(t->characterSize)), t->faceCamera), t->color);
      }
    }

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
    int64_t rangeEnd = 0;  // refining: fill in global slots [target.cursor, rangeEnd)
    if (changed) {
      target.signature = sig;
      target.valid = true;
      const double costMs = static_cast<double>(thinnable) / 1e6 * costMsPerMillion_;
      int stride = 1;
      if (!cpuPoints_ && budgetMs_ > 0.0 && costMs > budgetMs_ && cams.size() == 1)
        stride = std::clamp(static_cast<int>(std::ceil(costMs / budgetMs_)), 1, kMaxStride);
      target.stride = stride;
      target.cursor = 0;
      target.total = stride > 1 ? thinnable : 0;
      ++stats_.targetsRedrawn;
    } else {
      // A resting view has no camera work and no new subset to start, so it may spend a little
      // more of the frame on filling in.
      const double refineMs = budgetMs_ * kRefineBudgetFactor;
      const auto chunk =
          static_cast<int64_t>(refineMs / std::max(1e-6, fillCostMsPerMillion_) * 1e6);
      rangeEnd = std::min(target.total, target.cursor + std::max<int64_t>(chunk, 256));
      ++stats_.refinePasses;
    }

    if (cams.empty()) {
      glClearColor(0, 0, 0, 1);
      glClearDepth(1.0);
      glDepthMask(GL_TRUE);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    const auto t0 = std::chrono::steady_clock::now();
    int64_t points = 0;
    for (Camera* cam : cams) {
      const Matrix4x4 vp = cam->projectionMatrix() * cam->worldToCameraMatrix();
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LESS);
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
      if (firstPass) {
        if (cam->clearFlags == CameraClearFlags::SolidColor) {
          const Color& bg = cam->backgroundColor;
          glClearColor(bg.r, bg.g, bg.b, bg.a);
          glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        } else if (cam->clearFlags == CameraClearFlags::DepthOnly) {
          glClear(GL_DEPTH_BUFFER_BIT);
        }
        if (cam->backgroundEnabled()) {
          const uintptr_t tex = TextureFor(*cam->backgroundImage());
          if (tex != 0) {
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glUseProgram(d.quadProg);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
            glUniform1i(glGetUniformLocation(d.quadProg, "uImage"), 0);
            glBindVertexArray(d.emptyVao);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
          }
        }
        for (MeshRenderer* m : all.meshes)
          if (m->mesh() && !Translucent(*m) && Sees(*cam, m->node())) d.DrawMesh(*m, vp);
      }
      glUseProgram(d.pointProg);
      int64_t meshStart = 0;
      if (cpuPoints_ && firstPass) points += d.SplatPoints(target, *cam, all, vp);
      for (PointMeshRenderer* p : all.points) {
        if (cpuPoints_) break;
        if (!p->mesh() || !Sees(*cam, p->node())) continue;
        Impl::PointGpu* g = nullptr;
        stats_.bytesUploaded += d.Upload(p->mesh(), g);
        if (firstPass) {
          points += d.DrawPoints(*p, *g, vp, target.stride, 0);
        } else {
          const int64_t n = p->mesh()->vertexCount();
          const int64_t from = std::max(target.cursor, meshStart);
          const int64_t to = std::min(rangeEnd, meshStart + n);
          if (to > from)
            points += d.DrawRange(*p, *g, vp, static_cast<int32_t>(from - meshStart),
                                  static_cast<int32_t>(to - from));
          meshStart += n;
        }
      }
      if (firstPass) {
        // Texts write depth where their glyphs cover, so points of later subsets stay behind
        // them as they would in one full draw.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Translucent meshes (glows, plates) blend over everything opaque and hide nothing.
        glDepthMask(GL_FALSE);
        for (MeshRenderer* m : all.meshes)
          if (m->mesh() && Translucent(*m) && Sees(*cam, m->node())) d.DrawMesh(*m, vp);
        glDepthMask(GL_TRUE);
        for (TextMesh* t : all.texts)
          if (Sees(*cam, t->node())) d.DrawText(*t, *cam, vp);
        glDisable(GL_BLEND);
      }
    }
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
      stats_.screenComplete = target.cursor >= target.total;
      stats_.screenStride = target.stride;
    }
  }

  // Drop GPU copies of meshes that are gone.
  for (auto it = d.pointGpu.begin(); it != d.pointGpu.end();) {
    if (it->second.owner.expired()) {
      Impl::FreePoints(it->second);
      it = d.pointGpu.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = d.meshGpu.begin(); it != d.meshGpu.end();) {
    if (it->second.owner.expired()) {
      Impl::FreeMesh(it->second);
      it = d.meshGpu.erase(it);
    } else {
      ++it;
    }
  }

  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.screen.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glBlitFramebuffer(0, 0, d.screen.w, d.screen.h, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, width, height);
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_DEPTH_TEST);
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
  for (int y = 0; y < height; ++y)
    std::copy_n(flipped.data() + static_cast<size_t>(height - 1 - y) * row, row,
                rgba.data() + static_cast<size_t>(y) * row);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace engine

/*
 * Makes, refills and frees the GL objects behind point meshes, meshes and camera targets. Point
 * and mesh buffers are found by the source's address and carry a weak pointer to it, so an entry
 * left by a dead object is recognised and rebuilt, or removed by DropExpired. Version numbers
 * decide what is sent again, and the frame counter keeps a point mesh from being sent twice in one
 * round. Targets are rebuilt when their size changes and marked not valid, which tells the drawing
 * code that their pixels cannot be reused. A render texture's target goes through the callback
 * registered in TargetOf.
 */
#include "engine/render/GlResourceCache.h"

#include "engine/core/HostLog.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderTexture.h"

namespace engine {

GlResourceCache::~GlResourceCache() {
  // The keys are copied first because the callback registered in TargetOf erases from textures_;
  // releasing inside a loop over the map could invalidate its iterator.
  std::vector<RenderTexture*> rts;
  for (auto& [rt, t] : textures_) rts.push_back(rt);
  for (RenderTexture* rt : rts) rt->Release();
  FreeTarget(screen_);
  for (auto& [m, g] : pointGpu_) FreeBuffers(g.vao, g.vbo, g.ebo);
  for (auto& [m, g] : meshGpu_) FreeBuffers(g.vao, g.vbo, g.ebo);
}

// Names of 0 stand for objects not made yet and are skipped. The reset at the end also clears the
// size, the signature and the refinement progress, so nothing describes pixels that are gone.
void GlResourceCache::FreeTarget(Target& t) {
  if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
  if (t.color) glDeleteTextures(1, &t.color);
  if (t.depth) glDeleteRenderbuffers(1, &t.depth);
  if (t.splat) glDeleteTextures(1, &t.splat);
  if (t.domeFbo) glDeleteFramebuffers(1, &t.domeFbo);
  if (t.domeDepth) glDeleteTextures(1, &t.domeDepth);
  t = Target{};
}

void GlResourceCache::FreeBuffers(GLuint& vao, GLuint& vbo, GLuint& ebo) {
  if (vao) glDeleteVertexArrays(1, &vao);
  if (vbo) glDeleteBuffers(1, &vbo);
  if (ebo) glDeleteBuffers(1, &ebo);
  vao = vbo = ebo = 0;
}

// Keeps a target whose size already matches, pixels included. Otherwise everything is freed, also
// the splat and dome textures: they are not made again here, but must not survive at the old size.
// The new framebuffer is left bound.
void GlResourceCache::EnsureTarget(Target& t, int w, int h) {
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
  // The storage was allocated without data, so its pixels are undefined until a camera draws.
  t.valid = false;
}

GlResourceCache::Target& GlResourceCache::Screen(int w, int h) {
  EnsureTarget(screen_, w, h);
  return screen_;
}

GlResourceCache::Target& GlResourceCache::TargetOf(RenderTexture* rt) {
  // Finds the entry or adds an empty one; a map keeps references to its other entries good when
  // one is added or erased.
  Target& t = textures_.try_emplace(rt).first->second;
  if (t.fbo == 0 || t.w != rt->width() || t.h != rt->height()) {
    EnsureTarget(t, rt->width(), rt->height());
    // A rebuild makes a new colour texture, so the render texture has to be given the new name.
    // The callback captures this cache and erases the entry, after which a Target reference to it
    // dangles.
    rt->SetNative(t.color, [this, rt] {
      auto found = textures_.find(rt);
      if (found == textures_.end()) return;
      FreeTarget(found->second);
      textures_.erase(found);
    });
  }
  return t;
}

// Clears the flags and keeps the GPU objects, so the next draw reuses the storage.
void GlResourceCache::InvalidateAll() {
  screen_.valid = false;
  for (auto& [rt, t] : textures_) t.valid = false;
}

// Sends either the whole vertex buffer or the changed ranges, then checks the indices. The
// returned count covers vertex bytes, not index bytes.
int64_t GlResourceCache::Upload(const std::shared_ptr<PointMesh>& mesh, PointGpu*& out) {
  auto& g = pointGpu_[mesh.get()];
  out = &g;
  // A new mesh can be allocated at the address of a dead one and find its entry. Comparing owners
  // catches that, and the fresh PointGpu has values that lead to a full upload.
  if (g.owner.expired() || g.owner.lock() != mesh) {
    FreeBuffers(g.vao, g.vbo, g.ebo);
    g = PointGpu{};
    g.owner = mesh;
  }
  if (g.uploadedFrame == frame_) return 0;
  g.uploadedFrame = frame_;
  int64_t bytes = 0;
  if (g.vao == 0) {
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
  }
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  // A different source or capacity makes the old contents useless, so the buffer is allocated for
  // the full capacity at 16 bytes a vertex. With capacity 1000 and 600 vertices, 16000 bytes are
  // reserved and 9600 sent.
  if (g.sourceVersion != mesh->sourceVersion() || g.capacity != mesh->capacity()) {
    g.sourceVersion = mesh->sourceVersion();
    g.capacity = mesh->capacity();
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.capacity) * 16, nullptr,
                 GL_DYNAMIC_DRAW);
    // The result is not needed, since every vertex up to vertexCount is sent below.
    const PointMesh::Range all = mesh->TakeChanged();
    const int32_t n = mesh->vertices() != nullptr ? mesh->vertexCount() : 0;
    (void)all;
    if (n > 0) {
      glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n) * 16, mesh->vertices());
      bytes += static_cast<int64_t>(n) * 16;
    }
  } else if (mesh->vertices() != nullptr) {
    mesh->TakeChangedRanges(ranges_);
    for (const auto& rg : ranges_) {
      // The end is exclusive: a range from 10 to 14 sends 64 bytes at byte offset 160.
      const GLsizeiptr len = static_cast<GLsizeiptr>(rg.end - rg.first) * 16;
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(rg.first) * 16, len,
                      mesh->vertices() + rg.first);
      bytes += len;
    }
  }
  // The initial count of -1 makes the first upload take this branch, even for a mesh with no
  // indices.
  if (mesh->indices() != g.indexSource || mesh->indexCount() != g.indexCount) {
    g.indexSource = mesh->indices();
    g.indexCount = mesh->indexCount();
    g.identityIndices = true;
    // Indices that just count up (0, 1, 2, ...) need no element buffer, as the vertices can be
    // drawn in order. For 0, 2, 1 the scan stops at i = 1. A null source counts as identity.
    for (int32_t i = 0; i < g.indexCount && g.indexSource != nullptr; ++i)
      if (g.indexSource[i] != static_cast<uint32_t>(i)) {
        g.identityIndices = false;
        break;
      }
    if (!g.identityIndices) {
      if (g.ebo == 0) glGenBuffers(1, &g.ebo);
      // The element buffer binding is stored in the bound vertex array, so this must come after
      // glBindVertexArray.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.indexCount) * 4,
                   g.indexSource, GL_DYNAMIC_DRAW);
    }
  }
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  return bytes;
}

const GlResourceCache::MeshGpu& GlResourceCache::MeshBuffers(const std::shared_ptr<Mesh>& mesh) {
  auto& g = meshGpu_[mesh.get()];
  if (g.owner.expired() || g.owner.lock() != mesh) {
    FreeBuffers(g.vao, g.vbo, g.ebo);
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
    const Bounds box = mesh->bounds();
    g.min = box.Min();
    g.max = box.Max();
    meshData_.clear();
    meshData_.reserve(mesh->vertices.size() * 6);
    for (size_t i = 0; i < mesh->vertices.size(); ++i) {
      const Vector3 p = mesh->vertices[i];
      // Vertices beyond the end of the normals get an upward one, so a mesh without normals can
      // still be lit.
      const Vector3 n = i < mesh->normals.size() ? mesh->normals[i] : vec::Up;
      meshData_.insert(meshData_.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
    }
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(meshData_.size() * 4), meshData_.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->triangles.size() * 4),
                 mesh->triangles.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // Six floats make the 24-byte stride; the normal starts after the three position floats, at
    // byte 12.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    g.version = mesh->version();
    g.count = static_cast<GLsizei>(mesh->triangles.size());
  }
  return g;
}

void GlResourceCache::DropExpired() {
  auto drop = [](auto& copies) {
    // Erasing gives the next iterator, so the loop advances by itself just when an entry is kept.
    for (auto it = copies.begin(); it != copies.end();) {
      if (it->second.owner.expired()) {
        FreeBuffers(it->second.vao, it->second.vbo, it->second.ebo);
        it = copies.erase(it);
      } else {
        ++it;
      }
    }
  };
  drop(pointGpu_);
  drop(meshGpu_);
}

}  // namespace engine

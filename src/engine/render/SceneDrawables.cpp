/*
 * Walks the scene tree into flat lists of raw component pointers, then hashes what a set of
 * cameras sees through those lists. Collect has to run before Signature, which reads the point,
 * mesh and text lists as the last walk left them and takes its cameras from the caller. The
 * pointers are not owned, so the lists hold good only while the collected components live. A
 * signature equal to the previous one lets a caller treat the picture as unchanged.
 */
#include "engine/render/SceneDrawables.h"

#include <algorithm>
#include <bit>

#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/render/TextMesh.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

// The result depends on the order of the calls, so the same items visited in another order give
// another signature.
uint64_t Mix(uint64_t h, uint64_t v) {
  return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}
// Hashes the exact bit pattern, so even the smallest change of a value counts; 0.0 and -0.0 differ
// too.
uint64_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
uint64_t MixColor(uint64_t h, const Color& c) {
  return Mix(Mix(Mix(Mix(h, Bits(c.r)), Bits(c.g)), Bits(c.b)), Bits(c.a));
}

// Runs once per dynamic type, through the `kinds` cache. The static_casts in CollectFrom rely on
// the answer: a kind is given only where the matching dynamic_cast succeeded.
SceneDrawables::Kind KindOf(const Component& c) {
  using Kind = SceneDrawables::Kind;
  if (dynamic_cast<const Camera*>(&c) != nullptr) return Kind::kCamera;
  if (dynamic_cast<const PointMeshRenderer*>(&c) != nullptr) return Kind::kPoints;
  if (dynamic_cast<const MeshRenderer*>(&c) != nullptr) return Kind::kMesh;
  if (dynamic_cast<const TextMesh*>(&c) != nullptr) return Kind::kText;
  return Kind::kOther;
}

void CollectFrom(SceneNode& n, SceneDrawables& d) {
  // Returning here drops the whole subtree, so a node reached by the recursion has no inactive
  // ancestor and needs no check up the tree.
  if (!n.activeSelf() || n.pendingDestroy()) return;
  for (const auto& c : n.components()) {
    if (!c->enabled()) continue;
    Component* raw = c.get();
    switch (d.kinds.Of(*raw, KindOf)) {
      case SceneDrawables::Kind::kCamera:
        d.cameras.push_back(static_cast<Camera*>(raw));
        break;
      case SceneDrawables::Kind::kPoints:
        d.points.push_back(static_cast<PointMeshRenderer*>(raw));
        break;
      case SceneDrawables::Kind::kMesh:
        d.meshes.push_back(static_cast<MeshRenderer*>(raw));
        break;
      case SceneDrawables::Kind::kText:
        d.texts.push_back(static_cast<TextMesh*>(raw));
        break;
      case SceneDrawables::Kind::kOther:
        break;
    }
  }
  for (const auto& ch : n.children()) CollectFrom(*ch, d);
}

}  // namespace

bool CameraSees(const Camera& cam, const SceneNode& n) {
  const int layer = n.layer();
  // A layer outside 0 to 31 has no bit in the mask and shows to every camera; testing the range
  // first also keeps the shift valid. Layer 3 tests bit value 8.
  return layer < 0 || layer > 31 || (cam.cullingMask & (1 << layer)) != 0;
}

void SceneDrawables::Collect(Scene& scene) {
  cameras.clear();
  points.clear();
  meshes.clear();
  texts.clear();
  for (const auto& root : scene.roots()) CollectFrom(*root, *this);
  // Lower depth comes first, and cameras of equal depth keep their tree order, so their sequence
  // does not flicker between frames.
  std::stable_sort(cameras.begin(), cameras.end(),
                   [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
}

uint64_t SceneDrawables::Signature(const std::vector<Camera*>& cams, int w, int h,
                                   int64_t& thinnable) const {
  // Width fills the upper 32 bits and height the lower, so 800 x 600 and 600 x 800 give different
  // values.
  uint64_t sig = Mix(0, static_cast<uint64_t>(w) << 32 | static_cast<uint32_t>(h));
  thinnable = 0;
  for (Camera* cam : cams) {
    sig = Mix(sig, cam->node().transformVersion());
    sig = Mix(sig, cam->ParameterSignature());
    if (cam->backgroundEnabled()) sig = Mix(sig, cam->backgroundImage()->version());
    for (PointMeshRenderer* p : points) {
      if (!p->mesh() || !CameraSees(*cam, p->node())) continue;
      // The mesh itself too: a renderer given another mesh of the same version shows a change.
      sig = Mix(Mix(Mix(Mix(sig, reinterpret_cast<uintptr_t>(p)), p->node().transformVersion()),
                    reinterpret_cast<uintptr_t>(p->mesh().get())),
                p->mesh()->version());
      // A Material has no version counter, so its values are mixed in directly and an edit in
      // place still shows.
      if (p->material() != nullptr)
        sig = MixColor(
            Mix(Mix(sig, Bits(p->material()->pointSize)), Bits(p->material()->pointWorldSize)),
            p->material()->color);
      // Added per camera: a mesh of 1000 vertices seen by two cameras counts 2000.
      thinnable += p->mesh()->vertexCount();
    }
    for (MeshRenderer* m : meshes) {
      if (!m->mesh() || !CameraSees(*cam, m->node())) continue;
      sig = Mix(Mix(Mix(Mix(sig, reinterpret_cast<uintptr_t>(m)), m->node().transformVersion()),
                    reinterpret_cast<uintptr_t>(m->mesh().get())),
                m->mesh()->version());
      if (m->material() != nullptr) sig = MixColor(sig, m->material()->color);
    }
    for (TextMesh* t : texts) {
      if (!CameraSees(*cam, t->node())) continue;
      sig = Mix(Mix(Mix(sig, reinterpret_cast<uintptr_t>(t)), t->node().transformVersion()),
                t->version());
      sig = MixColor(Mix(Mix(sig, Bits(t->characterSize)), t->faceCamera), t->color);
    }
  }
  return sig;
}

}  // namespace engine

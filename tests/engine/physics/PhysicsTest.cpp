#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/HostLog.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Scene.h"

#if defined(__SANITIZE_THREAD__)
#include <tbb/global_control.h>
// libtbb is not instrumented, so ThreadSanitizer cannot see its task hand-offs and would flag every
// parallel loop; under it the loops run on the calling thread and the rest is checked as usual.
static tbb::global_control gSerialUnderTsan(tbb::global_control::max_allowed_parallelism, 1);
// Its thread pool start-up still allocates and frees across its own threads.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libtbb.so.12\n"; }
#endif

namespace engine {
namespace {

// A unit quad in the node's xy plane at local z = 0, facing -z.
MeshCollider* AddQuad(Scene& scene, const std::string& name, const Vector3& pos, int layer) {
  SceneNode* n = scene.CreateNode(name);
  n->SetLayer(layer);
  n->SetPosition(pos);
  auto* c = n->AddComponent<MeshCollider>();
  c->SetMesh({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}},
             {0, 1, 2, 0, 2, 3});
  return c;
}

TEST(PhysicsTest, HitsMissesAndNearestOfSeveral) {
  Scene scene;
  MeshCollider* nearQuad = AddQuad(scene, "near", {0, 0, 2}, layers::ArMesh);
  AddQuad(scene, "far", {0, 0, 5}, layers::ArMesh);
  SceneNode* boxNode = scene.CreateNode("box");
  boxNode->SetPosition({3, 0, 0});
  auto* box = boxNode->AddComponent<BoxCollider>(Vector3{0, 0, 0}, Vector3{1, 2, 1});

  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), 100.0f, layers::AllLayers, hit));
  EXPECT_EQ(hit.collider, nearQuad);
  EXPECT_EQ(hit.node->name(), "near");
  EXPECT_NEAR(hit.distance, 2.0f, 1e-5f);
  EXPECT_NEAR(hit.point.z, 2.0f, 1e-5f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-5f);  // turned towards the ray

  // From behind the far quad, looking back: the far one is nearest, normal faces the ray again.
  ASSERT_TRUE(Physics::Raycast(Ray({0, 0, 9}, {0, 0, -1}), 100.0f, layers::AllLayers, hit));
  EXPECT_EQ(hit.node->name(), "far");
  EXPECT_NEAR(hit.normal.z, 1.0f, 1e-5f);

  EXPECT_FALSE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), 1.9f, layers::AllLayers, hit));
  EXPECT_EQ(hit.collider, nullptr);
  EXPECT_FALSE(Physics::Raycast(Ray({0, 2, 0}, {0, 0, 1}), 100.0f, layers::AllLayers, hit));

  ASSERT_TRUE(Physics::Raycast(Ray({0, 0.5f, 0}, {1, 0, 0}), 100.0f, layers::AllLayers, hit));
  EXPECT_EQ(hit.collider, box);
  EXPECT_NEAR(hit.distance, 2.5f, 1e-5f);
  EXPECT_NEAR(hit.normal.x, -1.0f, 1e-5f);
}

TEST(PhysicsTest, LayerMasksSelectColliders) {
  Scene scene;
  AddQuad(scene, "widget", {0, 0, 1}, layers::TouchOnly);
  AddQuad(scene, "mesh", {0, 0, 3}, layers::ArMesh);
  AddQuad(scene, "default", {0, 0, 5}, layers::Default);
  struct Case {
    int mask;
    const char* expected;  // nullptr: no hit
  };
  const Case cases[] = {
      {-1, "widget"},
      {-5, "mesh"},  // every layer but the touch-only one
      {layers::Mask(layers::TouchOnly), "widget"},
      {layers::Mask(layers::Default), "default"},
      {layers::Mask(layers::Default) | layers::Mask(layers::ArMesh), "mesh"},
      {0, nullptr},
      {layers::Mask(5), nullptr},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    const bool got = Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), 100.0f, c.mask, hit);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got) << c.mask;
    } else {
      ASSERT_TRUE(got) << c.mask;
      EXPECT_EQ(hit.node->name(), c.expected) << c.mask;
    }
  }
}

TEST(PhysicsTest, CollidersFollowMeshTransformLayerAndActivity) {
  Scene scene;
  MeshCollider* q = AddQuad(scene, "q", {0, 0, 2}, layers::ArMesh);
  RaycastHit hit;
  const Ray ray({0, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(Physics::Raycast(ray, 100.0f, -1, hit));

  q->node().SetPosition({0, 0, 4});
  ASSERT_TRUE(Physics::Raycast(ray, 100.0f, -1, hit));
  EXPECT_NEAR(hit.distance, 4.0f, 1e-5f);

  q->SetMesh({{-1, -1, 1}, {1, -1, 1}, {0, 1, 1}}, {0, 1, 2});
  ASSERT_TRUE(Physics::Raycast(ray, 100.0f, -1, hit));
  EXPECT_NEAR(hit.distance, 5.0f, 1e-5f);

  q->node().SetLayer(layers::TouchOnly);
  EXPECT_FALSE(Physics::Raycast(ray, 100.0f, -5, hit));

  q->node().SetActive(false);
  EXPECT_FALSE(Physics::Raycast(ray, 100.0f, -1, hit));
  q->node().SetActive(true);
  EXPECT_TRUE(Physics::Raycast(ray, 100.0f, -1, hit));

  scene.Destroy(&q->node());
  EXPECT_FALSE(Physics::Raycast(ray, 100.0f, -1, hit));
  EXPECT_EQ(Physics::ColliderCount(), 0);
}

TEST(PhysicsTest, BadTrianglesAreDroppedWithAnError) {
  Scene scene;
  LogCapture log;
  SceneNode* n = scene.CreateNode("m");
  auto* c = n->AddComponent<MeshCollider>();
  c->SetMesh({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {0, 1, 2, 0, 1, 7, 2, 1});
  EXPECT_EQ(c->triangles().size(), 3u);
  EXPECT_EQ(log.Count(LogType::Error, "dropped 1 triangles"), 1);
}

TEST(PhysicsTest, BatchEqualsSingles) {
  Scene scene;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-4.0f, 4.0f);
  for (int i = 0; i < 40; ++i)
    AddQuad(scene, "q" + std::to_string(i), {u(rng), u(rng), u(rng)}, i % 3 == 0 ? 2 : 8);

  std::vector<RaycastCommand> cmds;
  for (int i = 0; i < 3000; ++i) {
    RaycastCommand c;
    c.from = {u(rng), u(rng), u(rng)};
    c.direction = Vector3{u(rng), u(rng), u(rng)} * 3.0f;  // any length
    c.distance = i % 5 == 0 ? 2.0f : 3.4028235e38f;
    c.layerMask = i % 7 == 0 ? 0 : (i % 2 == 0 ? -5 : -1);
    c.maxHits = i % 11 == 0 ? 0 : 1;
    cmds.push_back(c);
  }
  std::vector<RaycastHit> batch(cmds.size());
  Physics::RaycastBatch(cmds, batch, 16);
  int hits = 0;
  for (size_t i = 0; i < cmds.size(); ++i) {
    RaycastHit single;
    const bool got =
        cmds[i].maxHits >= 1 && Physics::Raycast(Ray(cmds[i].from, cmds[i].direction),
                                                 cmds[i].distance, cmds[i].layerMask, single);
    ASSERT_EQ(got, batch[i].collider != nullptr) << i;
    if (!got) continue;
    ++hits;
    EXPECT_EQ(batch[i].collider, single.collider);
    // The single query's Ray normalises the direction once more, so allow rounding.
    EXPECT_FLOAT_EQ(batch[i].distance, single.distance);
    EXPECT_LT(Distance(batch[i].normal, single.normal), 1e-5f);
    if (cmds[i].layerMask == -5) {
      EXPECT_NE(batch[i].node->layer(), layers::TouchOnly);
    }
  }
  EXPECT_GT(hits, 100);
}

// Boxes are tested without triangles: each must answer as the closed mesh of its own twelve
// triangles would, turned, scaled unevenly, moved after the first query and seen from inside.
TEST(PhysicsTest, BoxesAnswerAsTheirTriangles) {
  Scene scene;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  std::uniform_real_distribution<float> s(0.2f, 2.0f);
  std::vector<BoxCollider*> boxes;
  for (int i = 0; i < 12; ++i) {
    SceneNode* n = scene.CreateNode("box" + std::to_string(i));
    n->SetLayer(layers::TouchOnly);
    n->SetPosition({u(rng), u(rng), u(rng)});
    n->SetRotation(Euler(u(rng) * 60.0f, u(rng) * 60.0f, u(rng) * 60.0f));
    n->SetLocalScale({s(rng), s(rng), s(rng)});
    boxes.push_back(n->AddComponent<BoxCollider>(Vector3{u(rng), 0, 0} * 0.2f,
                                                 Vector3{s(rng), s(rng), s(rng)}));
  }
  RaycastHit hit;
  Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), 100.0f, -1, hit);
  for (size_t i = 0; i < boxes.size(); i += 2) boxes[i]->node().SetPosition({u(rng), u(rng), 0});

  // The twins: the same triangles as one mesh in world space on a layer of their own.
  SceneNode* twinNode = scene.CreateNode("twins");
  twinNode->SetLayer(layers::ArMesh);
  std::vector<Vector3> v;
  std::vector<uint32_t> idx;
  std::vector<BoxCollider*> ofTriangle;
  for (BoxCollider* b : boxes) {
    b->AppendWorldTriangles(v, idx);
    ofTriangle.resize(idx.size() / 3, b);
  }
  twinNode->AddComponent<MeshCollider>()->SetMesh(v, {idx.begin(), idx.end()});

  int hits = 0;
  for (int i = 0; i < 4000; ++i) {
    const Ray ray({u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)});
    RaycastHit box;
    RaycastHit mesh;
    const bool gotBox = Physics::Raycast(ray, 6.0f, layers::Mask(layers::TouchOnly), box);
    const bool gotMesh = Physics::Raycast(ray, 6.0f, layers::Mask(layers::ArMesh), mesh);
    ASSERT_EQ(gotBox, gotMesh) << i;
    if (!gotBox) continue;
    ++hits;
    EXPECT_NEAR(box.distance, mesh.distance, 1e-4f) << i;
    EXPECT_LT(Distance(box.point, mesh.point), 1e-4f) << i;
    EXPECT_LT(Distance(box.normal, mesh.normal), 1e-3f) << i;
  }
  EXPECT_GT(hits, 500);

  // A box whose node has no volume is not hit; taking boxes away leaves the others in place.
  scene.Destroy(twinNode);
  boxes[1]->node().SetLocalScale({0, 1, 1});
  const std::vector<Collider*> gone = {boxes[3], boxes[0], boxes[1]};
  scene.Destroy(&boxes[3]->node());
  scene.Destroy(&boxes[0]->node());
  scene.FlushDestroyed();
  for (size_t i = 1; i < boxes.size(); ++i) {
    if (i == 3) continue;
    const Vector3 c = boxes[i]->node().localToWorldMatrix().MultiplyPoint3x4(boxes[i]->center());
    const bool got = Physics::Raycast(Ray(c, {0, 0, 1}), 40.0f, -1, hit);
    EXPECT_TRUE(got || i == 1) << i;
    EXPECT_TRUE(!got || std::count(gone.begin(), gone.end(), hit.collider) == 0) << i;
  }
}

}  // namespace
}  // namespace engine

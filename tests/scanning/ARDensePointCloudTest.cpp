/*
 * Drives a fixed-capacity point buffer together with the visualizer and renderer that draw it,
 * mostly on one scene node. Points enter through Create and AddPoint, which gives each accepted
 * point its slot number; later updates and removals find the slot by that number. MeshUpdate then
 * publishes the filled slots to the mesh, and the checks read them back from there. Storage
 * lifetime is covered as well: buffers are recreated, disposed and refilled, and several of them
 * share one index list.
 */
#include <cstring>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/PointMeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "scanning/ARDensePointCloud.h"
#include "scanning/ARDensePointCloudMeshVisualizer.h"

namespace havrelo {
namespace {

using engine::Vector3;
using PointsSize = ARDensePointCloudMeshVisualizer::PointsSize;

// The largest finite float. Empty bounds are stored inverted, minimum at +kMax and maximum at
// -kMax, so the first point replaces both ends.
constexpr float kMax = 3.4028235e38f;

// A buffer node as the point-cloud template builds it.
class ARDensePointCloudTest : public ::testing::Test {
 protected:
  ARDensePointCloudTest() {
    small.name = "small";
    normal.name = "normal";
    big.name = "big";
    node = scene.CreateNode("Point Cloud");
    renderer = node->AddComponent<engine::PointMeshRenderer>();
    visualizer = node->AddComponent<ARDensePointCloudMeshVisualizer>();
    visualizer->iOSMaterialSmall = &small;
    visualizer->iOSMaterial = &normal;
    visualizer->iOSMaterialBig = &big;
    visualizer->meshFilter = renderer;
    buffer = node->AddComponent<ARDensePointCloud>();
    buffer->pointCloudVisualizer = visualizer;
  }
  // The components hold raw pointers to the fixture's materials, so the scene is emptied while
  // those members still exist.
  ~ARDensePointCloudTest() override { scene.Clear(); }

  // Green, blue and alpha are fixed and nonzero, so a slot holding such a point can't pass for a
  // blank one, even at the origin.
  static MeshPoint Point(float x, float y, float z, uint8_t r = 9) {
    return MeshPoint({x, y, z}, {r, 2, 3, 255}, false);
  }
  // Compares raw bytes, so it is stricter than comparing values: a coordinate of -0.0f equals zero
  // but counts as not blank here.
  static bool SlotIsZero(const engine::PointVertex& v) {
    static const unsigned char zero[sizeof(engine::PointVertex)] = {};
    return std::memcmp(&v, zero, sizeof v) == 0;
  }

  engine::Material small, normal, big;
  engine::Scene scene;
  engine::SceneNode* node = nullptr;
  engine::PointMeshRenderer* renderer = nullptr;
  ARDensePointCloudMeshVisualizer* visualizer = nullptr;
  ARDensePointCloud* buffer = nullptr;
};

TEST_F(ARDensePointCloudTest, AddsInSlotOrderUntilFull) {
  buffer->Create(2);
  ASSERT_NE(visualizer->mesh(), nullptr);
  EXPECT_EQ(visualizer->mesh()->name(), "Point Cloud");
  EXPECT_EQ(renderer->mesh(), visualizer->mesh());

  MeshPoint a = Point(1, 2, 3), b = Point(-1, 5, 0), c = Point(9, 9, 9);
  // A stale index on purpose: AddPoint must overwrite it with the slot it used, not trust it.
  a.VertexIndex = 77;
  buffer->AddPoint(a);
  EXPECT_EQ(a.VertexIndex, 0);
  EXPECT_EQ(buffer->boundsMin(), Vector3(1, 2, 3));
  EXPECT_EQ(buffer->boundsMax(), Vector3(1, 2, 3));
  buffer->AddPoint(b);
  EXPECT_EQ(b.VertexIndex, 1);
  EXPECT_TRUE(buffer->isFull());
  // A marker value. The buffer is full, so the rejected point must come back with its index still
  // 5.
  c.VertexIndex = 5;
  buffer->AddPoint(c);  // full: nothing changes
  EXPECT_EQ(buffer->Count, 2);
  EXPECT_EQ(c.VertexIndex, 5);
  // Taken per axis over (1, 2, 3) and (-1, 5, 0); the rejected (9, 9, 9) must not widen the
  // maximum.
  EXPECT_EQ(buffer->boundsMin(), Vector3(-1, 2, 0));
  EXPECT_EQ(buffer->boundsMax(), Vector3(1, 5, 3));
  ASSERT_EQ(buffer->Vertices().size(), 2u);
  EXPECT_EQ(buffer->Vertices()[1].position, Vector3(-1, 5, 0));
}

TEST_F(ARDensePointCloudTest, UpdateAndRemoveRewriteOneSlotAndRejectBadIndices) {
  buffer->Create(4);
  MeshPoint a = Point(1, 1, 1), b = Point(2, 2, 2);
  buffer->AddPoint(a);
  buffer->AddPoint(b);
  a.VertexValue.color.r = 200;
  a.VertexValue.position = {0, -3, 1};
  buffer->UpdatePoint(a);
  EXPECT_EQ(buffer->Vertices()[0].color.r, 200);
  // An update only extends the bounds: x = min(1, 2, 0) = 0, y = min(1, 2, -3) = -3, z = min(1, 2,
  // 1) = 1.
  EXPECT_EQ(buffer->boundsMin(), Vector3(0, -3, 1));

  buffer->RemovePoint(b);
  EXPECT_TRUE(SlotIsZero(buffer->Vertices()[1]));
  // Removal blanks the slot without closing the gap, so the indices held by other points stay
  // valid.
  EXPECT_EQ(buffer->Count, 2);
  EXPECT_EQ(b.VertexIndex, 1);
  EXPECT_EQ(buffer->boundsMax(), Vector3(2, 2, 2));  // bounds never shrink

  // Copies, not references, so the byte comparison after the loop can detect a write made by a
  // rejected call.
  const engine::PointVertex before[2] = {buffer->Vertices()[0], buffer->Vertices()[1]};
  // 4 is the first index past the capacity. The limit is the capacity, not the 2 slots in use.
  for (int bad : {4, -1, 1000}) {
    MeshPoint p = Point(50, 50, 50);
    p.VertexIndex = bad;
    const std::string expected =
        "meshPoint.VertexIndex " + std::to_string(bad) + " is not in a range of vertices.Length 4";
    // EXPECT_THROW checks only the type; catching by hand lets the exact message be compared too.
    try {
      buffer->UpdatePoint(p);
      ADD_FAILURE() << "UpdatePoint accepted " << bad;
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(e.what(), expected);
    }
    EXPECT_THROW(buffer->RemovePoint(p), std::out_of_range);
  }
  EXPECT_EQ(std::memcmp(before, buffer->Vertices().data(), sizeof before), 0);
  // A rejected point at (50, 50, 50) must fail before it reaches the bounds.
  EXPECT_EQ(buffer->boundsMax(), Vector3(2, 2, 2));
}

TEST_F(ARDensePointCloudTest, MeshUpdateShowsTheFilledSlotsAndMarksOnlyTouchedOnes) {
  buffer->Create(1000);
  buffer->MeshUpdate();
  auto mesh = visualizer->mesh();
  EXPECT_EQ(mesh->vertexCount(), 0);  // an empty buffer gives an empty mesh
  EXPECT_EQ(mesh->indexCount(), 0);
  EXPECT_EQ(mesh->boundsMin(), Vector3(kMax));
  EXPECT_EQ(mesh->boundsMax(), Vector3(-kMax));

  std::vector<MeshPoint> points;
  points.reserve(600);
  for (int i = 0; i < 600; ++i) points.push_back(Point(0.02f * i, 0, 1));
  // By reference, since AddPoint writes the slot number into each point and the updates below rely
  // on it.
  for (auto& p : points) buffer->AddPoint(p);
  buffer->MeshUpdate();
  EXPECT_EQ(mesh->vertices(), buffer->Vertices().data());  // no copy of the vertices
  EXPECT_EQ(mesh->vertexCount(), 600);
  EXPECT_EQ(mesh->indexCount(), 600);
  for (int k : {0, 1, 599}) EXPECT_EQ(mesh->indices()[k], static_cast<uint32_t>(k));
  // Index room follows the capacity of 1000, while the drawn count follows the 600 filled slots.
  EXPECT_EQ(visualizer->indexCapacity(), 1000);
  // Taking the range also clears it, so each later call reports only what changed since this one.
  auto changed = mesh->TakeChanged();
  EXPECT_EQ(changed.first, 0);
  EXPECT_EQ(changed.end, 600);
  const uint64_t source = mesh->sourceVersion();
  const uint32_t* indices = visualizer->indices();

  // A later frame touches two slots: only their range goes to the renderer.
  buffer->UpdatePoint(points[120]);
  buffer->RemovePoint(points[130]);
  buffer->MeshUpdate();
  changed = mesh->TakeChanged();
  // One half-open range spans both touched slots: 120 to 130 gives [120, 131), including the
  // untouched slots between them.
  EXPECT_EQ(changed.first, 120);
  EXPECT_EQ(changed.end, 131);
  EXPECT_EQ(mesh->vertexCount(), 600);  // the removed slot is still drawn, as zeros
  EXPECT_TRUE(SlotIsZero(mesh->vertices()[130]));
  EXPECT_EQ(mesh->sourceVersion(), source);  // no reallocation
  EXPECT_EQ(visualizer->indices(), indices);

  // A frame without changes marks nothing.
  buffer->MeshUpdate();
  EXPECT_TRUE(mesh->TakeChanged().empty());

  // Reset rewinds; the next points overwrite from slot 0.
  buffer->Reset();
  MeshPoint again = Point(7, 7, 7);
  buffer->AddPoint(again);
  EXPECT_EQ(again.VertexIndex, 0);
  buffer->MeshUpdate();
  EXPECT_EQ(mesh->vertexCount(), 1);
  EXPECT_EQ(mesh->vertices()[0].position, Vector3(7, 7, 7));
}

TEST_F(ARDensePointCloudTest, MaterialsFollowThePointSizeAndTheEnabledState) {
  buffer->SetDrawBigPoints(PointsSize::Big);
  EXPECT_EQ(renderer->material(), &big);
  buffer->SetDrawBigPoints(PointsSize::Small);
  EXPECT_EQ(renderer->material(), &small);
  // A value that matches none of the sizes leaves the previous material in place.
  buffer->SetDrawBigPoints(static_cast<PointsSize>(7));
  EXPECT_EQ(renderer->material(), &small);
  buffer->Create(3);
  MeshPoint a = Point(1, 1, 1);
  buffer->AddPoint(a);
  buffer->SetDrawBigPoints(PointsSize::Big);
  buffer->SetDrawBigPoints(PointsSize::Normal);
  EXPECT_EQ(renderer->material(), &normal);
  EXPECT_EQ(buffer->Vertices()[0].position, Vector3(1, 1, 1));

  node->SetActive(false);
  EXPECT_FALSE(renderer->enabled());
  // Set while the node is inactive, this choice doesn't survive: activation below replaces it.
  buffer->SetDrawBigPoints(PointsSize::Big);
  node->SetActive(true);
  EXPECT_TRUE(renderer->enabled());
  EXPECT_EQ(renderer->material(), &normal);  // enabling picks the normal size again
}

TEST_F(ARDensePointCloudTest, RecreatingAndDestroyingLeaveNoDanglingStorage) {
  buffer->Create(2);
  MeshPoint a = Point(1, 1, 1);
  buffer->AddPoint(a);
  buffer->MeshUpdate();
  // A larger buffer in the same node: a new mesh, a larger index buffer.
  buffer->Create(5);
  for (int i = 0; i < 5; ++i) {
    MeshPoint p = Point(static_cast<float>(i), 0, 0);
    buffer->AddPoint(p);
  }
  buffer->MeshUpdate();
  // Fetched only after the second Create, because that call replaces the mesh.
  auto mesh = visualizer->mesh();
  EXPECT_EQ(mesh->vertexCount(), 5);
  EXPECT_EQ(mesh->capacity(), 5);
  EXPECT_EQ(mesh->indices()[4], 4u);

  // Before Create, and after Dispose, every index is out of range and adds are ignored.
  buffer->Dispose();
  EXPECT_EQ(mesh->vertices(), nullptr);
  // The point still carries index 0 from the first buffer, but with no slots left even 0 is out of
  // range.
  EXPECT_THROW(buffer->UpdatePoint(a), std::out_of_range);
  buffer->AddPoint(a);
  buffer->MeshUpdate();
  EXPECT_EQ(mesh->vertexCount(), 0);

  // The fixture's node and component pointers dangle from here on and must not be used again.
  scene.Destroy(node);
  EXPECT_EQ(scene.Find("Point Cloud"), nullptr);
}

// A plain TEST, because the fixture would attach a visualizer.
TEST(ARDensePointCloudAloneTest, WithoutAVisualizerUpdatesDoNothing) {
  engine::Scene scene;
  auto* n = scene.CreateNode("Point Cloud");
  auto* buffer = n->AddComponent<ARDensePointCloud>();
  buffer->Create(1);
  MeshPoint p({1, 2, 3}, {}, false);
  buffer->AddPoint(p);
  buffer->MeshUpdate();
  buffer->SetDrawBigPoints(PointsSize::Big);
  EXPECT_EQ(buffer->Count, 1);
  scene.Clear();
}

// Buffers draw from one index list: a second buffer of the same size finds the indices the first
// wrote, and a larger one starts its own list while the first keeps drawing from its old one.
TEST_F(ARDensePointCloudTest, BuffersShareOneIndexListAndALargerOneLeavesTheOldIntact) {
  auto addBuffer = [this](const char* name, int32_t capacity, int points) {
    engine::SceneNode* n = scene.CreateNode(name);
    auto* r = n->AddComponent<engine::PointMeshRenderer>();
    auto* v = n->AddComponent<ARDensePointCloudMeshVisualizer>();
    v->meshFilter = r;
    auto* b = n->AddComponent<ARDensePointCloud>();
    b->pointCloudVisualizer = v;
    b->Create(capacity);
    std::vector<MeshPoint> ps;
    for (int i = 0; i < points; ++i) ps.push_back(Point(0.02f * i, 1, 1));
    for (auto& p : ps) b->AddPoint(p);
    b->MeshUpdate();
    return v;
  };
  auto* first = addBuffer("first", 5000, 3000);
  auto* second = addBuffer("second", 5000, 4000);  // past what the first wrote
  EXPECT_EQ(second->indices(), first->indices());
  // 2999 is the last index the first buffer needed and 3000 the first one beyond it, so the list
  // must have been extended for the second.
  for (int k : {0, 2999, 3000, 3999}) EXPECT_EQ(second->mesh()->indices()[k], uint32_t(k));
  EXPECT_EQ(first->indexCapacity(), 5000);
  auto* larger = addBuffer("larger", 8000000, 10);
  EXPECT_NE(larger->indices(), first->indices());
  for (int k : {0, 9}) EXPECT_EQ(larger->mesh()->indices()[k], uint32_t(k));
  // The first buffer draws only 3000 points; entry 3999 was written for the second, and reading it
  // through the first shows that they still share the old list.
  for (int k : {0, 3999}) EXPECT_EQ(first->mesh()->indices()[k], uint32_t(k));
  EXPECT_EQ(first->mesh()->indexCount(), 3000);
}

// A buffer made again where a full one was freed starts blank in every slot, on both sides of the
// size from which its storage is mapped from the kernel rather than taken from the heap.
TEST_F(ARDensePointCloudTest, ANewBufferIsBlankEvenWhereAFullOneWasFreed) {
  for (const int32_t capacity : {1000, 100000}) {
    buffer->Create(capacity);
    // Every slot gets nonzero bytes, so anything left over from the freed storage would show up
    // below.
    std::vector<MeshPoint> points(static_cast<size_t>(capacity), Point(1, 2, 3, 200));
    for (auto& p : points) buffer->AddPoint(p);
    buffer->Dispose();
    buffer->Create(capacity);
    buffer->MeshUpdate();
    const auto& mesh = visualizer->mesh();
    // An assertion that stops the test, since the loop below reads capacity slots straight from
    // the mesh's pointer, past its vertex count of 0.
    ASSERT_EQ(mesh->capacity(), capacity);
    // Counting gives one failure per capacity instead of up to 100000 messages.
    int notBlank = 0;
    for (int32_t k = 0; k < capacity; ++k) notBlank += !SlotIsZero(mesh->vertices()[k]);
    EXPECT_EQ(notBlank, 0) << capacity;
  }
}

}  // namespace
}  // namespace havrelo

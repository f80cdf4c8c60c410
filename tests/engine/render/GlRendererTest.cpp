#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/Application.h"
#include "engine/render/Camera.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/HeadlessGlContext.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/PointMaterials.h"
#include "engine/render/PointMeshRenderer.h"
#include "engine/render/TextMesh.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

constexpr int kW = 96, kH = 96;

struct Rgba {
  int r, g, b;
};

class GlRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(context.Create(kW, kH, &error)) << error;
    ASSERT_TRUE(renderer.Initialize());
    Application::SetScreenSize(kW, kH);
    camNode = scene.CreateNode("Camera");
    cam = camNode->AddComponent<Camera>();
    cam->backgroundColor = {0, 0, 0, 1};
    cam->fieldOfView = 60.0f;
    storage.resize(1000);
    mesh = std::make_shared<PointMesh>("Point Cloud");
    mesh->SetVertexSource(storage.data(), static_cast<int32_t>(storage.size()));
    pointsNode = scene.CreateNode("Points");
    auto* r = pointsNode->AddComponent<PointMeshRenderer>();
    r->SetMesh(mesh);
    r->SetMaterial(&PointMaterials::Big());
  }

  void Render() { renderer.Render(scene, kW, kH, context.framebuffer()); }
  Rgba Pixel(int x, int yFromTop) {
    std::vector<uint8_t> px;
    EXPECT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), kW, kH, px));
    const size_t i = (static_cast<size_t>(yFromTop) * kW + static_cast<size_t>(x)) * 4;
    return {px[i], px[i + 1], px[i + 2]};
  }
  // Where a world point lands, top-left pixel coordinates.
  std::pair<int, int> At(const Vector3& world) {
    const Vector3 s = cam->WorldToScreenPoint(world);
    return {static_cast<int>(s.x), kH - 1 - static_cast<int>(s.y)};
  }

  HeadlessGlContext context;
  GlRenderer renderer;
  Scene scene;
  SceneNode* camNode = nullptr;
  Camera* cam = nullptr;
  std::vector<PointVertex> storage;
  std::shared_ptr<PointMesh> mesh;
  SceneNode* pointsNode = nullptr;
};

TEST_F(GlRendererTest, PointsAppearWhereTheCameraProjectsThemAndClearedSlotsDrawNothing) {
  storage[0] = {{0, 0, 3}, {255, 0, 0, 255}};
  storage[1] = {{0.8f, 0.5f, 3}, {0, 255, 0, 255}};
  storage[2] = {};  // a cleared slot sits at the origin, in front of nothing
  mesh->SetVertexCount(3);
  Render();
  auto [x0, y0] = At(storage[0].position);
  auto [x1, y1] = At(storage[1].position);
  const Rgba red = Pixel(x0, y0), green = Pixel(x1, y1);
  EXPECT_GT(red.r, 200);
  EXPECT_LT(red.g, 40);
  EXPECT_GT(green.g, 200);
  EXPECT_EQ(Pixel(5, 5).r + Pixel(5, 5).g + Pixel(5, 5).b, 0);

  // A change to one slot goes up alone and shows.
  storage[1].color = {0, 0, 255, 255};
  mesh->MarkChanged(1, 2);
  Render();
  EXPECT_EQ(renderer.stats().bytesUploaded, 16);
  EXPECT_GT(Pixel(x1, y1).b, 200);
  // Clearing a slot removes the point.
  storage[0] = {};
  mesh->MarkChanged(0, 1);
  Render();
  EXPECT_LT(Pixel(x0, y0).r, 30);
}

TEST_F(GlRendererTest, UnchangedViewIsNotDrawnAgainAndAMovedCameraIs) {
  storage[0] = {{0, 0, 3}, {255, 255, 255, 255}};
  mesh->SetVertexCount(1);
  Render();
  EXPECT_EQ(renderer.stats().targetsRedrawn, 1);
  Render();
  EXPECT_EQ(renderer.stats().targetsRedrawn, 0);
  EXPECT_EQ(renderer.stats().pointsDrawn, 0);
  camNode->SetPosition({0.1f, 0, 0});
  Render();
  EXPECT_EQ(renderer.stats().targetsRedrawn, 1);
  pointsNode->SetActive(false);
  Render();
  EXPECT_EQ(renderer.stats().targetsRedrawn, 1);
  auto [x, y] = At(storage[0].position);
  EXPECT_LT(Pixel(x, y).r, 30);
}

TEST_F(GlRendererTest, ThinnedViewFillsInToTheFullImage) {
  for (size_t i = 0; i < storage.size(); ++i) {
    const float fx = static_cast<float>(i % 40) / 40.0f - 0.5f;
    const float fy = static_cast<float>(i / 40) / 25.0f - 0.5f;
    // Distinct depths make the nearest point win whatever the drawing order.
    storage[i] = {{fx * 2.0f, fy * 2.0f, 3.0f + static_cast<float>(i) * 0.001f},
                  {static_cast<uint8_t>(i % 251), 200, 90, 255}};
  }
  mesh->SetVertexCount(1000);
  renderer.SetFrameBudgetMs(0.0);
  Render();
  std::vector<uint8_t> full;
  ASSERT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), kW, kH, full));

  // Pretend points are dear: the first frame draws a subset, the next frames the rest.
  renderer.InvalidateCaches();
  renderer.SetFrameBudgetMs(1.0);
  renderer.SetPointCostMsPerMillion(4000.0);  // 1000 points = 4 ms: four subsets
  Render();
  EXPECT_FALSE(renderer.stats().screenComplete);
  EXPECT_EQ(renderer.stats().screenStride, 4);
  EXPECT_EQ(renderer.stats().pointsDrawn, 250);
  int frames = 1;
  while (!renderer.stats().screenComplete && frames < 10) {
    renderer.SetPointCostMsPerMillion(4000.0);
    Render();
    ++frames;
  }
  EXPECT_EQ(frames, 4);
  std::vector<uint8_t> refined;
  ASSERT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), kW, kH, refined));
  EXPECT_EQ(refined, full);
}

TEST_F(GlRendererTest, MeshesTextsAndBackgroundDraw) {
  Material blue{"Blue", 1.0f, {0.1f, 0.2f, 1.0f, 1.0f}};
  auto* box = scene.CreateNode("Box");
  box->SetPosition({-0.6f, 0, 3});
  box->SetLocalScale({0.5f, 0.5f, 0.5f});
  auto* mr = box->AddComponent<MeshRenderer>();
  mr->SetMesh(Mesh::Box());
  mr->SetMaterial(&blue);
  auto* textNode = scene.CreateNode("Text");
  textNode->SetPosition({0.6f, 0, 3});
  auto* text = textNode->AddComponent<TextMesh>();
  text->SetText("HH");
  text->characterSize = 0.6f;
  text->color = {1, 1, 0, 1};
  Texture2D bg;
  std::vector<uint8_t> rgb(4 * 4 * 3, 0);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i + 1] = 128;  // dark green
  ASSERT_TRUE(bg.SetPixels(4, 4, 3, rgb));
  cam->SetBackgroundImage(&bg);
  cam->SetBackgroundEnabled(true);
  Render();
  auto [bx, by] = At(box->position());
  const Rgba b = Pixel(bx, by);
  EXPECT_GT(b.b, 120);
  EXPECT_LT(b.r, 60);
  const Rgba corner = Pixel(2, 2);
  EXPECT_NEAR(corner.g, 128, 3);
  // Some yellow text pixels around the text's place.
  auto [tx, ty] = At(textNode->position());
  int yellow = 0;
  for (int dy = -12; dy <= 12; ++dy)
    for (int dx = -15; dx <= 15; ++dx) {
      const Rgba p = Pixel(std::clamp(tx + dx, 0, kW - 1), std::clamp(ty + dy, 0, kH - 1));
      if (p.r > 180 && p.g > 180 && p.b < 80) ++yellow;
    }
  EXPECT_GT(yellow, 10);
}

}  // namespace
}  // namespace engine

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/Application.h"
#include "engine/render/FontFile.h"
#include "engine/render/GlFontAtlas.h"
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
  // Which way point meshes are drawn: by GL, or splatted on the CPU and composed.
  virtual bool CpuPoints() const { return false; }

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(context.Create(kW, kH, &error)) << error;
    ASSERT_TRUE(renderer.Initialize());
    renderer.SetCpuPoints(CpuPoints());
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

// The behaviour both point paths share.
class PointPathTest : public GlRendererTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool CpuPoints() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Paths, PointPathTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cpu" : "Gl"; });

TEST_P(PointPathTest, PointsAppearWhereTheCameraProjectsThemAndClearedSlotsDrawNothing) {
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
  // The CPU path reads the points where they are and sends none.
  EXPECT_EQ(renderer.stats().bytesUploaded, CpuPoints() ? 0 : 16);
  EXPECT_GT(Pixel(x1, y1).b, 200);
  // Clearing a slot removes the point.
  storage[0] = {};
  mesh->MarkChanged(0, 1);
  Render();
  EXPECT_LT(Pixel(x0, y0).r, 30);
}

TEST_P(PointPathTest, UnchangedViewIsNotDrawnAgainAndAMovedCameraIs) {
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

TEST_P(PointPathTest, MeshesTextsAndBackgroundDraw) {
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

// Meshes wholly outside the view are not drawn at all; one larger than the view, whose box's
// corners all lie off the screen, still is, and one moved into the view after being left out is.
TEST_F(GlRendererTest, MeshesOnlyPartlyOrNotAtAllInViewDrawWhereTheyShow) {
  Material blue{"Blue", 1.0f, {0.1f, 0.2f, 1.0f, 1.0f}};
  auto* wall = scene.CreateNode("Wall");
  wall->SetPosition({0, 0, 3});
  wall->SetLocalScale({40.0f, 40.0f, 0.1f});  // corners far beyond every side of the view
  auto* mr = wall->AddComponent<MeshRenderer>();
  mr->SetMesh(Mesh::Box());
  mr->SetMaterial(&blue);
  Render();
  EXPECT_GT(Pixel(kW / 2, kH / 2).b, 120);
  EXPECT_GT(Pixel(1, 1).b, 120);
  struct Case {
    const char* where;
    Vector3 position;
    bool shows;
  };
  const Case cases[] = {{"behind the camera", {0, 0, -3}, false},
                        {"beyond the left edge", {-60, 0, 3}, false},
                        {"beyond the far plane", {0, 0, 5000}, false},
                        {"half in from the right", {20, 0, 3}, true},
                        {"back in front", {0, 0, 3}, true}};
  for (const Case& c : cases) {
    wall->SetPosition(c.position);
    Render();
    EXPECT_EQ(Pixel(kW / 2 + 2, kH / 2).b > 120, c.shows) << c.where;
  }
}

// Round widgets far away draw their stand-ins with fewer triangles, and a stand-in is used only
// where it looks the same: at the largest size it is drawn at, its outline and shading match the
// full mesh's but for a thin rim of pixels. A renderer given another mesh shows it.
TEST_F(GlRendererTest, SmallRoundMeshesDrawTheirStandInsWhereTheyLookTheSame) {
  pointsNode->SetActive(false);
  Material white{"White", 1.0f, {0.9f, 0.9f, 0.9f, 1.0f}};
  auto* ball = scene.CreateNode("Ball");
  auto* mr = ball->AddComponent<MeshRenderer>();
  mr->SetMesh(Mesh::Sphere());
  mr->SetMaterial(&white);
  // The unit ball spans about 83 / distance pixels on this target.
  const struct {
    float distance;
    int64_t triangles;
  } cases[] = {{2.0f, 768}, {4.5f, 192}, {20.0f, 192}, {2.5f, 768}};
  for (const auto& c : cases) {
    ball->SetPosition({0, 0, c.distance});
    Render();
    EXPECT_EQ(renderer.stats().trianglesDrawn, c.triangles) << c.distance;
  }
  // Moved away until the stand-in shows: it is then drawn at its largest.
  float distance = 2.0f;
  for (; distance < 10.0f; distance += 0.02f) {
    ball->SetPosition({0, 0, distance});
    Render();
    if (renderer.stats().trianglesDrawn < 768) break;
  }
  ASSERT_EQ(renderer.stats().trianglesDrawn, 192);
  std::vector<uint8_t> standIn, full;
  ASSERT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), kW, kH, standIn));
  auto whole = Mesh::Sphere();
  whole->coarser.reset();
  mr->SetMesh(whole);
  Render();
  EXPECT_EQ(renderer.stats().trianglesDrawn, 768);
  ASSERT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), kW, kH, full));
  // Pixels covered by one and not the other, and the shading's differences where both cover.
  auto lit = [](const std::vector<uint8_t>& px, size_t i) { return px[i] > 40; };
  int covered = 0, rim = 0, worst = 0, summed = 0;
  for (size_t i = 0; i < full.size(); i += 4) {
    covered += lit(full, i) ? 1 : 0;
    if (lit(full, i) != lit(standIn, i)) {
      ++rim;
    } else if (lit(full, i)) {
      const int d = std::abs(full[i] - standIn[i]);
      worst = std::max(worst, d);
      summed += d;
    }
  }
  EXPECT_GT(covered, 300) << distance;
  EXPECT_LE(rim, covered / 20) << distance;
  EXPECT_LE(summed, 2 * covered) << distance;  // two levels in 255 on average
  EXPECT_LE(worst, 32) << distance;
}

// A point that stands for a patch of surface covers the patch's size on screen: the whole number
// nearest to focal length x size / distance, never below the material's pixel size and never
// above the cap close up (8 pixels on this small target). Both paths alike.
TEST_P(PointPathTest, PatchPointsAreSizedByTheirDistance) {
  // 10 cm patches: 8.31 pixels across at 1 m with this camera (48 / tan 30 degrees x 0.1).
  const Material patch{"Patch", 2.0f, {1, 1, 1, 1}, 0.1f};
  pointsNode->GetComponent<PointMeshRenderer>()->SetMaterial(&patch);
  const struct {
    float distance;
    int size;
  } cases[] = {{0.8f, 8}, {1.5f, 6}, {2.0f, 4}, {3.0f, 3}, {8.0f, 2}};
  for (const auto& c : cases) {
    storage[0] = {{0, 0, c.distance}, {255, 255, 255, 255}};
    mesh->SetVertexCount(1);
    mesh->MarkChanged(0, 1);
    Render();
    std::vector<uint8_t> px;
    ASSERT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), kW, kH, px));
    int lit = 0;
    for (size_t i = 0; i < px.size(); i += 4) lit += px[i] > 128 ? 1 : 0;
    EXPECT_EQ(lit, c.size * c.size) << c.distance;
  }
}

// Eye-dome lighting in both paths: a near square of points over a far one darkens the far
// points along its edge and leaves flat parts and the near square alone, the same in both.
TEST_F(GlRendererTest, EyeDomeLightingDarkensTheFarSideOfADepthStepInBothPaths) {
  storage.clear();
  auto square = [&](float half, float z, uint8_t grey) {
    for (float x = -half; x <= half; x += 0.01f)
      for (float y = -half; y <= half; y += 0.01f)
        storage.push_back({{x, y, z}, {grey, grey, grey, 255}});
  };
  square(0.6f, 3.0f, 200);  // far
  square(0.2f, 2.0f, 250);  // near, in the middle
  mesh->SetVertexSource(storage.data(), static_cast<int32_t>(storage.size()));
  mesh->SetVertexCount(static_cast<int32_t>(storage.size()));
  std::vector<uint8_t> shots[2][2];  // [cpu][dome]
  for (int cpu = 0; cpu < 2; ++cpu)
    for (int dome = 0; dome < 2; ++dome) {
      renderer.SetCpuPoints(cpu == 1);
      cam->eyeDomeLighting = dome == 1;
      Render();
      ASSERT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), kW, kH, shots[cpu][dome]));
    }
  auto [cx, cy] = At({0, 0, 2.0f});
  auto [ex, ey] = At({0.2f, 0, 2.0f});  // the near square's right edge
  auto red = [&](const std::vector<uint8_t>& px, int x, int y) {
    return static_cast<int>(px[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4]);
  };
  for (int cpu = 0; cpu < 2; ++cpu) {
    const auto& flat = shots[cpu][0];
    const auto& lit = shots[cpu][1];
    EXPECT_EQ(red(lit, cx, cy), red(flat, cx, cy)) << "near middle, cpu " << cpu;
    EXPECT_EQ(red(lit, 10, cy), red(flat, 10, cy)) << "far flat part, cpu " << cpu;
    // Just outside the near square's edge the far points lie behind their neighbours.
    EXPECT_LT(red(lit, ex + 2, ey), red(flat, ex + 2, ey) * 0.7) << "cpu " << cpu;
  }
  int differing = 0;
  for (size_t i = 0; i < shots[0][1].size(); i += 4)
    if (std::abs(shots[0][1][i] - shots[1][1][i]) > 6) ++differing;
  EXPECT_LE(differing, 20) << "the two paths shade alike";
}

// Points of every size and a tint, in front of and behind a box, drawn both ways: the CPU splats
// must land on the same pixels with the same colours and hide behind the box the same way.
// 3D texts show names as typed: a character beyond Latin-1 is baked from the installed font that
// has it (Chinese from Noto CJK) the first time it is laid out; one that no font has shows as ?.
TEST_F(GlRendererTest, TextsBakeCharactersBeyondLatin1FromTheFontsThatHaveThem) {
  GlFontAtlas atlas;
  ASSERT_TRUE(atlas.Load(FontFile::Get()));
  std::vector<float> unknown, zhong, again, none;
  atlas.Layout(U"?", 1.0f, TextAnchor::UpperLeft, unknown);
  atlas.Layout(U"\u4E2D", 1.0f, TextAnchor::UpperLeft, zhong);
  atlas.Layout(U"\u4E2D", 1.0f, TextAnchor::UpperLeft, again);
  atlas.Layout(U"\uE000", 1.0f, TextAnchor::UpperLeft, none);  // private use: no font has it
  ASSERT_EQ(zhong.size(), 30u);  // one quad
  ASSERT_EQ(unknown.size(), 30u);
  // Its own place in the atlas (texture coordinates), the same each time it is laid out.
  EXPECT_NE(std::vector<float>(zhong.begin() + 3, zhong.begin() + 5),
            std::vector<float>(unknown.begin() + 3, unknown.begin() + 5));
  EXPECT_EQ(zhong, again);
  EXPECT_EQ(none, unknown);
  // An emoji beyond the basic plane, in a monochrome font's outline.
  std::vector<float> house;
  atlas.Layout(U"\U0001F3E0", 1.0f, TextAnchor::UpperLeft, house);
  ASSERT_EQ(house.size(), 30u);
  EXPECT_NE(std::vector<float>(house.begin() + 3, house.begin() + 5),
            std::vector<float>(unknown.begin() + 3, unknown.begin() + 5));
}

TEST_F(GlRendererTest, CpuSplatsMatchGlPointsAroundAMesh) {
  // Unshaded: the GL path's eye-dome pass also shades meshes, the splatter's only points.
  cam->eyeDomeLighting = false;
  Material grey{"Grey", 1.0f, {0.7f, 0.7f, 0.7f, 1.0f}};
  auto* box = scene.CreateNode("Box");
  box->SetPosition({0, 0, 3});
  box->SetLocalScale({0.8f, 0.8f, 0.8f});
  box->SetRotation(Euler(20.0f, 30.0f, 0.0f));  // a slanted face: depths vary across it
  auto* mr = box->AddComponent<MeshRenderer>();
  mr->SetMesh(Mesh::Box());
  mr->SetMaterial(&grey);

  const Material tinted{"Tinted", 2.0f, {1.0f, 0.5f, 0.25f, 1.0f}};
  const Material* materials[] = {&PointMaterials::Small(), &PointMaterials::Normal(),
                                 &PointMaterials::Big(), &tinted};
  std::vector<std::vector<PointVertex>> stores(4);
  std::vector<std::shared_ptr<PointMesh>> meshes;
  for (size_t k = 0; k < 4; ++k) {
    auto& st = stores[k];
    for (int i = 0; i < 24; ++i)
      for (int j = 0; j < 6; ++j) {
        const float x = -1.1f + static_cast<float>(i) * 0.095f;
        const float y = -0.9f + static_cast<float>(k) * 0.45f + static_cast<float>(j) * 0.06f;
        // Alternate rows in front of and behind the box; the box's own depth splits some.
        const float z = (j % 2 == 0 ? 2.2f : 3.9f) + static_cast<float>(i) * 0.013f;
        st.push_back({{x, y, z},
                      {static_cast<uint8_t>(40 + i * 8), static_cast<uint8_t>(200 - j * 20),
                       static_cast<uint8_t>(60 + k * 50), 255}});
      }
    auto m = std::make_shared<PointMesh>("Points " + std::to_string(k));
    m->SetVertexSource(st.data(), static_cast<int32_t>(st.size()));
    m->SetVertexCount(static_cast<int32_t>(st.size()));
    auto* r = scene.CreateNode("Points " + std::to_string(k))->AddComponent<PointMeshRenderer>();
    r->SetMesh(m);
    r->SetMaterial(materials[k]);
    meshes.push_back(m);
  }
  // Slots with colour but alpha 0, up in a corner nothing else covers: never drawn.
  storage[0] = {{-1.2f, 1.2f, 3.0f}, {255, 255, 255, 0}};
  storage[1] = {{-1.1f, 1.1f, 3.0f}, {255, 255, 0, 0}};
  // One point behind the box's middle and one in front of it.
  storage[2] = {{0.05f, 0.05f, 3.9f}, {255, 0, 0, 255}};
  storage[3] = {{-0.1f, -0.05f, 2.2f}, {0, 0, 255, 255}};
  mesh->SetVertexCount(4);

  renderer.SetCpuPoints(false);
  Render();
  std::vector<uint8_t> gl;
  ASSERT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), kW, kH, gl));
  renderer.SetCpuPoints(true);
  Render();
  EXPECT_EQ(renderer.stats().targetsRedrawn, 1);
  std::vector<uint8_t> cpu;
  ASSERT_TRUE(GlRenderer::ReadPixels(context.framebuffer(), kW, kH, cpu));

  int differing = 0, pointPixels = 0;
  for (size_t i = 0; i < gl.size(); i += 4) {
    int diff = 0;
    for (size_t c = 0; c < 3; ++c) diff = std::max(diff, std::abs(gl[i + c] - cpu[i + c]));
    if (diff > 2) ++differing;
    // Point colours have a strong green or blue; the grey box and black background do not.
    if (std::abs(gl[i + 1] - gl[i]) > 30 || std::abs(gl[i + 2] - gl[i]) > 30) ++pointPixels;
  }
  EXPECT_GT(pointPixels, 600);            // the scene really has points of all kinds
  EXPECT_LE(differing, 20) << differing;  // a few pixel-edge and depth ties at most

  auto px = [&](const Vector3& world) {
    auto [x, y] = At(world);
    const size_t i = (static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4;
    return Rgba{cpu[i], cpu[i + 1], cpu[i + 2]};
  };
  const Rgba hidden = px(storage[2].position), shown = px(storage[3].position);
  EXPECT_LT(hidden.r - hidden.b, 40);  // the grey box, not the red point
  EXPECT_GT(shown.b, 200);
  EXPECT_LT(shown.r, 40);
  // Nothing at all where the alpha-0 slots would be.
  for (const PointVertex& v : {storage[0], storage[1]}) {
    auto [x, y] = At(v.position);
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        const size_t i = (static_cast<size_t>(std::clamp(y + dy, 0, kH - 1)) * kW +
                          static_cast<size_t>(std::clamp(x + dx, 0, kW - 1))) *
                         4;
        EXPECT_EQ(cpu[i] + cpu[i + 1] + cpu[i + 2], 0);
      }
  }
}

}  // namespace
}  // namespace engine

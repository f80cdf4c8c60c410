// The simulated scene meshing sees a surface the same whether its file cuts it into few large
// triangles or into many small ones.

#include <memory>

#include <gtest/gtest.h>

#include "sim/Home.h"
#include "sim/SceneMeshing.h"

namespace sim {
namespace {

// A 4 x 2.5 m wall 2 m in front of the origin, as quads of `edge` metres.
std::unique_ptr<Home> Wall(float edge) {
  auto home = std::make_unique<Home>();
  const int m = home->AddMaterial(Material{});
  const int nx = static_cast<int>(4.0f / edge + 0.5f), ny = static_cast<int>(2.5f / edge + 0.5f);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const float x0 = -2.0f + 4.0f * i / nx, x1 = -2.0f + 4.0f * (i + 1) / nx;
      const float y0 = -1.25f + 2.5f * j / ny, y1 = -1.25f + 2.5f * (j + 1) / ny;
      home->AddQuad({x0, y0, 2.0f}, {x1, y0, 2.0f}, {x1, y1, 2.0f}, {x0, y1, 2.0f}, m);
    }
  home->Build();
  return home;
}

TEST(SceneMeshingTest, OneLookSeesAWallWhateverItsTriangles) {
  for (const float edge : {4.0f, 0.1f, 0.04f, 0.025f}) {
    const std::unique_ptr<Home> home = Wall(edge);
    SceneMeshingSettings s;
    s.vertexNoise = 0.0f;
    SceneMeshing meshing(*home, s);
    meshing.Observe(CameraPose{}, 2.0f, 2.0f);
    // A fixed count of tests per look saw 50 % of the large wall (split to 12 cm), 33 % of it in
    // 4 cm triangles and 17 % in 2.5 cm ones.
    EXPECT_GT(meshing.seenTriangles(), meshing.totalTriangles() * 95 / 100)
        << edge << " m: " << meshing.seenTriangles() << " of " << meshing.totalTriangles();
  }
}

}  // namespace
}  // namespace sim

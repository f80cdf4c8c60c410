// Mesh-file homes look as their files say: pixels of the simulated camera image, against the
// colour the sample file puts at the point each pixel sees, for every way a file gives colour.

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "CapturedFrames.h"
#include "common/TempFolder.h"
#include "sim/HomeLoader.h"
#include "sim/SampleHome.h"

namespace sim {
namespace {

struct Tally {
  int checks = 0, wrong = 0, worst = 0;
};

// Random pixels of frames along the tour of the sample home, each compared with the file's
// colour at the point it shows, tallied by how the file colours that point.
std::map<SampleAppearance, Tally> CheckPixels(SampleHomeKind kind) {
  const havrelo::test::TempFolder folder;
  const SampleHome sample(kind);
  std::string path, error;
  EXPECT_TRUE(sample.Write(folder.Path().string(), path, error)) << error;
  std::shared_ptr<Home> home = HomeLoader::Load(path, error);
  EXPECT_NE(home, nullptr) << error;
  std::map<SampleAppearance, Tally> out;
  if (home == nullptr) return out;
  SimArDeviceSettings s;
  s.screenWidth = 1080;  // the camera image's aspect: no crop between image and screen
  s.screenHeight = 1440;
  FrameRig rig(home, s);
  rig.every = 60;
  rig.Run(30 * 40);
  EXPECT_GE(rig.frames.size(), 15u);
  std::mt19937 rng(5);
  for (const Captured& f : rig.frames)
    for (int i = 0; i < 400; ++i) {
      const int c = static_cast<int>(rng() % FrameRig::kW),
                r = static_cast<int>(rng() % FrameRig::kH);
      Vector3 d;
      HomeHit hit;
      if (!Unproject(f, (c + 0.5f) / FrameRig::kW, (r + 0.5f) / FrameRig::kH, d) ||
          !home->Raycast(f.position, d, 100.0f, hit))
        continue;
      const std::optional<SampleColor> want = sample.ColorAt(hit.point);
      if (!want) continue;
      const uint8_t* px =
          &f.rgb[(static_cast<size_t>(r) * FrameRig::kW + static_cast<size_t>(c)) * 3];
      const int e = std::max({std::abs(px[0] - want->color.r), std::abs(px[1] - want->color.g),
                              std::abs(px[2] - want->color.b)});
      Tally& t = out[want->appearance];
      ++t.checks;
      t.wrong += e > 2;
      t.worst = std::max(t.worst, e);
    }
  return out;
}

TEST(MeshAppearanceTest, CameraPixelsShowTheFilesColours) {
  struct Case {
    const char* what;
    SampleHomeKind kind;
    SampleAppearance appearance;
  };
  using K = SampleHomeKind;
  using A = SampleAppearance;
  std::map<K, std::map<A, Tally>> tallies;
  for (const Case& c :
       {Case{"PLY colours, one per face", K::VertexColoredPly, A::FaceColors},
        Case{"PLY colours across large triangles", K::VertexColoredPly, A::VertexGradient},
        Case{"OBJ Kd", K::TexturedObj, A::MaterialColor},
        Case{"OBJ map_Kd in a PNG file", K::TexturedObj, A::FileTexture},
        Case{"glTF baseColorFactor", K::EmbeddedGlb, A::MaterialColor},
        Case{"glTF texture embedded in the GLB, times the factor", K::EmbeddedGlb,
             A::EmbeddedTexture}}) {
    if (!tallies.contains(c.kind)) tallies[c.kind] = CheckPixels(c.kind);
    const Tally& t = tallies[c.kind][c.appearance];
    EXPECT_GE(t.checks, 200) << c.what;
    EXPECT_EQ(t.wrong, 0) << c.what << ": " << t.wrong << " of " << t.checks
                          << " pixels more than 2 levels off, worst " << t.worst;
  }
}

// A file written with z up in centimetres, loaded with the options that say so, is the same
// home as the one written with y up in metres.
TEST(MeshAppearanceTest, UpAxisAndScaleBringFilesWrittenOtherwiseToMetresWithYUp) {
  const havrelo::test::TempFolder folder;
  for (const SampleHomeKind kind : {SampleHomeKind::VertexColoredPly, SampleHomeKind::TexturedObj,
                                    SampleHomeKind::EmbeddedGlb}) {
    const SampleHome sample(kind);
    std::string plain, other, error;
    ASSERT_TRUE(sample.Write((folder.Path() / "plain").string(), plain, error)) << error;
    const MeshFileOptions zUpCm{UpAxis::Z, 0.01f};
    ASSERT_TRUE(sample.Write((folder.Path() / "z-up").string(), other, error, zUpCm)) << error;
    auto a = HomeLoader::Load(plain, error);
    auto b = HomeLoader::Load(other, zUpCm, error);
    ASSERT_TRUE(a && b) << error;
    ASSERT_EQ(a->vertices.size(), b->vertices.size());
    for (size_t i = 0; i < a->vertices.size(); ++i)
      ASSERT_LT(engine::Distance(a->vertices[i], b->vertices[i]), 1e-4f) << i;
    EXPECT_NEAR(a->bounds().Max().y, 2.5f, 1e-4f);
    EXPECT_EQ(HomeLoader::Load(plain, MeshFileOptions{UpAxis::Y, 0.0f}, error), nullptr);
  }
}

// Binary PLY data whose first byte reads as white space (x = 3.06 begins with 0x0A) keeps every
// value where it is, with vertex colours or without.
TEST(MeshAppearanceTest, BinaryPlyDataStartingWithWhiteSpaceIsReadInPlace) {
  const havrelo::test::TempFolder folder;
  for (const bool colors : {true, false}) {
    const auto path = folder.Path() / (colors ? "coloured.ply" : "plain.ply");
    {
      std::ofstream f(path, std::ios::binary);
      f << "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\n"
           "property float y\nproperty float z\n"
        << (colors ? "property uchar red\nproperty uchar green\nproperty uchar blue\n" : "")
        << "element face 2\nproperty list uchar int vertex_indices\nend_header\n";
      const float corners[4][3] = {{3.06f, 0, 0}, {4.06f, 0, 0}, {4.06f, 1, 0}, {3.06f, 1, 0}};
      const uint8_t red[3] = {200, 40, 40};
      for (const auto& c : corners) {
        f.write(reinterpret_cast<const char*>(c), sizeof c);
        if (colors) f.write(reinterpret_cast<const char*>(red), 3);
      }
      const int32_t faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (const auto& t : faces) {
        f.put(3);
        f.write(reinterpret_cast<const char*>(t), sizeof t);
      }
    }
    std::string error;
    auto home = HomeLoader::Load(path.string(), error);
    ASSERT_NE(home, nullptr) << error;
    ASSERT_EQ(home->vertices.size(), 4u);
    EXPECT_EQ(home->vertices[0], (Vector3{3.06f, 0, 0}));
    EXPECT_EQ(home->vertices[2], (Vector3{4.06f, 1, 0}));
    HomeHit hit;
    ASSERT_TRUE(home->Raycast({3.5f, 0.3f, -1}, {0, 0, 1}, 10.0f, hit));
    if (colors) {
      EXPECT_EQ(home->ColorAt(hit), (Color32{200, 40, 40, 255}));
    }
  }
}

}  // namespace
}  // namespace sim

/*
 * Checks simulated homes by firing rays at them and reading the colour where they hit, and by
 * sending a camera walk through them. Generated homes carry their own room and door lists, which
 * serve as the known answers; homes loaded from files written to a temporary folder are checked
 * against the geometry and colours in those files. Seeds are fixed and each test builds its own
 * homes, so the tests can run in any order.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/TempFolder.h"
#include "sim/CameraWalk.h"
#include "sim/GroundTruthWriter.h"
#include "sim/HomeGenerator.h"
#include "sim/HomeLoader.h"

namespace sim {
namespace {

// Seed 42 is generated twice and must match exactly, while seed 43 must differ, which shows that
// the seed really reaches the geometry.
TEST(HomeTest, PresetsAreDeterministicAndFurnished) {
  struct Case {
    HomePreset preset;
    size_t rooms, doors;
  };
  for (const Case c : {Case{HomePreset::Studio, 1, 0}, Case{HomePreset::TwoRoomApartment, 2, 1},
                       Case{HomePreset::LargerFloor, 6, 5}}) {
    auto a = HomeGenerator::Generate(c.preset, 42);
    auto b = HomeGenerator::Generate(c.preset, 42);
    auto other = HomeGenerator::Generate(c.preset, 43);
    EXPECT_EQ(a->rooms.size(), c.rooms);
    EXPECT_EQ(a->doors.size(), c.doors);
    EXPECT_EQ(a->vertices, b->vertices);
    EXPECT_EQ(a->indices, b->indices);
    EXPECT_NE(a->vertices, other->vertices);
    // Furniture adds far more than the room shells (6 quads a room plus openings).
    EXPECT_GT(a->triangleCount(), c.rooms * 200);
    // No surface is pure red: the scan treats that colour as a failed sample.
    for (const Material& m : a->materials) {
      // Both colours of a material are checked because either can show on a surface. Only exactly
      // (255, 0, 0) is barred.
      EXPECT_FALSE(m.base.r == 255 && m.base.g == 0 && m.base.b == 0);
      EXPECT_FALSE(m.second.r == 255 && m.second.g == 0 && m.second.b == 0);
    }
  }
}

TEST(HomeTest, RoomsAreClosedAndPatterned) {
  auto home = HomeGenerator::Generate(HomePreset::TwoRoomApartment, 5);
  for (const HomeRoom& r : home->rooms) {
    const Vector3 c{r.center().x, 1.4f, r.center().z};
    // Every horizontal direction from a room's centre meets a surface within the floor.
    for (int k = 0; k < 36; ++k) {
      const float a = static_cast<float>(k) * 10.0f * engine::kDeg2Rad;
      HomeHit hit;
      // A ray may end on furniture or pass a doorway into the next room; what matters is that none
      // escapes through a gap.
      ASSERT_TRUE(home->Raycast(c, {std::sin(a), 0.0f, std::cos(a)}, 50.0f, hit)) << r.name << k;
    }
    HomeHit down, up;
    ASSERT_TRUE(home->Raycast(c, {0, -1, 0}, 10.0f, down));
    // A distance equal to the start height means that the floor lies at zero and that no furniture
    // stands under the room's centre.
    EXPECT_NEAR(down.distance, 1.4f, 1e-4f);
    ASSERT_TRUE(home->Raycast(c, {0, 1, 0}, 10.0f, up));
    EXPECT_NEAR(up.point.y, r.max.y, 1e-4f);
  }
  // A patterned floor shows more than one colour along a line.
  std::vector<Color32> seen;
  const HomeRoom& r = home->rooms[0];
  // Walks the room's diagonal in about 90 steps. Rays start at 0.3 m, below anything that hangs
  // higher, such as a table top, which would otherwise hide the floor.
  for (float f = 0.05f; f < 0.95f; f += 0.01f) {
    HomeHit hit;
    const Vector3 p = engine::Lerp(r.min, r.max, f);
    ASSERT_TRUE(home->Raycast({p.x, 0.3f, p.z}, {0, -1, 0}, 5.0f, hit));
    const Color32 col = home->ColorAt(hit);
    if (std::find(seen.begin(), seen.end(), col) == seen.end()) seen.push_back(col);
  }
  EXPECT_GE(seen.size(), 2u);
}

TEST(HomeTest, WalkVisitsEveryRoomWithoutPassingThroughSurfaces) {
  auto home = HomeGenerator::Generate(HomePreset::LargerFloor, 9);
  CameraWalkSettings ws;
  ws.speed = 0.8f;
  CameraWalk walk(*home, ws);
  std::vector<bool> visited(home->rooms.size(), false);
  CameraPose prev = walk.PoseAt(0.0);
  float minYaw = 1e9f, maxYaw = -1e9f;
  for (double t = 0.0; t < walk.duration(); t += 1.0 / 30.0) {
    const CameraPose p = walk.PoseAt(t);
    EXPECT_NEAR(p.position.y, ws.eyeHeight, 1e-4f);
    for (size_t i = 0; i < home->rooms.size(); ++i) {
      const Vector3 c = home->rooms[i].center();
      // Being inside a room is not enough: the walk must come within 0.2 m of its centre, measured
      // on the floor plane because eye height differs from the centre's.
      if (std::hypot(p.position.x - c.x, p.position.z - c.z) < 0.2f) visited[i] = true;
    }
    const Vector3 step = p.position - prev.position;
    const float len = engine::Magnitude(step);
    // The first step has zero length, as has any pause, and dividing by it would give no
    // direction. The ray runs 0.2 m past the step, so the camera must also keep its distance from
    // what lies ahead.
    if (len > 1e-5f) {
      HomeHit hit;
      EXPECT_FALSE(home->Raycast(prev.position, step / len, len + 0.2f, hit)) << t;
    }
    const Vector3 f = engine::Rotate(p.rotation, engine::vec::Forward);
    // Yaw is 0 along +z and pi/2 along +x, within -pi to pi. The widest possible spread is about
    // 6.28, so the 5.0 asked for below is some 286 degrees.
    const float yaw = std::atan2(f.x, f.z);
    minYaw = std::min(minYaw, yaw);
    maxYaw = std::max(maxYaw, yaw);
    prev = p;
  }
  for (size_t i = 0; i < visited.size(); ++i) EXPECT_TRUE(visited[i]) << home->rooms[i].name;
  EXPECT_GT(maxYaw - minYaw, 5.0f);  // the head turns all the way round
  // Same settings, same tour.
  CameraWalk again(*home, ws);
  EXPECT_EQ(again.PoseAt(17.3).position, walk.PoseAt(17.3).position);
}

TEST(HomeTest, ManualWalkMovesAlongTheHeading) {
  auto home = HomeGenerator::Generate(HomePreset::Studio, 1);
  CameraWalk walk(*home, {});
  walk.SetManual(true, 0.0);
  // Look turns by an amount relative to the current heading, so the present yaw is subtracted to
  // end at 90 degrees.
  walk.Look(90.0f - engine::ToEuler(walk.manualPose().rotation).y, 0.0f);  // face +x
  const Vector3 start = walk.manualPose().position;
  // Facing +x, right is -z, hence the expected -0.5. Walking by hand stops at walls, so this needs
  // open floor beside the start; another preset or seed may not offer it.
  walk.Walk(1.0f, 0.5f);
  const Vector3 d = walk.manualPose().position - start;
  EXPECT_NEAR(d.x, 1.0f, 1e-4f);
  EXPECT_NEAR(d.z, -0.5f, 1e-4f);
  EXPECT_NEAR(d.y, 0.0f, 1e-6f);
  // Pitch is limited to 80 degrees, however large the turn.
  walk.Look(0.0f, 500.0f);
  EXPECT_NEAR(engine::ToEuler(walk.manualPose().rotation).x, 80.0f, 1e-3f);
}

TEST(HomeTest, LoadsVertexColouredPlyAndRejectsBadFiles) {
  const havrelo::test::TempFolder folder;
  const std::filesystem::path dir = folder.Path();
  const auto ply = dir / "quad.ply";
  {
    // The block closes the stream, so the whole text is on disk before the loader opens the file.
    std::ofstream f(ply);
    f << "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
         "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
         "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 2 0 200 0\n1 0 2 0 200 0\n1 1 2 0 0 200\n0 1 2 0 0 200\n3 0 1 2\n3 0 2 3\n";
  }
  std::string error;
  auto home = HomeLoader::Load(ply.string(), error);
  ASSERT_NE(home, nullptr) << error;
  EXPECT_EQ(home->triangleCount(), 2u);
  HomeHit hit;
  ASSERT_TRUE(home->Raycast({0.5f, 0.02f, 0}, {0, 0, 1}, 10.0f, hit));
  // The lower corners are green and the upper ones blue. At height 0.02 blending leaves 0.98 * 200
  // = 196 of green, so 180 allows for rounding but not for one flat colour per triangle.
  const Color32 low = home->Albedo(hit.triangle, hit.point, hit.u, hit.v);
  EXPECT_GT(low.g, 180);
  ASSERT_TRUE(home->Raycast({0.5f, 0.98f, 0}, {0, 0, 1}, 10.0f, hit));
  EXPECT_GT(home->Albedo(hit.triangle, hit.point, hit.u, hit.v).b, 180);
  EXPECT_TRUE(home->rooms.empty());  // a file has no room layout of its own
  // A file that gives no colour at all shows its surfaces white, not in a grey of our making.
  std::ofstream(dir / "plain.obj") << "v 0 0 2\nv 1 0 2\nv 1 1 2\nf 1 2 3\n";
  auto plain = HomeLoader::Load((dir / "plain.obj").string(), error);
  ASSERT_NE(plain, nullptr) << error;
  // The single triangle covers only the half where x exceeds y; a ray at (0.2, 0.8) would miss it.
  ASSERT_TRUE(plain->Raycast({0.8f, 0.2f, 0}, {0, 0, 1}, 10.0f, hit));
  EXPECT_EQ(plain->ColorAt(hit), (Color32{255, 255, 255, 255}));

  const auto bad = dir / "bad.ply";
  // The header promises far more vertices than the two numbers that follow, so loading must end
  // with null and a message.
  std::ofstream(bad) << "ply\nformat ascii 1.0\nelement vertex 99999999999\nend_header\n1 2";
  EXPECT_EQ(HomeLoader::Load(bad.string(), error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(HomeLoader::Load((dir / "missing.obj").string(), error), nullptr);
}

TEST(HomeTest, LoadsTexturedObj) {
  const havrelo::test::TempFolder folder;
  const std::filesystem::path dir = folder.Path();
  // 2 x 2 texture: top row green, blue; bottom row white, black (rows are stored top first).
  const uint8_t px[] = {0, 200, 0, 0, 0, 200, 250, 250, 250, 10, 10, 10};
  std::string error;
  ASSERT_TRUE(GroundTruthWriter::WritePng((dir / "tex.png").string(), 2, 2, px, error)) << error;
  std::ofstream(dir / "quad.mtl") << "newmtl m\nKd 1 1 1\nmap_Kd tex.png\n";
  std::ofstream(dir / "quad.obj")
      << "mtllib quad.mtl\nv 0 0 2\nv 1 0 2\nv 1 1 2\nv 0 1 2\n"
         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl m\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";
  auto home = HomeLoader::Load((dir / "quad.obj").string(), error);
  ASSERT_NE(home, nullptr) << error;
  struct Case {
    float x, y;
    Color32 want;
  };
  // Texture coordinates equal x and y here, with v counted from the bottom, so y 0.75 reads the
  // top row. The points are texel centres, where blending between neighbours adds nothing.
  for (const Case& c :
       {Case{0.25f, 0.75f, {0, 200, 0, 255}}, Case{0.75f, 0.75f, {0, 0, 200, 255}},
        Case{0.25f, 0.25f, {250, 250, 250, 255}}, Case{0.75f, 0.25f, {10, 10, 10, 255}}}) {
    HomeHit hit;
    ASSERT_TRUE(home->Raycast({c.x, c.y, 0}, {0, 0, 1}, 10.0f, hit));
    EXPECT_EQ(home->Albedo(hit.triangle, hit.point, hit.u, hit.v), c.want) << c.x << "," << c.y;
  }
  // Textures are read below the model's folder only: a path out of it, or a link out of it,
  // leaves the surface in its Kd colour.
  std::filesystem::create_directories(dir / "model");
  // The link's name looks as if it stays inside the folder, so the loader must go by where it
  // leads and not by the path's text alone.
  std::filesystem::create_symlink(dir / "tex.png", dir / "model" / "link.png");
  for (const char* texture : {"../tex.png", "link.png"}) {
    std::ofstream(dir / "model" / "quad.mtl")
        << "newmtl m\nKd 0.5 0.5 0.5\nmap_Kd " << texture << "\n";
    // The second round finds the file already there, and copy_file would throw without the
    // overwrite option. The copy picks up the quad.mtl beside it.
    std::filesystem::copy_file(dir / "quad.obj", dir / "model" / "quad.obj",
                               std::filesystem::copy_options::overwrite_existing);
    auto outside = HomeLoader::Load((dir / "model" / "quad.obj").string(), error);
    ASSERT_NE(outside, nullptr) << error;
    HomeHit hit;
    ASSERT_TRUE(outside->Raycast({0.25f, 0.75f, 0}, {0, 0, 1}, 10.0f, hit));
    // Kd 0.5 gives 127.5, rounded to 128. Had the texture been read, this point would be green.
    EXPECT_EQ(outside->ColorAt(hit), (Color32{128, 128, 128, 255})) << texture;
  }
}

}  // namespace
}  // namespace sim

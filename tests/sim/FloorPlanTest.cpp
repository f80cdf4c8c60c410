// The floor plan found in a home's geometry, the tour planned on it and what that tour sees:
// generated homes (whose rooms and doors are known) and a home read back from a mesh file,
// turned and lifted so that nothing can lean on axes or a floor at zero.

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

#include <gtest/gtest.h>
#include <unistd.h>

#include "sim/CameraWalk.h"
#include "sim/FloorPlan.h"
#include "sim/GroundTruthWriter.h"
#include "sim/HomeGenerator.h"
#include "sim/HomeLoader.h"
#include "sim/SimArDevice.h"
#include "sim/SurfaceSampler.h"
#include "sim/WalkCoverage.h"

namespace sim {
namespace {

// The generated home turned by `degrees` about the vertical and lifted, through a PLY file.
std::unique_ptr<Home> TurnedMeshFile(HomePreset preset, uint32_t seed, float degrees, float lift) {
  auto home = HomeGenerator::Generate(preset, seed);
  Home turned;
  const engine::Quaternion q = engine::Euler(0.0f, degrees, 0.0f);
  for (const Vector3& v : home->vertices)
    turned.vertices.push_back(engine::Rotate(q, v) + Vector3{0.0f, lift, 0.0f});
  turned.indices = home->indices;
  turned.triangleMaterial = home->triangleMaterial;
  turned.materials = home->materials;
  turned.Build();
  const auto file =
      std::filesystem::temp_directory_path() / ("floorplan_" + std::to_string(::getpid()) + ".ply");
  std::string error;
  EXPECT_TRUE(GroundTruthWriter::WriteHomePly(turned, file.string(), 0.6f, error)) << error;
  auto loaded = HomeLoader::Load(file.string(), error);
  EXPECT_NE(loaded, nullptr) << error;
  std::filesystem::remove(file);
  return loaded;
}

TEST(FloorPlanTest, FindsTheRoomsAndDoorsOfGeneratedHomes) {
  struct Case {
    HomePreset preset;
    uint32_t seed;
  };
  for (const Case c : {Case{HomePreset::Studio, 2}, Case{HomePreset::TwoRoomApartment, 3},
                       Case{HomePreset::LargerFloor, 4}}) {
    auto home = HomeGenerator::Generate(c.preset, c.seed);
    const FloorPlan plan = FloorPlan::Analyse(*home);
    EXPECT_NEAR(plan.floorHeight, 0.0f, 1e-4f);
    ASSERT_EQ(plan.rooms.size(), home->rooms.size()) << home->name;
    ASSERT_EQ(plan.doors.size(), home->doors.size()) << home->name;
    // Each generated room holds the most open place of exactly one found room; doors are found
    // in the doorways.
    std::vector<int> found(home->rooms.size(), 0);
    for (const FloorPlan::Room& r : plan.rooms) {
      const Vector3 v = r.viewpoints.front();
      for (size_t g = 0; g < home->rooms.size(); ++g)
        found[g] += v.x > home->rooms[g].min.x && v.x < home->rooms[g].max.x &&
                    v.z > home->rooms[g].min.z && v.z < home->rooms[g].max.z;
      EXPECT_GT(r.area, 2.0f);
      for (const Vector3& p : r.viewpoints) EXPECT_TRUE(plan.Walkable(p.x, p.z));
    }
    for (size_t g = 0; g < found.size(); ++g) EXPECT_EQ(found[g], 1) << home->rooms[g].name;
    for (const FloorPlan::Door& d : plan.doors) {
      float nearest = 1e9f;
      for (const HomeDoor& g : home->doors)
        nearest = std::min(nearest, std::hypot(d.center.x - g.center.x, d.center.z - g.center.z));
      EXPECT_LT(nearest, 0.3f) << home->name;
    }
    // Nothing walkable inside furniture or walls: the floor right below is seen from eye height.
    for (const Vector3& p : plan.WalkablePlaces(0.3f)) {
      HomeHit hit;
      ASSERT_TRUE(home->Raycast(p + Vector3{0, 1.6f, 0}, {0, -1, 0}, 2.0f, hit));
      EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f) << p.x << "," << p.z;
    }
  }
  // No floor at all: an empty plan, and the walk stands still in the model's middle.
  Home wall;
  wall.AddQuad({0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}, wall.AddMaterial({}));
  // A damaged file's corners: not a number, infinite.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  wall.AddQuad({nan, 0, 0}, {1, nan, 0}, {inf, 1, 0}, {0, 1, -inf}, 0);
  wall.Build();
  double area = 0.0;
  for (const SurfaceSample& p : SurfaceSampler::Sample(wall, 0.1f)) area += p.area;
  EXPECT_NEAR(area, 1.0, 1e-4);
  EXPECT_TRUE(FloorPlan::Analyse(wall).empty());
  const CameraWalk walk(wall, {});
  EXPECT_NEAR(walk.PoseAt(3.0).position.x, 0.5f, 1e-5f);
  EXPECT_EQ(walk.plan(), nullptr);
}

TEST(FloorPlanTest, AMeshFileHomeIsWalkedThroughEveryRoomClearOfTheGeometry) {
  const float lift = 0.7f;
  auto home = TurnedMeshFile(HomePreset::LargerFloor, 5, 30.0f, lift);
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->rooms.empty());
  CameraWalkSettings ws;
  const CameraWalk walk(*home, ws);
  ASSERT_NE(walk.plan(), nullptr);
  const FloorPlan& plan = *walk.plan();
  EXPECT_NEAR(plan.floorHeight, lift, 1e-3f);
  EXPECT_EQ(plan.rooms.size(), 6u);
  EXPECT_EQ(plan.doors.size(), 5u);
  std::vector<bool> visited(plan.rooms.size(), false);
  CameraPose prev = walk.PoseAt(0.0);
  const double dt = 1.0 / 30.0;
  float fastest = 0.0f;
  for (double t = dt; t <= walk.duration() + dt; t += dt) {
    const CameraPose p = walk.PoseAt(t);
    ASSERT_NEAR(p.position.y, lift + ws.eyeHeight, 1e-3f);
    // On the walkable floor (give or take a grid cell's corner that a straight leg may clip).
    ASSERT_GE(plan.Clearance(p.position.x, p.position.z), 0.2f) << t;
    const int room = plan.RoomAt(p.position.x, p.position.z);
    if (room >= 0) visited[static_cast<size_t>(room)] = true;
    const Vector3 step = p.position - prev.position;
    const float len = engine::Magnitude(step);
    fastest = std::max(fastest, len / static_cast<float>(dt));
    if (len > 1e-5f) {
      HomeHit hit;
      EXPECT_FALSE(home->Raycast(prev.position, step / len, len + 0.2f, hit)) << t;
    }
    // Nothing within a body's reach sideways either, at chest and at knee height.
    for (float y : {-0.4f, -1.0f})
      for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * 45.0f * engine::kDeg2Rad;
        HomeHit hit;
        EXPECT_FALSE(
            home->Raycast(p.position + Vector3{0, y, 0}, {std::sin(a), 0, std::cos(a)}, 0.2f, hit))
            << t;
      }
    prev = p;
  }
  for (size_t r = 0; r < visited.size(); ++r) EXPECT_TRUE(visited[r]) << r;
  EXPECT_LE(fastest, ws.speed * 1.01f);  // walking pace, and the loop closes without a jump
}

TEST(FloorPlanTest, ToursSeeNearlyAllThatCanBeSeenFromTheFloor) {
  CoverageSettings cs;
  cs.spacing = 0.12f;
  cs.posesPerSecond = 4.0;
  struct Case {
    std::string name;
    std::shared_ptr<Home> home;
  };
  std::vector<Case> cases = {
      {"studio", HomeGenerator::Generate(HomePreset::Studio, 1)},
      {"two-room", HomeGenerator::Generate(HomePreset::TwoRoomApartment, 1)},
      {"two-room mesh file", TurnedMeshFile(HomePreset::TwoRoomApartment, 6, -50.0f, -0.3f)}};
  for (const Case& c : cases) {
    ASSERT_NE(c.home, nullptr);
    const CameraWalk walk(*c.home, {});
    const Coverage cov = WalkCoverage::Measure(*c.home, walk, 0.0, cs);
    EXPECT_GE(cov.shareOfVisible(), 0.95) << c.name;
    EXPECT_GT(cov.visible, 0.5 * cov.surface) << c.name;
    EXPECT_LE(cov.seen, cov.surface) << c.name;
    // The first few seconds see only part of it.
    EXPECT_LT(WalkCoverage::Measure(*c.home, walk, 3.0, cs).share(), cov.share()) << c.name;
  }
}

// At a viewpoint the phone is aimed so that everything it is to look at comes into view: walls
// from the skirting to the ceiling line, near and far, the floor down to the feet, a patch behind
// it, from whichever heading it arrives with.
TEST(FloorPlanTest, ALookBringsEverySightIntoView) {
  const Vector3 eye{0.3f, 1.45f, -0.4f};
  const SimArDeviceSettings device;
  const CoverageSettings view = CoverageSettings::ForDisplay(device.longSideFovDegrees,
                                                             device.screenWidth,
                                                             device.screenHeight);
  struct Case {
    const char* name;
    std::vector<Vector3> sights;
  };
  std::vector<Case> cases(3);
  cases[0].name = "a 4 x 5 m room's walls and floor";
  for (float a = -2.0f; a <= 2.0f; a += 0.1f)
    for (float y = 0.0f; y <= 2.5f; y += 0.1f) {
      cases[0].sights.push_back({a, y, -2.5f});
      cases[0].sights.push_back({a, y, 2.5f});
    }
  for (float a = -2.5f; a <= 2.5f; a += 0.1f)
    for (float y = 0.0f; y <= 2.5f; y += 0.1f) {
      cases[0].sights.push_back({-2.0f, y, a});
      cases[0].sights.push_back({2.0f, y, a});
    }
  for (float x = -2.0f; x <= 2.0f; x += 0.2f)
    for (float z = -2.5f; z <= 2.5f; z += 0.2f)
      if (std::hypot(x - eye.x, z - eye.z) > 0.4f) cases[0].sights.push_back({x, 0.0f, z});
  cases[1].name = "a wall 0.6 m away, up to its ceiling line";
  for (float a = -1.0f; a <= 1.0f; a += 0.05f)
    for (float y = 0.0f; y <= 2.5f; y += 0.05f) cases[1].sights.push_back({a, y, eye.z + 0.6f});
  cases[2].name = "a patch behind";
  cases[2].sights = {{0.1f, 0.4f, -1.5f}, {0.5f, 0.6f, -1.7f}, {0.3f, 0.5f, -1.6f}};
  for (const Case& c : cases)
    for (float heading : {0.0f, 100.0f, -170.0f}) {
      const std::vector<CameraWalk::Aim> aims = CameraWalk::PlanLook(eye, c.sights, heading);
      EXPECT_LE(aims.size(), 45u) << c.name;  // three passes round at most
      for (const Vector3& p : c.sights) {
        bool seen = false;
        for (const CameraWalk::Aim& a : aims) {
          const engine::Quaternion q = engine::Euler(a.pitch, a.yaw, 0.0f);
          const Vector3 d = p - eye;
          const float z = engine::Dot(d, engine::Rotate(q, engine::vec::Forward));
          seen |= z > 0.0f &&
                  std::fabs(engine::Dot(d, engine::Rotate(q, engine::vec::Right))) <=
                      view.tanHalfHorizontal * z &&
                  std::fabs(engine::Dot(d, engine::Rotate(q, engine::vec::Up))) <=
                      view.tanHalfVertical * z;
        }
        EXPECT_TRUE(seen) << c.name << ", heading " << heading << ": " << engine::ToString(p, 2);
      }
    }
  EXPECT_TRUE(CameraWalk::PlanLook(eye, {}, 0.0f).empty());
}

// Walking by hand stays on the walkable floor: straight into a wall stops at it, at a slant
// slides along it, and a long walk in any direction never leaves the floor.
TEST(FloorPlanTest, AWalkerByHandStaysOnTheFloorAndSlidesAlongWalls) {
  auto home = HomeGenerator::Generate(HomePreset::TwoRoomApartment, 1);
  CameraWalk walk(*home, {});
  ASSERT_NE(walk.plan(), nullptr);
  const FloorPlan& plan = *walk.plan();
  walk.SetManual(true, 0.0);
  auto position = [&walk] { return walk.manualPose().position; };
  // Face +z (the generated walls run along the axes) and walk into the wall ahead.
  walk.Look(-engine::ToEuler(walk.manualPose().rotation).y, 0.0f);
  Vector3 last = position();
  int stuck = 0;
  for (int i = 0; i < 400 && stuck < 5; ++i) {
    walk.Walk(0.03f, 0.0f);
    const Vector3 p = position();
    ASSERT_TRUE(plan.Walkable(p.x, p.z)) << p.x << "," << p.z;
    stuck = p == last ? stuck + 1 : 0;
    last = p;
  }
  ASSERT_EQ(stuck, 5) << "no wall ahead";
  // At 45 degrees the walker slides along the wall, as far as the wall goes.
  walk.Look(45.0f, 0.0f);
  for (int i = 0; i < 10; ++i) walk.Walk(0.03f, 0.0f);
  EXPECT_GT(std::fabs(position().x - last.x), 0.15f);
  EXPECT_NEAR(position().z, last.z, 0.06f);
  // Long walks every way never leave the floor.
  for (float yaw : {37.0f, 90.0f, 133.0f, 200.0f, 275.0f}) {
    walk.Look(yaw, 0.0f);
    for (int i = 0; i < 300; ++i) {
      walk.Walk(0.04f, 0.01f);
      const Vector3 p = position();
      ASSERT_TRUE(plan.Walkable(p.x, p.z)) << p.x << "," << p.z << " at " << yaw;
    }
  }
}

TEST(FloorPlanTest, SamplesCoverEachTriangleAndFindTheCeiling) {
  auto home = HomeGenerator::Generate(HomePreset::Studio, 3);
  for (float spacing : {0.05f, 0.2f}) {
    std::vector<SurfaceSample> samples = SurfaceSampler::Sample(*home, spacing);
    SurfaceSampler::MarkCeiling(*home, samples);
    std::vector<double> area(home->triangleCount(), 0.0);
    double ceiling = 0.0;
    for (const SurfaceSample& s : samples) {
      area[s.triangle] += s.area;
      if (s.ceiling) {
        ceiling += s.area;
        EXPECT_NEAR(s.position.y, home->rooms[0].max.y, 0.02f);
      }
      // Barycentric weights reproduce the position.
      const uint32_t* i = &home->indices[3 * s.triangle];
      const Vector3 p = home->vertices[i[0]] * (1.0f - s.u - s.v) + home->vertices[i[1]] * s.u +
                        home->vertices[i[2]] * s.v;
      EXPECT_LT(engine::Distance(p, s.position), 1e-4f);
    }
    for (size_t t = 0; t < area.size(); ++t) {
      const Vector3 a = home->vertices[home->indices[3 * t]];
      const Vector3 b = home->vertices[home->indices[3 * t + 1]];
      const Vector3 c = home->vertices[home->indices[3 * t + 2]];
      EXPECT_NEAR(area[t], 0.5 * engine::Magnitude(engine::Cross(b - a, c - a)), 1e-4) << t;
    }
    const HomeRoom& r = home->rooms[0];
    EXPECT_NEAR(ceiling, (r.max.x - r.min.x) * (r.max.z - r.min.z), 0.02);
  }
  EXPECT_TRUE(SurfaceSampler::Sample(*home, 0.001f, 1000).empty());  // refused, not allocated
}

}  // namespace
}  // namespace sim

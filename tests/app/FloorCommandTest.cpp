// The real havrelo executable's `floor list` and `floor export-ply` on a home written by the
// store, the exported cloud read back by Assimp.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include "common/RunCommand.h"
#include "common/TempFolder.h"
#include "engine/platform/PreferencesStore.h"
#include "scanning/MeshPoint.h"
#include "storage/HomeFileManager.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

// Single quotes keep an executable path with spaces one shell word. The args go in as they are, so
// callers wrap their paths in Q.
std::string Havrelo(const std::string& args, int& status) {
  return test::RunCommand(std::string("'") + HAVRELO_EXE + "' " + args, status);
}

std::string Q(const fs::path& p) { return test::Quote(p); }

using Point = std::array<int, 6>;  // position in centimetres and colour, for exact comparison

// Rounds to whole centimetres so that float noise from writing and parsing does not matter: 0.28 m
// may become 27.999 after the multiplication and still gives 28. The test's points are 2 cm apart,
// so different points keep different keys.
Point Key(float x, float y, float z, uint8_t r, uint8_t g, uint8_t b) {
  auto cm = [](float v) { return static_cast<int>(std::lround(v * 100.0f)); };
  return {cm(x), cm(y), cm(z), r, g, b};
}

// Reads the file without post-processing flags, so no vertex merging is requested, and gathers the
// points of every mesh. The result is sorted: a lost, doubled or recoloured point shows in a
// comparison, a different order does not. Each mesh must have a first colour set.
std::vector<Point> ReadPly(const fs::path& file) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(file.string(), 0);
  EXPECT_NE(scene, nullptr) << importer.GetErrorString();
  std::vector<Point> out;
  if (scene == nullptr) return out;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      const aiColor4D& c = mesh->mColors[0][v];
      // Colours arrive as floats from 0 to 1. Adding 0.5 before the cast rounds instead of
      // truncating, so a 7 that comes back as 6.9999 stays 7.
      auto byte = [](float f) { return static_cast<uint8_t>(f * 255.0f + 0.5f); };
      out.push_back(Key(mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z, byte(c.r),
                        byte(c.g), byte(c.b)));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

class FloorCommandTest : public ::testing::Test {
 protected:
  // Builds a home of two floors and a cloud for the ground floor only. Floor 1 is saved before
  // floor 0, so a listing in the order of saving would fail the test. The keys of the points that
  // get saved are kept in expected.
  void SetUp() override {
    data = dir.Path() / "data";
    // Ground floor: regular and density points, one inactive (not saved).
    FloorData ground;
    ground.UniqueGuid = "11111111-1111-4111-8111-111111111111";
    ground.FloorName = "Ground";
    ground.FloorNumber = 0;
    FloorData upstairs;
    upstairs.UniqueGuid = "22222222-2222-4222-8222-222222222222";
    upstairs.FloorName = "Up\x1b[31mstairs";  // a terminal escape in a name from elsewhere
    upstairs.FloorNumber = 1;
    HomeFileManager::SaveFloorData(data.string(), upstairs);
    HomeFileManager::SaveFloorData(data.string(), ground);
    std::vector<MeshPoint> points;
    // Column i % 20 and row i / 20 together differ for each i, which gives 300 distinct positions,
    // x from -0.20 to 0.18 and y from 0 to 0.28.
    for (int i = 0; i < 300; ++i) {
      const engine::Vector3 p = MeshPoint::SnapToGrid({static_cast<float>(i % 20) * 0.02f - 0.2f,
                                                       static_cast<float>(i / 20) * 0.02f,
                                                       1.0f + static_cast<float>(i % 7) * 0.02f});
      // Red wraps at 256 and green mirrors it: i = 260 gives red 4 and green 251.
      const engine::Color32 c{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i % 256), 7, 255};
      // Every third point is a density point, 100 in all. Point 5 is a regular one, since 5 % 3 is
      // 2, so switching it off leaves 199 regular points and 299 in total.
      points.emplace_back(p, c, i % 3 == 0);
      if (i == 5) points.back().IsActive = false;
      if (points.back().IsActive) expected.push_back(Key(p.x, p.y, p.z, c.r, c.g, c.b));
    }
    std::sort(expected.begin(), expected.end());
    FloorCloud cloud;
    for (const MeshPoint& p : points)
      if (p.IsActive)
        (p.IsDensityPoint ? cloud.DensityPoints : cloud.RegularPoints).push_back(p.VertexValue);
    cloud.LowestPositionedPoint = {0, 0, 0};
    cloud.BoundsMin = {-0.2f, 0, 1};
    cloud.BoundsMax = {0.18f, 0.28f, 1.12f};
    cloud.Center = {0, 0.14f, 1.06f};
    // These totals differ from the 199 and 100 points in the lists. "floor list" is expected to
    // print the stored 200 and 99, "floor export-ply" the counted 199 and 100, so the tests tell
    // the two sources apart.
    cloud.NumberOfRegularPoints = 200;
    cloud.NumberOfDensityPoints = 99;
    HomeFileManager::SaveMeshPoints(data.string(), cloud, *ground.UniqueGuid);
    // Makes the ground floor the one exported when no --floor is given and the one marked in the
    // list.
    engine::PreferencesStore(data / "preferences.json")
        .SetString("LastUsedFloor", *ground.UniqueGuid);
  }

  test::TempFolder dir;
  fs::path data;
  std::vector<Point> expected;
};

TEST_F(FloorCommandTest, ListsEveryFloorByNumber) {
  int status = 0;
  const std::string out = Havrelo("floor list --data-dir " + Q(data), status);
  ASSERT_EQ(status, 0) << out;
  // The escape byte is printed as a question mark and the rest of the name is kept.
  const size_t ground = out.find("Ground"), up = out.find("Up?[31mstairs");
  ASSERT_NE(ground, std::string::npos) << out;
  ASSERT_NE(up, std::string::npos) << out;
  EXPECT_LT(ground, up);  // number 0 before number 1
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_NE(out.find("11111111-1111-4111-8111-111111111111        200         99  "
                     "(-0.20, 0.00, 1.00) .. (0.18, 0.28, 1.12)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("* "), std::string::npos);  // the last-used floor is marked
}

TEST_F(FloorCommandTest, ExportsTheLastUsedFloorAsBinaryOrAsciiPly) {
  for (const std::string flag : {"", " --ascii"}) {
    // The flag's length names the file, floor0.ply for binary and floor8.ply for ASCII, so the
    // second export cannot pass on the first one's file.
    const fs::path ply = dir.Path() / ("floor" + std::to_string(flag.size()) + ".ply");
    int status = 0;
    const std::string out =
        Havrelo("floor export-ply --data-dir " + Q(data) + " --out " + Q(ply) + flag, status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("299 points (199 regular, 100 density)"), std::string::npos) << out;
    EXPECT_EQ(ReadPly(ply), expected) << flag;
    // Open3D, where it is installed, reads the same cloud.
    int o3d = 0;
    test::RunCommand("/usr/bin/python3 -c 'import open3d'", o3d);
    if (o3d == 0) {
      // Prints centimetres and colour bytes as Key holds them, sorted by position and then colour
      // like expected, so the two texts can be compared directly.
      const std::string script = "import open3d as o, numpy as n; c = o.io.read_point_cloud('" +
                                 ply.string() +
                                 "'); p = n.round(n.asarray(c.points) * 100).astype(int); "
                                 "k = n.round(n.asarray(c.colors) * 255).astype(int); "
                                 "[print(*a, *b) for a, b in sorted(zip(p.tolist(), k.tolist()))]";
      const std::string lines = test::RunCommand("/usr/bin/python3 -c \"" + script + "\"", o3d);
      ASSERT_EQ(o3d, 0) << lines;
      std::string want;
      for (const Point& e : expected)
        want += std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]) +
                " " + std::to_string(e[3]) + " " + std::to_string(e[4]) + " " +
                std::to_string(e[5]) + "\n";
      EXPECT_EQ(lines, want) << flag;
    }
  }
  // By id: the upstairs floor has no saved points.
  int status = 0;
  // Upstairs was saved without a cloud, so this export must fail and leave no file behind.
  const fs::path other = dir.Path() / "other.ply";
  std::string out = Havrelo("floor export-ply --data-dir " + Q(data) +
                                " --floor 22222222-2222-4222-8222-222222222222 --out " + Q(other),
                            status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("has no saved points"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(other));
}

// An export written over one of the home's own files (or beside them, where every later export
// would carry it) would destroy what it exports: refused, the home's files as they were.
TEST_F(FloorCommandTest, ExportsIntoTheHomesOwnFolderAreRefused) {
  const fs::path folder = data / "HomeData";
  // File contents by path, taken before and after, reveal a changed, added or removed file.
  std::map<fs::path, std::string> before;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    before[e.path()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::string d = " --data-dir " + Q(data);
  // The targets are an existing point file, a path that returns to the folder through "..", the
  // home file and a new name: being in the folder is enough to be refused, even where nothing
  // would be overwritten.
  const std::vector<std::string> commands = {
      "floor export-ply" + d + " --out " + Q(folder / "MeshPoints11111111-1111-4111-8111-111111111111"),
      "floor export-ply" + d + " --out " + Q(folder / "sub" / ".." / "copy.ply"),
      "home export" + d + " --out " + Q(folder / "HomeData.gd"),
      "home export" + d + " --out " + Q(folder / "backup.zip"),
  };
  for (const std::string& c : commands) {
    int status = 0;
    const std::string out = Havrelo(c, status);
    EXPECT_NE(status, 0) << c << ": " << out;
    EXPECT_NE(out.find("home's own folder"), std::string::npos) << c << ": " << out;
  }
  std::map<fs::path, std::string> after;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    after[e.path()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing whole files.
  EXPECT_TRUE(after == before);
}

TEST_F(FloorCommandTest, BadInputIsReportedAndLeavesTheHomeAlone) {
  const fs::path ply = dir.Path() / "out.ply";
  struct Case {
    std::string what, args, message;
  };
  const test::TempFolder empty;
  const std::vector<Case> cases = {
      {"unknown floor", "--floor nope", "no floor with id 'nope'"},
      {"no home", "--data-dir " + Q(empty.Path()), "no home in"},
  };
  for (const Case& c : cases) {
    int status = 0;
    const std::string args = c.args.find("--data-dir") == std::string::npos
                                 ? "--data-dir " + Q(data) + " " + c.args
                                 : c.args;
    const std::string out = Havrelo("floor export-ply " + args + " --out " + Q(ply), status);
    EXPECT_NE(status, 0) << c.what;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    EXPECT_FALSE(fs::exists(ply)) << c.what;
  }
  // Damaged lines in a point file cost their points, not the floor's, as when the app loads it;
  // one message gives their count and the first.
  const fs::path regular = data / "HomeData" / "MeshPoints11111111-1111-4111-8111-111111111111";
  std::string firstLine;
  std::getline(std::ifstream(regular), firstLine);
  // The file holds one line for each of the 199 regular points, so the first bad line is number
  // 200. It has an x in place of a coordinate, and the next has too few fields. The third is well
  // formed but repeats a position, so it is counted apart from the malformed ones.
  std::ofstream(regular, std::ios::app) << "1.00 2.00 x 1 2 3\n1.00 2.00\n" << firstLine << "\n";
  int status = 0;
  std::string out = Havrelo("floor export-ply --data-dir " + Q(data) + " --out " + Q(ply), status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("2 malformed lines left out, the first at line 200"), std::string::npos)
      << out;
  // A position already read is left out too, as the app's load does.
  EXPECT_NE(out.find("1 repeated position left out"), std::string::npos) << out;
  EXPECT_EQ(ReadPly(ply), expected);
  fs::remove(ply);
  // An unreadable home file is reported and left as it is.
  const fs::path home = data / "HomeData" / "HomeData.gd";
  // The text is read back after the failed command, because a listing that replaced a file it
  // could not read would lose the home.
  std::ofstream(home, std::ios::trunc) << "not a home";
  out = Havrelo("floor list --data-dir " + Q(data), status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("not a readable home file"), std::string::npos) << out;
  std::ifstream in(home);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "not a home");
}

}  // namespace
}  // namespace havrelo

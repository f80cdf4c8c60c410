// A whole scan of a small home, from the first camera frame to the saved floor, and the command's
// refusals.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/ScanCommand.h"
#include "common/RunCommand.h"
#include "common/TempFolder.h"
#include "engine/platform/PreferencesStore.h"
#include "storage/HomeFileManager.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

int64_t Lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
}

TEST(ScanCommandTest, ScansAStudioIntoANewLastUsedFloor) {
  test::TempFolder dir;
  ScanOptions o;
  o.preset = "studio";
  o.seconds = 4.0;
  o.dataDir = dir.Str();
  o.floorName = "Ground";
  o.progress = false;
  ScanSummary summary;
  std::string error;
  ASSERT_TRUE(RunScan(o, summary, error)) << error;

  EXPECT_GT(summary.framesCaptured, 0);
  EXPECT_GT(summary.framesSaved, 0);
  EXPECT_LE(summary.framesSaved, summary.framesCaptured);
  EXPECT_LE(summary.framesCaptured, summary.framesSeen);
  EXPECT_GT(summary.livePoints, 0);
  EXPECT_GT(summary.densityPoints, summary.regularPoints);
  EXPECT_LT(summary.ceilingCut, 4.0f);

  const auto floor = HomeFileManager::LoadFloorData(dir.Str(), summary.floorGuid);
  ASSERT_TRUE(floor.has_value());
  EXPECT_EQ(floor->FloorName, "Ground");
  EXPECT_EQ(floor->NumberOfRegularPoints, summary.regularPoints);
  EXPECT_EQ(floor->NumberOfDenistyPoints, summary.densityPoints);
  const fs::path folder = dir.Path() / "HomeData";
  EXPECT_EQ(Lines(folder / *floor->MeshPointsFile), floor->NumberOfRegularPoints);
  EXPECT_EQ(Lines(folder / *floor->MeshDensityPointsFile), floor->NumberOfDenistyPoints);
  EXPECT_LE(floor->BoundsMin.y, floor->BoundsMax.y);
  EXPECT_LE(floor->BoundsMax.y, summary.ceilingCut);
  EXPECT_EQ(engine::PreferencesStore(dir.Path() / "preferences.json").GetString("LastUsedFloor"),
            summary.floorGuid);
  EXPECT_NE(summary.Line().find("ceiling cut"), std::string::npos);
}

TEST(ScanCommandTest, RefusesBadInputAndWritesNothing) {
  test::TempFolder dir;
  std::ofstream(dir.Path() / "not-a-mesh.obj") << "this is not a mesh\n";
  std::ofstream(dir.Path() / "a-file") << "x";
  const std::string exe = HAVRELO_EXE;
  const struct {
    const char* name;
    std::string args;
  } table[] = {
      {"unreadable mesh file", "--mesh-file " + test::Quote(dir.Path() / "not-a-mesh.obj") +
                                   " --data-dir " + test::Quote(dir.Path() / "home")},
      {"missing mesh file", "--mesh-file " + test::Quote(dir.Path() / "none.ply") + " --data-dir " +
                                test::Quote(dir.Path() / "home")},
      {"data folder under a file",
       "--preset studio --data-dir " + test::Quote(dir.Path() / "a-file" / "home")},
  };
  for (const auto& r : table) {
    int status = 0;
    const std::string out = test::RunCommand(exe + " scan " + r.args, status);
    EXPECT_NE(status, 0) << r.name << ": " << out;
    EXPECT_NE(out.find("havrelo scan: "), std::string::npos) << r.name << ": " << out;
    EXPECT_FALSE(fs::exists(dir.Path() / "home")) << r.name;
  }
}

}  // namespace
}  // namespace havrelo

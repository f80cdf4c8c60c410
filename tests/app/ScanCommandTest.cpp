// A whole scan of a small home, from the first camera frame to the saved floor, and the command's
// refusals.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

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
  EXPECT_EQ(floor->NumberOfDensityPoints, summary.densityPoints);
  const fs::path folder = dir.Path() / "HomeData";
  EXPECT_EQ(Lines(folder / *floor->MeshPointsFile), floor->NumberOfRegularPoints);
  EXPECT_EQ(Lines(folder / *floor->MeshDensityPointsFile), floor->NumberOfDensityPoints);
  EXPECT_LE(floor->BoundsMin.y, floor->BoundsMax.y);
  EXPECT_LE(floor->BoundsMax.y, summary.ceilingCut);
  EXPECT_EQ(engine::PreferencesStore(dir.Path() / "preferences.json").GetString("LastUsedFloor"),
            summary.floorGuid);
  EXPECT_NE(summary.Line().find("ceiling cut"), std::string::npos);
}

ScanOptions ShortStudioScan(const test::TempFolder& dir) {
  ScanOptions o;
  o.preset = "studio";
  o.seconds = 1.0;
  o.dataDir = dir.Str();
  o.progress = false;
  return o;
}

// A scan whose save fails (a full disk) must not leave an empty floor behind as the one the app
// shows next, nor staged point files taking the space; the home is as it was before the scan.
TEST(ScanCommandTest, AFailedSaveLeavesTheHomeAsItWas) {
  test::TempFolder dir;
  ScanSummary first;
  std::string error;
  ASSERT_TRUE(RunScan(ShortStudioScan(dir), first, error)) << error;
  const fs::path folder = dir.Path() / "HomeData";
  std::vector<fs::path> before;
  for (const auto& e : fs::directory_iterator(folder)) before.push_back(e.path());

  HomeFileManager::SetSaveStepHookForTesting([](std::string_view at) {
    if (at == "density") throw std::runtime_error("No space left on device");
  });
  ScanSummary second;
  const bool ok = RunScan(ShortStudioScan(dir), second, error);
  HomeFileManager::SetSaveStepHookForTesting(nullptr);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("not saved"), std::string::npos) << error;

  const HomeData home = HomeFileManager::Load(dir.Str());
  ASSERT_EQ(home.Floors.size(), 1u);
  EXPECT_EQ(home.Floors[0].UniqueGuid, first.floorGuid);
  EXPECT_EQ(engine::PreferencesStore(dir.Path() / "preferences.json").GetString("LastUsedFloor"),
            first.floorGuid);
  std::vector<fs::path> after;
  for (const auto& e : fs::directory_iterator(folder)) after.push_back(e.path());
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

// A walk too short to see anything must not save an empty floor as the one to show.
TEST(ScanCommandTest, AScanWithoutPointsSavesNoFloor) {
  test::TempFolder dir;
  ScanOptions o = ShortStudioScan(dir);
  o.seconds = 0.01;
  ScanSummary summary;
  std::string error;
  EXPECT_FALSE(RunScan(o, summary, error));
  EXPECT_NE(error.find("no floor to save"), std::string::npos) << error;
  EXPECT_TRUE(HomeFileManager::Load(dir.Str()).Floors.empty());
  EXPECT_FALSE(engine::PreferencesStore(dir.Path() / "preferences.json").HasKey("LastUsedFloor"));
}

// Each scan adds a floor above the others unless told its number.
TEST(ScanCommandTest, NewFloorsAreNumberedAboveTheHomesHighest) {
  test::TempFolder dir;
  std::string error;
  ScanOptions o = ShortStudioScan(dir);
  o.floorNumber = 3;
  ScanSummary given, next;
  ASSERT_TRUE(RunScan(o, given, error)) << error;
  ASSERT_TRUE(RunScan(ShortStudioScan(dir), next, error)) << error;
  EXPECT_EQ(HomeFileManager::LoadFloorData(dir.Str(), given.floorGuid)->FloorNumber, 3);
  EXPECT_EQ(HomeFileManager::LoadFloorData(dir.Str(), next.floorGuid)->FloorNumber, 4);
}

// Ctrl-C or a TERM during the walk: the scan stops, takes its floor out again and removes the
// captured frames, instead of leaving an empty last-used floor and the frames in the temp folder.
TEST(ScanCommandTest, AnInterruptedScanLeavesNothingBehind) {
  test::TempFolder dir;
  const fs::path data = dir.Path() / "home";
  const fs::path temp = dir.Path() / "tmp";
  fs::create_directories(temp);
  // The preference is written once the scan has made its floor, well before its walk ends.
  const std::string script =
      "TMPDIR=" + test::Quote(temp) + " " + HAVRELO_EXE + " scan --preset two-room --data-dir " +
      test::Quote(data) + " & p=$!; while [ ! -s " + test::Quote(data / "preferences.json") +
      " ]; do sleep 0.05; done; kill -TERM $p; wait $p; echo \"exit $?\"";
  std::ofstream(dir.Path() / "interrupt.sh") << script << "\n";
  int status = 0;
  const std::string out = test::RunCommand("sh " + test::Quote(dir.Path() / "interrupt.sh"), status);
  EXPECT_NE(out.find("havrelo scan: interrupted"), std::string::npos) << out;
  EXPECT_NE(out.find("exit 130"), std::string::npos) << out;
  EXPECT_TRUE(HomeFileManager::Load(data.string()).Floors.empty());
  EXPECT_FALSE(engine::PreferencesStore(data / "preferences.json").HasKey("LastUsedFloor"));
  EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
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

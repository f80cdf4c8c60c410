/*
 * Checks how homes, floor records and point files are loaded, saved and removed, with a fresh
 * temporary folder for each case. The calls under test report failures in the log and do not
 * throw, so the tests capture the log and count errors, then compare the files on disk. Some tests
 * change state of the whole process, such as the file size limit, the decimal separator or the
 * save hook, and put it back before their later steps, which depend on the normal state.
 */
#include <csignal>
#include <fstream>
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/TempFolder.h"
#include "engine/core/HostLog.h"
#include "engine/platform/AtomicFileWriter.h"
#include "storage/HomeFileFormat.h"
#include "storage/HomeFileManager.h"
#include "storage/PointFile.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;
using engine::LogType;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An output stream does not create folders, so the parent is made first. An existing file is
// overwritten.
void WriteText(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Returns bare names. They are sorted because a directory is listed in no fixed order.
std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

FloorData Floor(const std::string& guid, const std::string& name) {
  FloorData f;
  f.UniqueGuid = guid;
  f.FloorName = name;
  return f;
}

TEST(HomeFileManagerTest, LoadWithoutFolderCreatesAndSavesAnEmptyHome) {
  test::TempFolder dir;
  engine::LogCapture log;
  const HomeData home = HomeFileManager::Load(dir.Str());
  EXPECT_EQ(home, HomeData{});
  const fs::path file = dir.Path() / "HomeData" / "HomeData.gd";
  ASSERT_TRUE(fs::is_regular_file(file));
  // The file on disk must be byte for byte what the writer gives for an empty home, so the first
  // load already leaves a complete file.
  EXPECT_EQ(engine::AtomicFileWriter::ReadFile(file, 1 << 20).value(),
            HomeFileFormat::Write(HomeData{}));
  EXPECT_EQ(log.Count(LogType::Log, "HomeFileManager - File " + file.string() + " saved"), 1);
  EXPECT_EQ(log.Count(LogType::Error), 0);
}

TEST(HomeFileManagerTest, UnreadableHomeFileIsKeptAsideAndReplacedByAnEmptyHome) {
  HomeData someone;
  someone.Floors.push_back(Floor("g", "Attic"));
  const std::vector<uint8_t> whole = HomeFileFormat::Write(someone);
  // The rows differ in whether there is anything worth keeping: a file of zero length holds no
  // data and is simply replaced, while the others are moved aside. The truncated row is the first
  // 200 bytes of a valid home with one floor.
  const struct {
    const char* name;
    std::string bytes;
    bool keptAside;
  } table[] = {
      {"zero length", "", false},
      {"not the format", "{\"Floors\": []}", true},
      {"truncated", std::string(whole.begin(), whole.begin() + 200), true},
      {"wrong root",
       [] {
         auto b = HomeFileFormat::Write(HomeData{});
         b[1] = 3;  // root id names the floor list
         return std::string(b.begin(), b.end());
       }(),
       true},
  };
  for (const auto& row : table) {
    test::TempFolder dir;
    const fs::path file = dir.Path() / "HomeData" / "HomeData.gd";
    WriteText(file, row.bytes);
    engine::LogCapture log;
    EXPECT_EQ(HomeFileManager::Load(dir.Str()), HomeData{}) << row.name;
    ASSERT_EQ(log.Count(LogType::Error, "Exception from HomeFileManager.Load: "), 1) << row.name;
    // The empty home is written back during the load itself, so the next load finds a readable
    // file and does not set another one aside.
    EXPECT_EQ(engine::AtomicFileWriter::ReadFile(file, 1 << 20).value(),
              HomeFileFormat::Write(HomeData{}))
        << row.name;
    std::vector<fs::path> aside;
    // The end of the name is not fixed, so the search goes by the prefix.
    for (const auto& name : FilesIn(file.parent_path()))
      if (name.string().starts_with("HomeData.gd.unreadable-"))
        aside.push_back(file.parent_path() / name);
    if (!row.keptAside) {
      EXPECT_TRUE(aside.empty()) << row.name;
      continue;
    }
    ASSERT_EQ(aside.size(), 1u) << row.name;
    // The kept file must hold the original bytes unchanged, or nothing could be recovered from it.
    EXPECT_EQ(ReadText(aside[0]), row.bytes) << row.name;
    EXPECT_TRUE(log.Contains(aside[0].string()))
        << row.name << ": the error names where the file went";
  }
}

TEST(HomeFileManagerTest, FailedSaveLeavesThePreviousFileWhole) {
  test::TempFolder dir;
  HomeData before;
  before.Floors.push_back(Floor("g1", "Ground"));
  HomeFileManager::Save(before, dir.Str());
  const fs::path file = HomeFileManager::HomeFilePath(dir.Str());
  const auto previous = engine::AtomicFileWriter::ReadFile(file, 1 << 20).value();

  // With 51 floors the file needs far more than the 600 bytes allowed below, so the write breaks
  // off part-way.
  HomeData bigger = before;
  for (int i = 0; i < 50; ++i) bigger.Floors.push_back(Floor("g" + std::to_string(i + 2), "Floor"));
  // The disk "fills up" part-way through the write: no file may grow past 600 bytes.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored the write fails with an error instead, as it would on a full disk.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. A process may raise that again up to its hard limit without
  // special rights.
  small.rlim_cur = 600;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  engine::LogCapture log;
  HomeFileManager::Save(bigger, dir.Str());
  // The limit goes back before the signal handler; the other way round, a write past 600 bytes in
  // between could end the process.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(log.Count(LogType::Error, "Exception from HomeFileManager.Save: "), 1);
  EXPECT_EQ(engine::AtomicFileWriter::ReadFile(file, 1 << 20).value(), previous);
  EXPECT_EQ(FilesIn(file.parent_path()), std::vector<fs::path>{"HomeData.gd"})
      << "no temporary file is left";
  EXPECT_EQ(HomeFileManager::Load(dir.Str()), before);
}

TEST(HomeFileManagerTest, SaveRemovesTemporaryFilesThatACrashedRunLeft) {
  test::TempFolder dir;
  const fs::path folder = dir.Path() / "HomeData";
  // No process has id 2^22 + 1 here (above the kernel's default limit); our own id is alive.
  const std::string dead = "HomeData.gd.tmp-4194305-0";
  // The number after "tmp-" is the id of the process that writes the file. A file whose process
  // still runs may be in the middle of a save and has to stay, even though it belongs to another
  // target.
  const std::string alive = "MeshPointsg.tmp-" + std::to_string(getpid()) + "-99";
  WriteText(folder / dead, "half a file");
  WriteText(folder / alive, "being written");
  HomeFileManager::Save(HomeData{}, dir.Str());
  EXPECT_FALSE(fs::exists(folder / dead));
  EXPECT_TRUE(fs::exists(folder / alive));
}

TEST(HomeFileManagerTest, FloorRecordsAreFoundReplacedAndAppendedByExactGuid) {
  test::TempFolder dir;
  HomeData home;
  // Two records share the guid "a" so that the checks below can tell the first match from a later
  // one.
  home.Floors = {Floor("a", "One"), Floor("b", "Two"), Floor("a", "Duplicate")};
  HomeFileManager::Save(home, dir.Str());

  EXPECT_EQ(HomeFileManager::LoadFloorData(dir.Str(), "b")->FloorName, "Two");
  EXPECT_EQ(HomeFileManager::LoadFloorData(dir.Str(), "a")->FloorName, "One");
  // Guids are compared exactly, so a capital B does not find "b".
  EXPECT_FALSE(HomeFileManager::LoadFloorData(dir.Str(), "B").has_value());

  HomeFileManager::SaveFloorData(dir.Str(), Floor("a", "Replaced"));  // only the first match
  HomeFileManager::SaveFloorData(dir.Str(), Floor("c", "Appended"));
  FloorData nullGuid = Floor("", "No id");
  // A guid that is not set is something else than an empty string, so it is reset here.
  nullGuid.UniqueGuid.reset();
  HomeFileManager::SaveFloorData(dir.Str(), nullGuid);
  nullGuid.FloorNumber = 7;
  HomeFileManager::SaveFloorData(dir.Str(), nullGuid);  // two null guids are equal
  const HomeData after = HomeFileManager::Load(dir.Str());
  // Three floors at the start, one appended for "c" and one for the null guid. The second save
  // with a null guid replaced the first and added nothing.
  ASSERT_EQ(after.Floors.size(), 5u);
  EXPECT_EQ(after.Floors[0].FloorName, "Replaced");
  EXPECT_EQ(after.Floors[2].FloorName, "Duplicate");
  EXPECT_EQ(after.Floors[3].FloorName, "Appended");
  EXPECT_EQ(after.Floors[4].FloorNumber, 7);

  // An unknown guid gives false and adds no floor, unlike SaveFloorData, which appends. The count
  // at the end confirms it.
  EXPECT_FALSE(
      HomeFileManager::UpdateFloorData(dir.Str(), "zzz", [](FloorData& f) { f.FloorNumber = 1; }));
  EXPECT_TRUE(
      HomeFileManager::UpdateFloorData(dir.Str(), "b", [](FloorData& f) { f.FloorNumber = 9; }));
  EXPECT_EQ(HomeFileManager::LoadFloorData(dir.Str(), "b")->FloorNumber, 9);
  EXPECT_EQ(HomeFileManager::Load(dir.Str()).Floors.size(), 5u);
}

TEST(HomeFileManagerTest, RemoveFloorFileDeletesOnlyThatFloorsPointFiles) {
  test::TempFolder dir;
  const fs::path folder = dir.Path() / "HomeData";
  WriteText(folder / "MeshPointsg", "1.00 2.00 3.00 1 2 3\n");
  WriteText(folder / "MeshDensityPointsg", "");
  WriteText(folder / "MeshPointsother", "x");
  WriteText(dir.Path() / "victim", "keep me");

  engine::LogCapture log;
  FloorData neverSaved = Floor("n", "New");
  // This floor names no point files, so there is nothing to delete and nothing to log.
  HomeFileManager::RemoveFloorFile(dir.Str(), &neverSaved);
  EXPECT_TRUE(log.Messages().empty());

  FloorData saved = Floor("g", "Saved");
  saved.MeshPointsFile = "MeshPointsg";
  saved.MeshDensityPointsFile = "MeshDensityPointsg";
  HomeFileManager::RemoveFloorFile(dir.Str(), &saved);
  EXPECT_FALSE(fs::exists(folder / "MeshPointsg"));
  EXPECT_FALSE(fs::exists(folder / "MeshDensityPointsg"));
  EXPECT_TRUE(fs::exists(folder / "MeshPointsother"));

  // A record from an imported home must not delete outside the home data folder.
  FloorData hostile = Floor("h", "Hostile");
  // Seen from the HomeData folder this leads to the file written beside it above, so simply
  // joining the two paths would reach it.
  hostile.MeshPointsFile = "../victim";
  HomeFileManager::RemoveFloorFile(dir.Str(), &hostile);
  EXPECT_TRUE(fs::exists(dir.Path() / "victim"));
  EXPECT_EQ(log.Count(LogType::Error, "Exception from HomeFileManager.RemoveFloorFile: "), 1);

  // A null floor is logged as an error and does not crash. The count is 2 because the same capture
  // already holds the error from the refused path.
  HomeFileManager::RemoveFloorFile(dir.Str(), nullptr);
  EXPECT_EQ(log.Count(LogType::Error, "Exception from HomeFileManager.RemoveFloorFile: "), 2);
  EXPECT_TRUE(fs::exists(folder / "MeshPointsother"));
}

// The counts are passed in and not taken from the vectors, because points that cannot be stored
// make them differ.
FloorCloud Cloud(std::vector<engine::PointVertex> regular, std::vector<engine::PointVertex> density,
                 int32_t regularCount, int32_t densityCount) {
  FloorCloud cloud;
  cloud.RegularPoints = std::move(regular);
  cloud.DensityPoints = std::move(density);
  cloud.NumberOfRegularPoints = regularCount;
  cloud.NumberOfDensityPoints = densityCount;
  return cloud;
}

TEST(HomeFileManagerTest, SaveMeshPointsWritesTheRecordAndBothPointFiles) {
  test::TempFolder dir;
  HomeFileManager::SaveFloorData(dir.Str(), Floor("f1", "Ground"));
  const engine::Color32 c(180, 172, 161, 255);
  // Three regular points are given but the count is 2: the NaN point gets no line in the file.
  FloorCloud cloud = Cloud({{{1.02f, -0.4f, 3.16f}, c},
                            {{0.0f, 2.5f, -10.98f}, engine::Color32(0, 9, 255, 10)},
                            {{std::nanf(""), 0, 0}, c}},  // cannot be stored
                           {{{-0.02f, 0.04f, 0.0f}, engine::Color32(1, 2, 3, 255)}}, 2, 1);
  cloud.LowestPositionedPoint = {0, -0.4f, 0};
  cloud.BoundsMin = {-1, -2, -3};
  cloud.BoundsMax = {1, 2, 3};

  // The separator is shared by the whole process, so it is set back right after the save, before a
  // failed check could leave the test.
  PointFile::SetCurrentDecimalSeparator(',');
  engine::LogCapture log;
  HomeFileManager::SaveMeshPoints(dir.Str(), cloud, "f1");
  PointFile::SetCurrentDecimalSeparator('.');
  EXPECT_EQ(log.Count(LogType::Error), 0);

  const fs::path folder = dir.Path() / "HomeData";
  // Coordinates have two decimals and the chosen separator. Alpha is not stored: the color (0, 9,
  // 255, 10) becomes "0 9 255".
  EXPECT_EQ(ReadText(folder / "MeshPointsf1"),
            "1,02 -0,40 3,16 180 172 161\n0,00 2,50 -10,98 0 9 255\n");
  EXPECT_EQ(ReadText(folder / "MeshDensityPointsf1"), "-0,02 0,04 0,00 1 2 3\n");
  const auto floor = HomeFileManager::LoadFloorData(dir.Str(), "f1");
  ASSERT_TRUE(floor.has_value());
  EXPECT_EQ(floor->MeshPointsFile, "MeshPointsf1");
  EXPECT_EQ(floor->MeshDensityPointsFile, "MeshDensityPointsf1");
  EXPECT_EQ(floor->BoundsMin, (Vector3Serializer{-1, -2, -3}));
  EXPECT_EQ(floor->LowestPositionedPoint, (Vector3Serializer{0, -0.4f, 0}));
  EXPECT_EQ(floor->NumberOfRegularPoints, 2);
  EXPECT_EQ(floor->NumberOfDensityPoints, 1);
  // The save fills in the point fields of the existing record and leaves the rest, such as the
  // name, alone.
  EXPECT_EQ(floor->FloorName, "Ground");

  // Only regular points: the density file exists and is empty.
  cloud.DensityPoints.clear();
  HomeFileManager::SaveMeshPoints(dir.Str(), cloud, "f1");
  EXPECT_EQ(ReadText(folder / "MeshDensityPointsf1"), "");
  EXPECT_EQ(ReadText(folder / "MeshPointsf1"),
            "1.02 -0.40 3.16 180 172 161\n0.00 2.50 -10.98 0 9 255\n");

  // No record has this guid, so the save must fail before a point file appears that no floor
  // refers to.
  HomeFileManager::SaveMeshPoints(dir.Str(), cloud, "unknown");
  EXPECT_EQ(log.Count(LogType::Error, "Exception from HomeFileManager.SaveMeshPoints: "), 1);
  EXPECT_FALSE(fs::exists(folder / "MeshPointsunknown"));
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_EQ(e.path().string().find(".saving"), std::string::npos) << e.path();
}

// A save stopped at any step (a crash, a full disk) leaves a floor whose two files and recorded
// counts belong together: the old floor before both new files are whole, the new one after.
TEST(HomeFileManagerTest, InterruptedSaveLeavesOneWholeFloor) {
  // The flag says whether the new floor must be found after a stop at that step. The journal is
  // the turning point: up to and including it the old floor stays, and from the first rename on
  // the new one counts.
  const std::vector<std::pair<std::string, bool>> steps = {
      {"regular", false},       {"density", false}, {"journal", false}, {"rename regular", true},
      {"rename density", true}, {"record", true},   {"finish", true}};
  const engine::Color32 c(10, 20, 30, 255);
  // One regular and one density point before, two and three after. Both numbers differ, so a mix
  // of old and new files or counts is noticed.
  const FloorCloud before = Cloud({{{0, 0, 0}, c}}, {{{0, 0.02f, 0}, c}}, 1, 1);
  const FloorCloud after =
      Cloud({{{1, 0, 0}, c}, {{2, 0, 0}, c}},
            {{{1, 0.02f, 0}, c}, {{2, 0.02f, 0}, c}, {{3, 0.02f, 0}, c}}, 2, 3);
  for (const auto& [step, isNew] : steps) {
    SCOPED_TRACE(step);
    test::TempFolder dir;
    HomeFileManager::SaveFloorData(dir.Str(), Floor("f1", "Ground"));
    HomeFileManager::SaveMeshPoints(dir.Str(), before, "f1");
    engine::LogCapture log;
    // Throws at just the one step under test; the save catches it and logs it, which is checked
    // below. The capture is spelled out because C++17 does not let a lambda capture a structured
    // binding directly.
    HomeFileManager::SetSaveStepHookForTesting([&step = step](std::string_view at) {
      if (at == step) throw std::runtime_error("stopped at " + std::string(at));
    });
    HomeFileManager::SaveMeshPoints(dir.Str(), after, "f1");
    // The hook outlives the call, so it has to be removed here or the later save would stop at the
    // same step.
    HomeFileManager::SetSaveStepHookForTesting(nullptr);
    EXPECT_EQ(log.Count(LogType::Error, "stopped at " + step), 1);
    // A save that failed before its journal leaves no staged copy taking space.
    if (!isNew) {
      for (const auto& e : fs::directory_iterator(dir.Path() / "HomeData"))
        EXPECT_EQ(e.path().string().find(".saving"), std::string::npos) << e.path();
    }

    const auto floor = HomeFileManager::LoadFloorData(dir.Str(), "f1");
    ASSERT_TRUE(floor.has_value());
    const FloorCloud& want = isNew ? after : before;
    EXPECT_EQ(floor->NumberOfRegularPoints, want.NumberOfRegularPoints);
    EXPECT_EQ(floor->NumberOfDensityPoints, want.NumberOfDensityPoints);
    const fs::path folder = dir.Path() / "HomeData";
    // The point files have one line per point, so counting line ends gives the number to compare
    // with the record.
    auto lines = [](const std::string& text) {
      return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    EXPECT_EQ(lines(ReadText(folder / "MeshPointsf1")), want.NumberOfRegularPoints);
    EXPECT_EQ(lines(ReadText(folder / "MeshDensityPointsf1")), want.NumberOfDensityPoints);
    // The next save starts clean and completes.
    HomeFileManager::SaveMeshPoints(dir.Str(), before, "f1");
    // One line again and not three: whatever the stopped save left behind must not come back over
    // the newer one.
    EXPECT_EQ(lines(ReadText(folder / "MeshDensityPointsf1")), 1);
    for (const auto& e : fs::directory_iterator(folder)) {
      EXPECT_EQ(e.path().string().find(".saving"), std::string::npos) << e.path();
      EXPECT_EQ(e.path().string().find(".pending"), std::string::npos) << e.path();
    }
  }
}

}  // namespace
}  // namespace havrelo

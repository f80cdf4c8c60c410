// A scan played from a recording the simulator wrote, and the recordings it refuses with the home
// left as it was.

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "app/ScanCommand.h"
#include "common/RunCommand.h"
#include "common/TempFolder.h"
#include "storage/HomeFileManager.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file of a folder with its contents.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // Paths are stored relative to the folder, and the map sorts them, so two snapshots compare
  // equal whatever order the walk returns files in. Folders themselves are not recorded, so a new
  // empty one would go unnoticed.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = Slurp(e.path());
  return out;
}

// The recording is made once for the suite, because it takes a run of the simulator. Tests share
// it, so a test that spoils frames must work on a copy.
class ScanCaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    recording_ = new test::TempFolder;
    int status = 0;
    const std::string out = test::RunCommand(
        std::string(SIMWALK_EXE) + " --preset studio --seconds 4 --frames 0 --out " +
            test::Quote(recording_->Path() / "walk") + " --record " +
            test::Quote(recording_->Path() / "rec"),
        status);
    ASSERT_EQ(status, 0) << out;
  }
  static void TearDownTestSuite() { delete recording_; }
  static fs::path Recording() { return recording_->Path() / "rec"; }
  static test::TempFolder* recording_;
};
test::TempFolder* ScanCaptureTest::recording_ = nullptr;

ScanOptions CaptureOptions(const fs::path& rec, const std::string& data) {
  ScanOptions o;
  o.captureDir = rec.string();
  // With up given, the scan has no need to find it from the depth; the last fault clears it to
  // force that search.
  o.up = "z";
  o.dataDir = data;
  o.progress = false;
  return o;
}

TEST_F(ScanCaptureTest, ARecordedWalkScansIntoAFloorAndFaultyOnesChangeNothing) {
  test::TempFolder data;
  ScanSummary summary;
  std::string error;
  ASSERT_TRUE(RunScan(CaptureOptions(Recording(), data.Str()), summary, error)) << error;
  EXPECT_GT(summary.framesCaptured, 100);
  EXPECT_GT(summary.regularPoints + summary.densityPoints, 1000);
  EXPECT_NE(summary.Line().find("recording TUM RGB-D, "), std::string::npos) << summary.Line();
  EXPECT_NE(summary.Line().find("up z (given)"), std::string::npos) << summary.Line();
  const auto floor = HomeFileManager::LoadFloorData(data.Str(), summary.floorGuid);
  ASSERT_TRUE(floor.has_value());
  // The floor lies where the walk was: the studio's floor at 0, its ceiling at 2.5 m.
  EXPECT_GT(floor->BoundsMin.y, -0.1f);
  EXPECT_LT(floor->BoundsMax.y, 2.6f);

  // Taken after the good scan, so the home already holds a floor, and a refused scan that adds,
  // alters or removes a file shows as a difference.
  const auto home = Snapshot(data.Path());
  struct Fault {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::string message;
    // Faults that leave this out get "z"; only the last one gives an empty string.
    std::string up = "z";
  };
  const std::vector<Fault> faults = {
      {"empty folder",
       [](const fs::path& r) {
         fs::remove_all(r);
         fs::create_directories(r);
       },
       "is not a recording"},
      {"pose jump",
       [](const fs::path& r) {
         // The line is appended, so its number, 123, depends on how many lines the simulator wrote
         // before it. A change to the walk's length or the file's header moves it.
         std::ofstream(r / "groundtruth.txt", std::ios::app) << "4.05 50 0 0 0 0 0 1\n";
       },
       "groundtruth.txt line 123: the pose jumps"},
      {"no depth", [](const fs::path& r) { std::ofstream(r / "depth.txt") << "# nothing\n"; },
       "depth.txt: lists no frames"},
      {"no floor to find up by",
       [](const fs::path& r) {
         // The lists and file names stay as they were, so the recording still opens and the scan
         // fails only when it reads depth to find up.
         for (const auto& e : fs::directory_iterator(r / "depth")) std::ofstream(e.path()) << "x";
       },
       "cannot find which way is up: too little depth could be read", ""},
  };
  for (const Fault& f : faults) {
    // A fresh copy for each fault keeps one fault from hiding the next.
    test::TempFolder copy;
    const fs::path rec = copy.Path() / "rec";
    fs::copy(Recording(), rec, fs::copy_options::recursive);
    f.spoil(rec);
    ScanOptions o = CaptureOptions(rec, data.Str());
    o.up = f.up;
    ScanSummary s;
    EXPECT_FALSE(RunScan(o, s, error)) << f.name;
    EXPECT_NE(error.find(f.message), std::string::npos) << f.name << ": " << error;
    EXPECT_EQ(Snapshot(data.Path()), home) << f.name;
  }

  // Unreadable frames are skipped and counted; the scan goes on.
  test::TempFolder copy;
  const fs::path rec = copy.Path() / "rec";
  fs::copy(Recording(), rec, fs::copy_options::recursive);
  int files = 0, spoiled = 0;
  // Spoils the 1st, 11th, 21st file and so on. Directory order is unspecified, so which frames
  // these are can differ between machines.
  for (const auto& e : fs::directory_iterator(rec / "depth"))
    if (files++ % 10 == 0) {
      std::ofstream(e.path()) << "broken";
      ++spoiled;
    }
  ScanSummary s;
  ASSERT_TRUE(RunScan(CaptureOptions(rec, data.Str()), s, error)) << error;
  // A frame the loop passed over is never read, so a spoiled one may go uncounted.
  const size_t at = s.recording.find("frames played (");
  ASSERT_NE(at, std::string::npos) << s.recording;
  // "frames played (" is 15 characters long, so this points at the first digit after the bracket,
  // and atoi stops at the end of the number.
  const int skipped = std::atoi(s.recording.c_str() + at + 15);
  EXPECT_GE(skipped, spoiled - 2) << s.recording;
  // A higher count would mean that good frames were refused too.
  EXPECT_LE(skipped, spoiled) << s.recording;
}

}  // namespace
}  // namespace havrelo

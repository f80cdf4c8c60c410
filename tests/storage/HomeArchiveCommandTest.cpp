// The real havrelo executable's `home export`, `home import` and `reports list` on fresh data
// folders.

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/RunCommand.h"
#include "common/TempFolder.h"
#include "engine/platform/AtomicFileWriter.h"
#include "engine/platform/PreferencesStore.h"
#include "storage/HomeFileFormat.h"
#include "storage/HomeFileManager.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

using test::Quote;
using test::RunCommand;

// The assignment in front of the command holds for that one process, so the executable keeps its
// credentials in a file. The quotes keep a path with spaces whole in the shell.
std::string Exe() { return std::string("HAVRELO_CREDENTIALS=file '") + HAVRELO_EXE + "'"; }

TEST(HomeArchiveCommandTest, ExportImportAndAFailedImportOnFreshDataFolders) {
  test::TempFolder dir;
  const fs::path a = dir.Path() / "a", b = dir.Path() / "b", zip = dir.Path() / "home.zip";
  HomeData home;
  FloorData f;
  f.UniqueGuid = "11111111-1111-4111-8111-111111111111";
  f.FloorName = "Ground";
  f.MeshPointsFile = "MeshPoints" + *f.UniqueGuid;
  home.Floors = {f};
  HomeFileManager::Save(home, a.string());
  // Saving the home writes the record but not the points it names, so the point file is put there
  // by hand. Its 1000 bytes are not real points: the test only follows the size through export and
  // import.
  ASSERT_TRUE(engine::AtomicFileWriter::WriteFile(a / "HomeData" / *f.MeshPointsFile,
                                                  std::vector<uint8_t>(1000, '1'), false)
                  .ok());

  int status = 0;
  std::string out = RunCommand(Exe() + " home export --data-dir " + Quote(a) + " --out " +
                                   Quote(zip) + " --password pw-of-the-test",
                               status);
  ASSERT_EQ(status, 0) << out;
  // The two files are the home file and the one point file; the record names no density file.
  EXPECT_NE(out.find("Exported 2 files"), std::string::npos) << out;

  // The archive was made with a password and none is given here, so the import has to fail. Folder
  // b does not exist yet, which makes any file found in it afterwards the import's doing.
  out = RunCommand(Exe() + " home import " + Quote(zip) + " --data-dir " + Quote(b), status);
  EXPECT_NE(status, 0);
  // "wrong password", or "wrong password (or damaged data)" when ZipCrypto's one-byte check
  // happens to pass.
  EXPECT_NE(out.find("wrong password"), std::string::npos) << out;
  EXPECT_NE(out.find("; the current home is unchanged"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(b / "HomeData" / *f.MeshPointsFile));

  // The same folder is used again, so this also shows that the refused import left nothing that
  // stops a correct one.
  out = RunCommand(Exe() + " home import " + Quote(zip) + " --data-dir " + Quote(b) +
                       " --password pw-of-the-test",
                   status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("1 floor"), std::string::npos) << out;
  EXPECT_EQ(HomeFileManager::Load(b.string()).Floors, home.Floors);
  EXPECT_EQ(fs::file_size(b / "HomeData" / *f.MeshPointsFile), 1000u);

  // Having no reports is a normal result with status 0, while asking for one report that is not
  // there is a failure.
  out = RunCommand(Exe() + " reports list --data-dir " + Quote(b), status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("No reports in"), std::string::npos) << out;
  out = RunCommand(Exe() + " reports show 20000101-000000-000-0000 --data-dir " + Quote(b), status);
  EXPECT_NE(status, 0);
}

// An import over a home replaces its floors: the old home's last-used floor must not stay the
// one `floor export-ply` looks for, and `floor list` marks none that is not there.
TEST(HomeArchiveCommandTest, AnImportDropsTheReplacedHomesLastUsedFloor) {
  test::TempFolder dir;
  const fs::path a = dir.Path() / "a", b = dir.Path() / "b", zip = dir.Path() / "home.zip";
  // Builds two data folders, each with one floor and preferences that name that floor as the last
  // used. The ids differ, so after the import the preference in b names a floor that b no longer
  // has.
  for (const auto& [data, guid] : {std::pair{a, "11111111-1111-4111-8111-111111111111"},
                                   std::pair{b, "22222222-2222-4222-8222-222222222222"}}) {
    HomeData home;
    FloorData f;
    f.UniqueGuid = guid;
    f.MeshPointsFile = "MeshPoints" + *f.UniqueGuid;
    home.Floors = {f};
    HomeFileManager::Save(home, data.string());
    ASSERT_TRUE(engine::AtomicFileWriter::WriteFile(data / "HomeData" / *f.MeshPointsFile,
                                                    std::vector<uint8_t>{'1'}, false)
                    .ok());
    engine::PreferencesStore(data / "preferences.json").SetString("LastUsedFloor", guid);
  }
  int status = 0;
  std::string out =
      RunCommand(Exe() + " home export --data-dir " + Quote(a) + " --out " + Quote(zip), status);
  ASSERT_EQ(status, 0) << out;
  out = RunCommand(Exe() + " home import " + Quote(zip) + " --data-dir " + Quote(b), status);
  ASSERT_EQ(status, 0) << out;
  // The key is removed altogether, not pointed at the imported floor.
  EXPECT_FALSE(engine::PreferencesStore(b / "preferences.json").HasKey("LastUsedFloor"));
  out = RunCommand(Exe() + " floor list --data-dir " + Quote(b), status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("last-used"), std::string::npos) << out;

  // An import of the home that holds the last-used floor keeps it.
  out = RunCommand(Exe() + " home import " + Quote(zip) + " --data-dir " + Quote(a), status);
  ASSERT_EQ(status, 0) << out;
  // Here the imported home has the floor with the id the preference names, so the value must come
  // through unchanged.
  EXPECT_EQ(engine::PreferencesStore(a / "preferences.json").GetString("LastUsedFloor"),
            "11111111-1111-4111-8111-111111111111");
}

}  // namespace
}  // namespace havrelo

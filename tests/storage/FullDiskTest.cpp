// Every save on a disk that fills up part-way through it: a clear error, the previous data as it
// was, and nothing half-written left behind. The disk is a small tmpfs the test mounts (as root);
// without the right to mount, the test is skipped and says why.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include "common/ZipTestTools.h"
#include "engine/core/HostLog.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"
#include "storage/HomeFileManager.h"
#include "storage/HomeTransfer.h"

namespace havrelo {
namespace {

using namespace engine::ziptest;

constexpr const char* kGuid = "0b9e1c52-aaaa-4bbb-8ccc-000000000001";
constexpr uint64_t kLeftFree = 64u << 10;  // less than any of the saves below needs

uint64_t FreeBytes(const fs::path& p) {
  struct statvfs s {};
  ::statvfs(p.c_str(), &s);
  return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = t.path() / "data";
    fs::create_directories(data);
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=4m") != 0)
      GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                   << "); needs root";
    mounted = true;
    ::setenv("HAVRELO_CREDENTIALS", "file", 1);
    engine::Application::Configure(data, t.path() / "cache");
    engine::CredentialStore::Reload();
    // The data that is there before the disk fills: a floor with its point files, preferences,
    // a report.
    HomeData home;
    FloorData floor;
    floor.UniqueGuid = kGuid;
    floor.MeshPointsFile = std::string("MeshPoints") + kGuid;
    floor.MeshDensityPointsFile = std::string("MeshDensityPoints") + kGuid;
    floor.NumberOfRegularPoints = 20000;
    home.Floors.push_back(floor);
    HomeFileManager::Save(home, data.string());
    std::string points;
    for (int i = 0; i < 20000; ++i)
      points += std::to_string((i * 7919) % 10007 * 0.02) + " 0.04 " +
                std::to_string((i * 104729) % 9973 * 0.02) + " 10 20 30\n";
    WriteFile(data / "HomeData" / *floor.MeshPointsFile, points);
    WriteFile(data / "HomeData" / *floor.MeshDensityPointsFile, "0.5 0.5 0.5 1 1 1\n");
    engine::PreferencesStore(data / "preferences.json").SetString("LastUsedFloor", kGuid);
    engine::CrashReporterOptions options;
    options.reportsFolder = data / "Reports";
    options.installSignalHandlers = false;
    ASSERT_TRUE(engine::CrashReporter::Start(options));
    ASSERT_FALSE(engine::CrashReporter::TrackError({"HandledError", "before", ""}, {}, {}).empty());
  }
  void TearDown() override {
    engine::CrashReporter::Stop();
    if (mounted) ::umount2(data.c_str(), MNT_DETACH);
  }
  // Leaves kLeftFree bytes free on the disk.
  void Fill() {
    fs::remove(data / "filler");
    const uint64_t free = FreeBytes(data);
    ASSERT_GT(free, kLeftFree);
    std::ofstream(data / "filler", std::ios::binary) << std::string(free - kLeftFree, 'f');
  }
  std::map<std::string, std::string> Contents() {
    auto s = Snapshot(data);
    s.erase("filler");
    return s;
  }

  TempDir t;
  fs::path data;
  bool mounted = false;
};

TEST_F(FullDiskTest, EverySaveFailsCleanlyAndKeepsThePreviousData) {
  const std::string dataPath = data.string();
  FloorCloud cloud;
  for (int i = 0; i < 100000; ++i)
    cloud.RegularPoints.push_back({{i * 0.02f, 1.0f, i * 0.01f}, {1, 2, 3, 255}});
  cloud.NumberOfRegularPoints = 100000;
  HomeData biggerHome = HomeFileManager::Load(dataPath);
  for (int i = 0; i < 2000; ++i) {
    FloorData f;
    f.FloorName = "Floor " + std::to_string(i);
    biggerHome.Floors.push_back(f);
  }
  struct Case {
    const char* what;
    std::function<std::string()> save;  // the error it reports
  };
  // The save's error as the log has it.
  auto logged = [](const char* error, std::function<void()> save) {
    return [error, save] {
      engine::LogCapture log;
      save();
      return log.Count(engine::LogType::Error, error) ? std::string(error) : std::string();
    };
  };
  const std::vector<Case> cases = {
      {"floor save", logged("Exception from HomeFileManager.SaveMeshPoints",
                            [&] { HomeFileManager::SaveMeshPoints(dataPath, cloud, kGuid); })},
      {"home file", logged("Exception from HomeFileManager.Save",
                           [&] { HomeFileManager::Save(biggerHome, dataPath); })},
      {"preferences", logged("Cannot save preferences",
                             [&] {
                               engine::PreferencesStore(data / "preferences.json")
                                   .SetString("Notes", std::string(200u << 10, 'n'));
                             })},
      {"export",
       [&] {
         const HomeTransferOutcome o = HomeTransfer::Export(dataPath, data / "HomeData.zip");
         return o.ok() ? std::string() : o.reason;
       }},
      {"report",
       [&] {
         const std::string id =
             engine::CrashReporter::TrackError({"HandledError", "on a full disk", ""}, {},
                                               {{"HavreloLog.txt", RandomBytes(300u << 10, 7)}});
         return id.empty() ? std::string("not stored") : std::string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill();
    const auto before = Contents();
    const std::string error = c.save();
    EXPECT_FALSE(error.empty()) << "the save did not fail or said nothing";
    EXPECT_EQ(Contents(), before);  // previous data whole, no temporary or partial file left
  }
  // With room again, the same saves go through.
  fs::remove(data / "filler");
  HomeFileManager::SaveMeshPoints(dataPath, cloud, kGuid);
  EXPECT_EQ(HomeFileManager::LoadFloorData(dataPath, kGuid)->NumberOfRegularPoints, 100000);
}

}  // namespace
}  // namespace havrelo

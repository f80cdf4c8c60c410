/*
 * Checks the platform layer against real files, real processes and, where one answers, the
 * session's secret service. Each test gets its own temporary folder from the fixture. The stores
 * are mostly checked by opening a second one on the same path, so the values compared have been
 * through the disk. The atomic writer is checked by what remains on disk after a success, a
 * refused rename and a killed process. The umask and the application's identity belong to the
 * whole process, so the tests that change them put them back.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "common/TempFolder.h"
#include "engine/platform/Application.h"
#include "engine/platform/AtomicFileWriter.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

class PlatformTest : public ::testing::Test {
 protected:
  havrelo::test::TempFolder folder;
  // Initialised from folder, so it must stay declared after it: members are built in declaration
  // order.
  const fs::path dir = folder.Path();
};

// The inner scope destroys the first store before the second opens the same path, so the second
// can only know what reached the file.
TEST_F(PlatformTest, PreferencesSurviveAReopenAndAbsentKeysReadDefaults) {
  {
    PreferencesStore prefs(dir / "prefs.json");
    EXPECT_EQ(prefs.GetInt("DemoMode"), 0);
    EXPECT_EQ(prefs.GetFloat("CAMERA_POS_X"), 0.0f);
    EXPECT_EQ(prefs.GetString("LastUsedFloor"), "");
    prefs.SetInt("DemoMode", 1);
    prefs.SetFloat("CAMERA_POS_X", 1.25f);
    prefs.SetString("LastUsedFloor", "0f8fad5b-d9cb-469f-a165-70867728950e");
  }
  PreferencesStore again(dir / "prefs.json");
  EXPECT_EQ(again.GetInt("DemoMode"), 1);
  EXPECT_EQ(again.GetFloat("CAMERA_POS_X"), 1.25f);
  EXPECT_EQ(again.GetString("LastUsedFloor"), "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(again.GetInt("CAMERA_POS_X"), 0);  // a float read as an int is absent
}

TEST_F(PlatformTest, StoringTheValueAKeyHoldsWritesNothing) {
  PreferencesStore prefs(dir / "prefs.json");
  prefs.SetFloat("CAMERA_POS_X", 1.25f);
  prefs.SetString("LastUsedFloor", "a");
  // With the file gone, any write would bring it back, so its absence after the two repeated sets
  // shows that neither touched the disk.
  fs::remove(dir / "prefs.json");
  prefs.SetFloat("CAMERA_POS_X", 1.25f);
  prefs.SetString("LastUsedFloor", "a");
  EXPECT_FALSE(fs::exists(dir / "prefs.json"));
  // A float and an int of the same number are different values; so is a new number.
  prefs.SetInt("CAMERA_POS_X", 1);
  // A new store reads the file while prefs is still open, so the set must have reached the disk
  // without waiting for prefs to be destroyed.
  EXPECT_EQ(PreferencesStore(dir / "prefs.json").GetInt("CAMERA_POS_X"), 1);
  prefs.SetInt("CAMERA_POS_X", 2);
  EXPECT_EQ(PreferencesStore(dir / "prefs.json").GetInt("CAMERA_POS_X"), 2);
}

TEST_F(PlatformTest, CorruptPreferencesFallBackToDefaults) {
  // The unnamed stream closes at the end of this statement, so the broken text is on disk before
  // the store opens it.
  std::ofstream(dir / "prefs.json") << "{ not json";
  PreferencesStore prefs(dir / "prefs.json");
  EXPECT_EQ(prefs.GetInt("DemoMode"), 0);
  prefs.SetInt("DemoMode", 1);
  EXPECT_EQ(PreferencesStore(dir / "prefs.json").GetInt("DemoMode"), 1);
}

TEST_F(PlatformTest, InterruptedAtomicWriteLeavesTheOldFileWhole) {
  const fs::path target = dir / "home.bin";
  ASSERT_TRUE(WriteFileAtomically(target, "old contents").ok());
  // The size limit and signal setting are made in the child alone, so the test process keeps its
  // own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file size limit kills the writer part-way through, like a crash mid-save.
    struct rlimit limit {
      // Soft and hard limit in bytes. The child writes 1 << 20 = 1048576 bytes, far past 4096, and
      // SIGXFSZ at its default action then ends the process.
      4096, 4096
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
    (void)WriteFileAtomically(target, std::string(1 << 20, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that got through the write would leave by _exit(0) and fail here, so the check below
  // cannot pass without an interruption.
  ASSERT_TRUE(WIFSIGNALED(status));
  const absl::StatusOr<std::string> text = ReadWholeFile(target);
  ASSERT_TRUE(text.ok()) << text.status();
  EXPECT_EQ(*text, "old contents");
}

TEST_F(PlatformTest, FailedWriteReportsAndKeepsTheOldFile) {
  const fs::path target = dir / "sub" / "file";
  // Nothing has made "sub" yet, so this write also has to create the parent folder.
  ASSERT_TRUE(WriteFileAtomically(target, "v1").ok());
  fs::create_directories(dir / "blocker");
  // Renaming a file over a non-empty directory fails.
  std::ofstream(dir / "blocker" / "x") << "x";
  const absl::Status blocked = WriteFileAtomically(dir / "blocker", "v2");
  EXPECT_FALSE(blocked.ok());
  EXPECT_NE(
      std::string(blocked.message()).find("cannot replace " + (dir / "blocker").string() + ": "),
      std::string::npos)
      << blocked;
  const absl::StatusOr<std::string> text = ReadWholeFile(target);
  ASSERT_TRUE(text.ok()) << text.status();
  EXPECT_EQ(*text, "v1");
  // Not recursive: it lists dir itself, the folder that holds blocker, where a leftover temporary
  // would sit beside its target.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// One writer, one default: new files are the user's alone unless a caller makes them for others,
// whatever the umask; reads report what went wrong as a kind the caller can test.
TEST_F(PlatformTest, AtomicFilesArePrivateByDefaultAndFailuresHaveAKind) {
  // With no umask bits set, the modes found are those the writer asked for; under 022, for
  // example, a file requested as 0666 would pass for 0644.
  const mode_t umask = ::umask(0);
  struct Case {
    const char* name;
    absl::Status written;
    unsigned mode;
  };
  const uint8_t byte = 1;
  // The three writes run while this array is being initialised, so the umask may be restored only
  // after it.
  const Case cases[] = {
      {"default", WriteFileAtomically(dir / "default", "x"), 0600},
      {"shared", WriteFileAtomically(dir / "shared", "x", kSharedFileMode), 0644},
      {"writer", AtomicFileWriter::WriteFile(dir / "writer", {&byte, 1}), 0600},
  };
  ::umask(umask);
  for (const Case& c : cases) {
    ASSERT_TRUE(c.written.ok()) << c.name << ": " << c.written;
    struct stat st {};
    ASSERT_EQ(::stat((dir / c.name).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.name;
  }
  EXPECT_EQ(ReadWholeFile(dir / "absent").status().code(), absl::StatusCode::kNotFound);
  // The file holds one byte, which is over a limit of 0.
  EXPECT_EQ(ReadWholeFile(dir / "default", 0).status().code(), absl::StatusCode::kOutOfRange);
  // Unlike WriteFileAtomically above, Open does not create a missing parent folder.
  EXPECT_EQ(AtomicFileWriter::Open(dir / "no" / "folder").status().code(),
            absl::StatusCode::kNotFound);
}

TEST_F(PlatformTest, CredentialFileIsPrivateAndSeparateFromPreferences) {
  {
    auto store = CredentialStore::OpenFile(dir / "credentials.json");
    store->SetString("STAccessToken", "secret-token");
    store->SetString("HueHubUserName", "bridge-user");
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir / "credentials.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = CredentialStore::OpenFile(dir / "credentials.json");
  EXPECT_EQ(again->GetString("STAccessToken"), "secret-token");
  again->DeleteKey("STAccessToken");
  EXPECT_FALSE(again->HasKey("STAccessToken"));
  // A third store reads the file again, showing that the deletion took only its own key.
  EXPECT_EQ(CredentialStore::OpenFile(dir / "credentials.json")->GetString("HueHubUserName"),
            "bridge-user");
}

TEST_F(PlatformTest, SecretServiceRoundTripWhenOneAnswers) {
  auto store = CredentialStore::OpenSecretService("com.havrelo.test");
  if (!store) GTEST_SKIP() << "no secret service on this session bus";
  store->SetString("STAccessToken", "in-keyring");
  // An expectation, not an assertion: on a mismatch the test still goes on to delete its key from
  // the real service.
  EXPECT_EQ(store->GetString("STAccessToken"), "in-keyring");
  store->DeleteKey("STAccessToken");
  EXPECT_EQ(store->GetString("STAccessToken"), "");
}

TEST_F(PlatformTest, FoldersFollowConfigurationAndDeviceIdIsNotTheRawMachineId) {
  Application::Configure(dir / "data", dir / "cache");
  EXPECT_EQ(Application::PersistentDataPath(), dir / "data");
  EXPECT_EQ(Application::TemporaryCachePath(), dir / "cache");
  EXPECT_TRUE(fs::is_directory(dir / "cache"));
  const std::string id = Application::DeviceUniqueIdentifier();
  std::ifstream in("/etc/machine-id");
  std::string raw;
  // Extraction fails for a missing file and for an empty one, and both lead to the "n/a" branch.
  if (in >> raw) {
    EXPECT_NE(id, raw);
    EXPECT_EQ(id, Application::DeviceUniqueIdentifier());
  } else {
    EXPECT_EQ(id, "n/a");
  }
  // The upper bound is excluded: the draws may give 3, 4, 5 or 6.
  for (int i = 0; i < 100; ++i) {
    const int v = Application::RandomRange(3, 7);
    EXPECT_GE(v, 3);
    EXPECT_LT(v, 7);
  }
}

TEST_F(PlatformTest, TheApplicationsIdentityReplacesTheNeutralOneAndSaltsTheDeviceId) {
  const Application::Identity neutral = Application::GetIdentity();
  EXPECT_EQ(neutral.name, Application::Identity{}.name);
  const std::string neutralId = Application::DeviceUniqueIdentifier();
  Application::Identity app{"Sample", "org.sample.app", "3.2.1", "sample"};
  Application::SetIdentity(app);
  EXPECT_EQ(Application::Name(), "Sample");
  EXPECT_EQ(Application::Identifier(), "org.sample.app");
  EXPECT_EQ(Application::Version(), "3.2.1");
  // Without a machine id there is nothing to salt, and the identifier is "n/a" under either
  // identity.
  if (neutralId != "n/a") {
    EXPECT_NE(Application::DeviceUniqueIdentifier(), neutralId);
  }
  Application::SetIdentity(neutral);
  // Getting the first value back shows that the identifier follows the identity in force, and is
  // not kept from an earlier call.
  EXPECT_EQ(Application::DeviceUniqueIdentifier(), neutralId);
}

}  // namespace
}  // namespace engine

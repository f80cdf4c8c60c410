#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "common/ZipTestTools.h"
#include "engine/core/HostLog.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/platform/Application.h"
#include "engine/platform/AtomicFileWriter.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/FilePicker.h"
#include "storage/HomeEvents.h"
#include "storage/HomeFileFormat.h"
#include "storage/HomeFileManager.h"
#include "storage/HomeTransfer.h"

namespace havrelo {
namespace {

using namespace engine::ziptest;
using engine::CredentialStore;

// Two different values, so a check would notice if the two credentials were swapped on the way.
constexpr const char* kToken = "st-token-6f1c2e9a-4b7d";
constexpr const char* kHueUser = "hue-user-Zk3PqR8sVw2xY";

// One installation: its data folder with its own credential store.
void UseInstallation(const fs::path& data) {
  // The data folder has to be set before the reload, so that the store is read again for this
  // installation and not for the one used before.
  engine::Application::Configure(data, data / "cache");
  CredentialStore::Reload();
}

// Builds a floor whose file names and anchor derive from its guid, name and number, so floors
// differ in each part and a mix-up during a transfer shows. The point count of 2 is a plain field
// value and is not the number of lines that MakeHome writes.
FloorData Floor(const std::string& guid, const std::string& name, int number) {
  FloorData f;
  f.UniqueGuid = guid;
  f.FloorName = name;
  f.FloorNumber = number;
  f.MeshPointsFile = "MeshPoints" + guid;
  f.MeshDensityPointsFile = "MeshDensityPoints" + guid;
  f.NumberOfRegularPoints = 2;
  DeviceAnchor a;
  a.DeviceId = "device-" + guid;
  a.Label = "Lamp on " + name;
  a.Position = {1.0f, 2.0f, 3.0f};
  a.DeviceIconStyle = number;
  f.DeviceAnchors.push_back(a);
  return f;
}

// A home of two floors with their point files and both credentials stored.
void MakeHome(const fs::path& data) {
  // Selected first because the credentials at the end go to the current installation. It stays
  // selected afterwards, which callers rely on.
  UseInstallation(data);
  HomeData home;
  home.Floors = {Floor("0b9e1c52-aaaa-4bbb-8ccc-000000000001", "Ground", 0),
                 Floor("0b9e1c52-aaaa-4bbb-8ccc-000000000002", "Upstairs", 1)};
  HomeFileManager::Save(home, data.string());
  std::string points;
  // Makes 2000 lines that vary, so the point files form a large part of the archive. For i = 100
  // the line is "2.000000 0.04 3 10 20 30", as 100 % 97 = 3.
  for (int i = 0; i < 2000; ++i)
    points += std::to_string(i * 0.02) + " 0.04 " + std::to_string(i % 97) + " 10 20 30\n";
  for (const FloorData& f : home.Floors) {
    WriteFile(data / "HomeData" / *f.MeshPointsFile, points);
    WriteFile(data / "HomeData" / *f.MeshDensityPointsFile, "0.5 0.5 0.5 1 1 1\n");
  }
  CredentialStore::Get().SetString("STAccessToken", kToken);
  CredentialStore::Get().SetString("HueHubUserName", kHueUser);
}

HomeData HomeFileOnDisk(const fs::path& data) {
  return HomeFileFormat::Read(
      engine::AtomicFileWriter::ReadFile(data / "HomeData" / "HomeData.gd", 64 << 20).value());
}

// What the screens hear of an import: the wipe before the swap (with what a screen does then)
// and the change after it.
struct ScreensHearing final : HomeEventsListener {
  int wiped = 0, changed = 0;
  std::function<void()> onWiped;
  void OnHomeEvent(HomeEvent event) override {
    if (event == HomeEvent::HomeWiped) {
      ++wiped;
      if (onWiped) onWiped();
    }
    if (event == HomeEvent::HomeChanged) ++changed;
  }
};

class HomeTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HAVRELO_CREDENTIALS", "file", 1);
    ::unsetenv("HAVRELO_ARCHIVE_PASSWORD");
    a = t.path() / "phoneA";
    b = t.path() / "phoneB";
    archive = t.path() / "HomeData.zip";
  }
  TempDir t;
  fs::path a, b, archive;
};

TEST_F(HomeTransferTest, ExportThenImportOnAFreshInstallationRestoresTheWholeHome) {
  MakeHome(a);
  const HomeData original = HomeFileOnDisk(a);
  const HomeTransferOutcome exported = HomeTransfer::Export(a.string(), archive);
  ASSERT_TRUE(exported.ok()) << exported.reason;
  EXPECT_EQ(exported.files, 5u);

  // The home file on the phone never held the credentials; the archive's copy does.
  EXPECT_FALSE(HomeFileOnDisk(a).SmartThingsToken);
  EXPECT_FALSE(HomeFileOnDisk(a).PhilipsHueBridgeUserName);
  fs::create_directories(t.path() / "peek");
  ASSERT_TRUE(engine::ZipArchiver::Unpack(archive, t.path() / "peek",
                                          std::string(HomeTransfer::DefaultArchivePassword))
                  .ok());
  const HomeData inArchive = HomeFileFormat::Read(
      engine::AtomicFileWriter::ReadFile(t.path() / "peek" / "HomeData.gd", 1 << 20).value());
  EXPECT_EQ(inArchive.SmartThingsToken, kToken);
  EXPECT_EQ(inArchive.PhilipsHueBridgeUserName, kHueUser);
  EXPECT_EQ(inArchive.Floors, original.Floors);

  UseInstallation(b);
  const HomeTransferOutcome imported = HomeTransfer::Import(b.string(), archive);
  ASSERT_TRUE(imported.ok()) << imported.reason;
  EXPECT_EQ(HomeFileOnDisk(b), original);  // floors, placements; no credentials
  auto expected = Snapshot(a / "HomeData");
  auto got = Snapshot(b / "HomeData");
  expected.erase("HomeData.gd");
  got.erase("HomeData.gd");
  EXPECT_EQ(got, expected);  // every point file, byte for byte
  EXPECT_EQ(CredentialStore::Get().GetString("STAccessToken"), kToken);
  EXPECT_EQ(CredentialStore::Get().GetString("HueHubUserName"), kHueUser);
  EXPECT_FALSE(fs::exists(b / HomeTransfer::StagingFolder));
  EXPECT_FALSE(fs::exists(b / HomeTransfer::PreviousFolder));

  // Files of the home that was replaced are gone.
  WriteFile(b / "HomeData" / "MeshPointsOfAnOldFloor", "x");
  ASSERT_TRUE(HomeTransfer::Import(b.string(), archive).ok());
  EXPECT_FALSE(fs::exists(b / "HomeData" / "MeshPointsOfAnOldFloor"));
}

TEST_F(HomeTransferTest, AChosenPasswordAndAes256RoundTrip) {
  MakeHome(a);
  HomeTransferOptions options;
  options.password = "correct horse battery staple";
  // AES is requested where the library at hand supports it; elsewhere the test still covers the
  // chosen password with the other encryption.
  options.aes = engine::ZipArchiver::AesSupported();
  ASSERT_TRUE(HomeTransfer::Export(a.string(), archive, options).ok());
  UseInstallation(b);
  EXPECT_FALSE(HomeTransfer::Import(b.string(), archive).ok());  // the default password fails
  const HomeTransferOutcome o = HomeTransfer::Import(b.string(), archive, options);
  ASSERT_TRUE(o.ok()) << o.reason;
  EXPECT_EQ(HomeFileOnDisk(b).Floors.size(), 2u);
}

TEST_F(HomeTransferTest, ABadArchiveLeavesTheHomeItsPointFilesAndCredentialsUntouched) {
  MakeHome(a);
  ASSERT_TRUE(HomeTransfer::Export(a.string(), archive).ok());
  const std::string good = ReadFile(archive);

  // Installation B has a home of its own.
  MakeHome(b);
  WriteFile(b / "HomeData" / "MeshPointsOnlyOnB", "mine");
  CredentialStore::Get().SetString("STAccessToken", "b-token-stays-here");
  const auto before = Snapshot(b / "HomeData");

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    HomeTransferOptions options;
  };
  auto bytes = [](std::string b) { return [b](const fs::path& p) { WriteFile(p, b); }; };
  auto flipped = [&](double at) {
    std::string b = good;
    b[static_cast<size_t>(at * static_cast<double>(b.size() - 100))] ^= 0x20;
    return b;
  };
  auto python = [&](std::string body) {
    return [this, body](const fs::path& p) {
      ASSERT_TRUE(Python(t.path(), "import zipfile\nz = zipfile.ZipFile('" + p.string() +
                                       "', 'w', zipfile.ZIP_DEFLATED)\n" + body + "\nz.close()\n"));
    };
  };
  HomeTransferOptions wrong;
  wrong.password = "not-the-password";
  HomeTransferOptions small;
  small.limits.maxTotalBytes = 16u << 20;
  const std::vector<Case> cases = {
      {"wrong password", bytes(good), wrong},
      {"truncated", bytes(good.substr(0, good.size() * 2 / 3)), {}},
      // Both in point file data; the directory at the end holds fields nothing depends on.
      {"bit flip early", bytes(flipped(0.2)), {}},
      {"bit flip late", bytes(flipped(0.6)), {}},
      {"not a zip", bytes("PK but not really a zip archive"), {}},
      {"dot-dot entry",
       python("z.writestr('HomeData.gd', b'');z.writestr('../escaped', b'x')"),
       {}},
      {"absolute entry", python("z.writestr(zipfile.ZipInfo('/tmp/escaped'), b'x')"), {}},
      {"backslash entry", python("z.writestr('..\\\\escaped', b'x')"), {}},
      {"drive letter entry", python("z.writestr('C:escaped', b'x')"), {}},
      {"control character", python("z.writestr('bad\\x07name', b'x')"), {}},
      {"duplicate entry", python("z.writestr('a', b'x');z.writestr('a', b'y')"), {}},
      {"symbolic link",
       python("i = zipfile.ZipInfo('HomeData.gd'); i.create_system = 3; "
              "i.external_attr = 0o120777 << 16; z.writestr(i, '/etc/passwd')"),
       {}},
      {"zip bomb", python("z.writestr('MeshPointsBomb', bytes(64 << 20))"), small},
      {"unreadable home file", python("z.writestr('HomeData.gd', b'not a home file')"), {}},
      // Any zip picked by mistake: an export always writes the home file.
      {"no home file", python("z.writestr('notes/readme', b'hello')"), {}},
      {"a floor's point file missing",
       python("s = zipfile.ZipFile('" + archive.string() + "')\ns.setpassword(b'" +
              std::string(HomeTransfer::DefaultArchivePassword) +
              "')\nfor n in s.namelist():\n  if n != 'MeshDensityPoints0b9e1c52-aaaa-4bbb-8ccc-"
              "000000000002': z.writestr(n, s.read(n))"),
       {}},
  };
  HomeEvents events;
  ScreensHearing screens;
  events.Subscribe(screens);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path bad = t.path() / "bad.zip";
    fs::remove(bad);
    c.make(bad);
    HomeTransferOptions options = c.options;
    options.events = &events;
    const HomeTransferOutcome o = HomeTransfer::Import(b.string(), bad, options);
    EXPECT_FALSE(o.ok());
    EXPECT_FALSE(o.reason.empty());
    EXPECT_EQ(Snapshot(b / "HomeData"), before);
    EXPECT_EQ(CredentialStore::Get().GetString("STAccessToken"), "b-token-stays-here");
    EXPECT_FALSE(fs::exists(b / HomeTransfer::StagingFolder));
    EXPECT_FALSE(fs::exists(t.path() / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/escaped"));
  }
  EXPECT_EQ(screens.wiped, 0) << "the screens were cleared for an archive that was never used";
}

// A credential store that refuses the one write after `writes` successful ones.
class FailingCredentialStore final : public CredentialStore {
 public:
  FailingCredentialStore(std::unique_ptr<CredentialStore> inner, int writes)
      : inner_(std::move(inner)), writes_(writes) {}
  std::string GetString(const std::string& key) const override { return inner_->GetString(key); }
  bool SetString(const std::string& key, const std::string& value) override {
    if (writes_-- == 0) return false;
    return inner_->SetString(key, value);
  }
  void DeleteKey(const std::string& key) override { inner_->DeleteKey(key); }
  bool HasKey(const std::string& key) const override { return inner_->HasKey(key); }
  std::string BackendName() const override { return "failing"; }

 private:
  std::unique_ptr<CredentialStore> inner_;
  int writes_;
};

TEST_F(HomeTransferTest, AFailingCredentialStoreLeavesTheOldHomeWithItsOwnCredentials) {
  MakeHome(a);
  ASSERT_TRUE(HomeTransfer::Export(a.string(), archive).ok());
  struct Case {
    const char* what;
    std::function<void()> breakStore;
  };
  const fs::path store = b / "credentials.json";
  const std::vector<Case> cases = {
      {"refuses the first value",
       [&] {
         CredentialStore::Use(
             std::make_unique<FailingCredentialStore>(CredentialStore::OpenFile(store), 0));
       }},
      {"takes the token, refuses the bridge user",
       [&] {
         CredentialStore::Use(
             std::make_unique<FailingCredentialStore>(CredentialStore::OpenFile(store), 1));
       }},
      // The store's file can no longer be replaced (a folder holds its name).
      {"file store cannot write",
       [&] {
         CredentialStore::Reload();
         CredentialStore::Get().GetString("STAccessToken");
         fs::rename(store, t.path() / "credentials.saved");
         fs::create_directories(store / "blocker");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeHome(b);
    WriteFile(b / "HomeData" / "MeshPointsOnlyOnB", "mine");
    CredentialStore::Get().SetString("STAccessToken", "b-token");
    CredentialStore::Get().SetString("HueHubUserName", "b-hue-user");
    const auto before = Snapshot(b / "HomeData");
    c.breakStore();
    const HomeTransferOutcome o = HomeTransfer::Import(b.string(), archive);
    EXPECT_FALSE(o.ok());
    EXPECT_NE(o.reason.find("credentials"), std::string::npos) << o.reason;
    EXPECT_EQ(Snapshot(b / "HomeData"), before);
    EXPECT_EQ(CredentialStore::Get().GetString("STAccessToken"), "b-token");
    EXPECT_EQ(CredentialStore::Get().GetString("HueHubUserName"), "b-hue-user");
    if (fs::is_directory(store)) {
      fs::remove_all(store);
      fs::rename(t.path() / "credentials.saved", store);
    }
    CredentialStore::Reload();  // what is on disk
    EXPECT_EQ(CredentialStore::Get().GetString("STAccessToken"), "b-token");
    EXPECT_EQ(CredentialStore::Get().GetString("HueHubUserName"), "b-hue-user");
    fs::remove_all(b);
  }
}

// An export puts credentials into the archive's copy of the home file. Whatever goes wrong on the
// way, the copy on the phone must end up without them.
TEST_F(HomeTransferTest, AFailedExportNeverLeavesCredentialsInTheHomeFile) {
  MakeHome(a);
  // A home file left with credentials by an older export is cleaned by the next one.
  HomeData stale = HomeFileOnDisk(a);
  stale.SmartThingsToken = "left-over-token";
  HomeFileManager::Save(stale, a.string());
  // A regular file where the export needs a folder, so the archive cannot be written and the
  // export fails.
  WriteFile(t.path() / "not-a-folder", "x");
  const HomeTransferOutcome o =
      HomeTransfer::Export(a.string(), t.path() / "not-a-folder" / "HomeData.zip");
  EXPECT_FALSE(o.ok());
  EXPECT_FALSE(HomeFileOnDisk(a).SmartThingsToken);
  EXPECT_FALSE(HomeFileOnDisk(a).PhilipsHueBridgeUserName);
}

// The store sets an unreadable home file aside and starts an empty home; an export must not do
// that and then report an empty archive as the user's backup.
TEST_F(HomeTransferTest, AnUnreadableHomeFileIsNotExportedAndStaysInPlace) {
  MakeHome(a);
  const fs::path homeFile = a / "HomeData" / "HomeData.gd";
  const std::string whole = ReadFile(homeFile);
  // Two kinds of damage: a valid beginning that stops half-way, and 300 bytes that were never in
  // the format. The second round overwrites the file left by the first.
  for (const std::string& damaged : {whole.substr(0, whole.size() / 2), std::string(300, 'x')}) {
    WriteFile(homeFile, damaged);
    const HomeTransferOutcome o = HomeTransfer::Export(a.string(), archive);
    EXPECT_FALSE(o.ok());
    EXPECT_NE(o.reason.find("cannot be read"), std::string::npos) << o.reason;
    // No archive may appear, since its presence alone could be taken for a usable backup.
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_EQ(ReadFile(homeFile), damaged);
    for (const auto& e : fs::directory_iterator(a / "HomeData"))
      EXPECT_EQ(e.path().filename().string().find(".unreadable"), std::string::npos) << e.path();
  }
}

TEST_F(HomeTransferTest, ThePageFlowThroughTheScriptedPicker) {
  engine::FilePicker::UseScripted();
  MakeHome(a);
  engine::LogCapture log;
  std::optional<HomeTransferOutcome> done;
  HomeFileManager::ExportHomeData(a.string(), [&](const HomeTransferOutcome& o) { done = o; });
  EXPECT_EQ(log.Count(engine::LogType::Log, "Permission result: Granted"), 1);
  EXPECT_FALSE(done);  // waits for the user
  const fs::path kept = t.path() / "kept" / "MyHome.zip";
  engine::FilePicker::ScriptExportTo(kept);
  engine::MainThreadQueue::Drain();
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->ok()) << done->reason;
  EXPECT_EQ(log.Count(engine::LogType::Log, "File exported: True"), 1);
  EXPECT_TRUE(fs::exists(a / "HomeData.zip"));
  EXPECT_EQ(ReadFile(kept), ReadFile(a / "HomeData.zip"));
  // The size said is the archive's own, not that of what it holds.
  EXPECT_EQ(done->archiveBytes, fs::file_size(a / "HomeData.zip"));
  EXPECT_LT(done->archiveBytes, done->bytes);

  // A cancelled pick changes nothing.
  MakeHome(b);
  const auto before = Snapshot(b);
  HomeEvents events;
  ScreensHearing screens;
  events.Subscribe(screens);
  // What the 3D view does: it empties the floor list it can see.
  screens.onWiped = [&] { HomeFileManager::Save(HomeData{}, b.string()); };
  const int& cleared = screens.wiped;
  const int& reloaded = screens.changed;
  done.reset();
  HomeFileManager::ImportHomeData(
      b.string(), [&](const HomeTransferOutcome& o) { done = o; }, {}, &events);
  engine::FilePicker::ScriptPick(std::nullopt);
  engine::MainThreadQueue::Drain();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->kind, HomeTransferOutcome::Kind::Cancelled);
  EXPECT_EQ(log.Count(engine::LogType::Log, "Operation cancelled"), 1);
  EXPECT_EQ(Snapshot(b), before);
  EXPECT_EQ(cleared + reloaded, 0);

  // Asked before anything is replaced: a no keeps the home as it is.
  std::vector<std::string> asked;
  auto answer = [&](bool replace) {
    return [&asked, replace](const std::string& path, std::function<void(bool)> reply) {
      asked.push_back(fs::path(path).filename().string());
      reply(replace);
    };
  };
  done.reset();
  HomeFileManager::ImportHomeData(
      b.string(), [&](const HomeTransferOutcome& o) { done = o; }, answer(false), &events);
  engine::FilePicker::ScriptPick(kept);
  engine::MainThreadQueue::Drain();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->kind, HomeTransferOutcome::Kind::Cancelled);
  EXPECT_EQ(asked, std::vector<std::string>{"MyHome.zip"});
  EXPECT_EQ(Snapshot(b), before);
  EXPECT_EQ(cleared + reloaded, 0);

  // A yes: the picked archive replaces the home; the screens are cleared and reloaded once each.
  done.reset();
  CredentialStore::Get().SetString("STAccessToken", "old");
  HomeFileManager::ImportHomeData(
      b.string(), [&](const HomeTransferOutcome& o) { done = o; }, answer(true), &events);
  engine::FilePicker::ScriptPick(kept);
  engine::MainThreadQueue::Drain();
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->ok()) << done->reason;
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(reloaded, 1);
  EXPECT_EQ(HomeFileOnDisk(b).Floors.size(), 2u);  // the clean-up's empty home did not win
  EXPECT_EQ(CredentialStore::Get().GetString("STAccessToken"), kToken);
  EXPECT_GE(log.Count(engine::LogType::Log, "Picked file: "), 1);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(done->archiveBytes, fs::file_size(kept));
  engine::FilePicker::Set(nullptr);
}

// Builds by hand the state of an import stopped between its two moves: the old home is already set
// aside and the new one still staged. Recovery must go back to the old home and discard the staged
// one, not complete the swap.
TEST_F(HomeTransferTest, AnInterruptedSwapIsUndoneAtTheNextStart) {
  MakeHome(b);
  const auto before = Snapshot(b / "HomeData");
  fs::rename(b / "HomeData", b / HomeTransfer::PreviousFolder);
  fs::create_directories(b / HomeTransfer::StagingFolder);
  HomeTransfer::RecoverInterruptedImport(b.string());
  EXPECT_EQ(Snapshot(b / "HomeData"), before);
  EXPECT_FALSE(fs::exists(b / HomeTransfer::StagingFolder));
}

}  // namespace
}  // namespace havrelo

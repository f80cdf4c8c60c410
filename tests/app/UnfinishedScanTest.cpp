// A run killed with SIGKILL between Done and the saved floor: the next start finishes the scan
// from what the killed run left, or, when its frames cannot be read, falls back to the recovery
// after a failed scan. Real app processes, headless.

#include <chrono>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>

#include "common/TempFolder.h"
#include "engine/platform/AtomicFileWriter.h"
#include "storage/HomeFileFormat.h"

extern char** environ;

namespace havrelo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kScan =
    "wait 3f\ntap GetStartedButton\nwait 2f\ntap StartFirstScanButton\nwait 2f\n"
    "tap StartScanningButton\nwait 5\ntap DoneScanningButton\nwait 600\n";
constexpr const char* kIdle = "wait 3f\nwait 600\n";

class App {
 public:
  App(const fs::path& dir, const char* script) {
    fs::create_directories(dir);
    const fs::path s = dir / "script.txt";
    std::ofstream(s) << script;
    const std::string data = (dir / "data").string(), cache = (dir / "cache").string(),
                      shots = (dir / "shots").string(), log = (dir / "out.txt").string();
    std::vector<std::string> args = {
        HAVRELO_EXE, "app",      "--headless", "--data-dir",       data, "--cache-dir",
        cache,       "--script", s.string(),   "--screenshot-dir", shots};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    spawned_ = posix_spawn(&pid_, HAVRELO_EXE, &files, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
  }
  ~App() { Kill(); }
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool spawned() const { return spawned_; }

 private:
  pid_t pid_ = -1;
  bool spawned_ = false;
};

// Polls until `done` holds, the app ends, or three minutes have passed (sanitized app runs on a
// busy two-core machine are slow; a passing run never waits that long).
bool WaitFor(App& app, const std::function<bool()>& done) {
  const Clock::time_point until = Clock::now() + std::chrono::seconds(180);
  while (Clock::now() < until) {
    if (done()) return true;
    if (!app.Running()) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool HasFileStartingWith(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

HomeData Home(const fs::path& dir) {
  const fs::path file = dir / "data" / "HomeData" / "HomeData.gd";
  if (!fs::exists(file)) return {};
  return HomeFileFormat::Read(engine::AtomicFileWriter::ReadFile(file, 64 << 20).value());
}

std::string Text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path Record(const fs::path& dir) { return dir / "cache" / "HomeData" / "UnfinishedScan"; }

// Runs the scan and kills it at `moment` of its post-scan processing; false when the run ended
// (or saved its floor) before the moment came.
bool ScanAndKill(const fs::path& dir, const std::string& moment) {
  App app(dir, kScan);
  if (!app.spawned()) return false;
  if (!WaitFor(app, [&] { return fs::exists(Record(dir)); })) return false;
  if (moment == "partway") std::this_thread::sleep_for(std::chrono::milliseconds(150));
  if (moment == "saving")
    WaitFor(app, [&] { return HasFileStartingWith(dir / "data" / "HomeData", "MeshPoints"); });
  app.Kill();
  return fs::exists(Record(dir));
}

class UnfinishedScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    ::setenv("XDG_CACHE_HOME", (t.Path() / "xdg").c_str(), 1);
    ::setenv("HAVRELO_HUE_DISCOVERY_URL", "http://127.0.0.1:9/", 1);
    ::setenv("HAVRELO_SMARTTHINGS_API_BASE", "http://127.0.0.1:9", 1);
    ::setenv("HAVRELO_CREDENTIALS", "file", 1);
  }
  test::TempFolder t;
};

TEST_F(UnfinishedScanTest, AKilledRunsScanIsFinishedAtTheNextStart) {
  const std::vector<std::string> moments = {"done", "partway", "saving"};
  // The killed runs go side by side, one folder each.
  std::vector<std::thread> runs;
  std::vector<int> killed(moments.size(), 0);
  for (size_t i = 0; i < moments.size(); ++i)
    runs.emplace_back([&, i] { killed[i] = ScanAndKill(t.Path() / moments[i], moments[i]); });
  for (std::thread& r : runs) r.join();
  for (size_t i = 0; i < moments.size(); ++i) {
    SCOPED_TRACE(moments[i]);
    const fs::path dir = t.Path() / moments[i];
    // A run that got its floor saved first has nothing to finish; the moment was missed.
    if (!killed[i]) {
      ADD_FAILURE() << "the run ended before it was killed: " << Text(dir / "out.txt");
      continue;
    }
    ASSERT_EQ(Home(dir).Floors.size(), 1u);
    App again(dir, kIdle);
    const fs::path cache = dir / "cache" / "HomeData";
    ASSERT_TRUE(WaitFor(again, [&] {
      return !fs::exists(Record(dir)) && !HasFileStartingWith(cache, "Frame_");
    })) << Text(dir / "out.txt");
    EXPECT_TRUE(again.Running()) << Text(dir / "out.txt");
    again.Kill();
    const HomeData home = Home(dir);
    ASSERT_EQ(home.Floors.size(), 1u);
    const FloorData& floor = home.Floors[0];
    EXPECT_GT(floor.NumberOfRegularPoints, 1000);
    EXPECT_GT(floor.NumberOfDensityPoints, 1000);
    ASSERT_TRUE(floor.MeshPointsFile);
    EXPECT_TRUE(fs::exists(dir / "data" / "HomeData" / *floor.MeshPointsFile));
    EXPECT_NE(Text(dir / "data" / "HavreloLog.txt").find("that was interrupted before its floor"),
              std::string::npos);
  }
}

TEST_F(UnfinishedScanTest, UnreadableFramesFallBackToTheRecoveryAfterAFailedScan) {
  const fs::path dir = t.Path() / "damaged";
  ASSERT_TRUE(ScanAndKill(dir, "done"));
  for (const auto& e : fs::directory_iterator(dir / "cache" / "HomeData"))
    if (e.path().filename().string().rfind("Frame_", 0) == 0)
      std::ofstream(e.path(), std::ios::trunc) << "not a frame";
  App again(dir, kIdle);
  ASSERT_TRUE(WaitFor(again, [&] { return !fs::exists(Record(dir)) && Home(dir).Floors.empty(); }))
      << Text(dir / "out.txt");
  EXPECT_TRUE(again.Running());
  again.Kill();
  EXPECT_FALSE(HasFileStartingWith(dir / "cache" / "HomeData", "Frame_"));
  EXPECT_NE(Text(dir / "data" / "HavreloLog.txt").find("cannot be finished"), std::string::npos);
}

}  // namespace
}  // namespace havrelo

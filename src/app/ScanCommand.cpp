/*
 * Scans a simulated home or a recorded capture without a display and saves the result as a new
 * floor. RunScan opens the source, checks the data folder, enters the floor, steps a scene through
 * the walk and the final phase, and waits for the save. It then reads the floor back and removes
 * it again if it has no points. AddScanCommand binds the options, and RunScanCommand turns the
 * result into an exit status. The interrupt flag, the points and the engine clock are
 * process-wide, so scans must not overlap.
 */
#include "app/ScanCommand.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include <CLI/CLI.hpp>
#include <signal.h>
#include <unistd.h>

#include "capture/CaptureArDevice.h"
#include "capture/RecordingReader.h"
#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "scanning/DelayedMeshProvider.h"
#include "scanning/PointCloudTemplate.h"
#include "scanning/PointsManager.h"
#include "sim/HomeLoader.h"
#include "sim/SimArDevice.h"
#include "storage/CurrentFloor.h"
#include "storage/HomeFileManager.h"

namespace havrelo {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Real time since the first call, which itself returns about 0. The provider gets it as its budget
// clock, because engine time is driven by fixed steps during a scan and would not show how long
// work takes.
double WallMilliseconds() {
  static const Clock::time_point start = Clock::now();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A bar redrawn in place on a terminal; a line every tenth otherwise.
class Progress {
 public:
  // The check is on stderr because progress is written there; stdout is left to the summary line.
  explicit Progress(bool enabled) : enabled_(enabled), tty_(::isatty(STDERR_FILENO) == 1) {}
  void Show(const char* phase, double fraction, const std::string& detail) {
    if (!enabled_) return;
    // A fraction of 0.456 gives 45 percent, and 45 * 30 / 100 fills 13 of the 30 cells; the other
    // 17 are padded with spaces. The clamp keeps the fill within the 30-character string.
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    if (tty_) {
      constexpr int kWidth = 30;
      const int filled = percent * kWidth / 100;
      std::fprintf(stderr, "\r%-6s [%.*s%*s] %3d%%  %s\033[K", phase, filled,
                   "##############################", kWidth - filled, "", percent, detail.c_str());
      std::fflush(stderr);
    } else if (phase != lastPhase_ || percent / 10 != lastTenth_) {
      std::fprintf(stderr, "%s %d%%  %s\n", phase, percent, detail.c_str());
    }
    // Off a terminal, 39 to 40 percent moves the tenth from 3 to 4 and prints a line, while 40 to
    // 41 prints nothing. A new phase prints at once.
    lastPhase_ = phase;
    lastTenth_ = percent / 10;
  }
  // Moves off the redrawn line, so that later output does not land on the bar.
  void End() {
    if (enabled_ && tty_) std::fprintf(stderr, "\n");
  }

 private:
  bool enabled_;
  bool tty_;
  std::string lastPhase_;
  int lastTenth_ = -1;
};

// Refuses a data folder the scan could not save into, before anything is written there.
bool CheckWritable(const fs::path& folder, std::string& error) {
  std::error_code ec;
  const bool existed = fs::exists(folder, ec);
  if (!existed && !fs::create_directories(folder, ec)) {
    error = "cannot create the data folder " + folder.string() + ": " + ec.message();
    return false;
  }
  // The process id keeps the probes of two scans on the same folder apart.
  const fs::path probe = folder / (".havrelo-write-test-" + std::to_string(::getpid()));
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  // The byte may sit in the stream's buffer until fclose, so a full disk can show up only there;
  // that is why its result counts too.
  if (f == nullptr || std::fputc('x', f) == EOF || std::fclose(f) != 0) {
    error = "cannot write into the data folder " + folder.string();
    if (!existed) fs::remove(folder, ec);
    return false;
  }
  fs::remove(probe, ec);
  return true;
}

// A signal handler may write this type without a race against the code it interrupts. The handler
// does nothing else, and the frame loops poll the flag.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int) { interrupted = 1; }

// Ctrl-C or a TERM ends the scan at the next frame, so that it leaves neither an empty floor nor
// its captured frames behind; a second one ends the process at once. A signal the caller ignores
// (a background job) stays ignored.
class InterruptGuard {
 public:
  // The flag is cleared first, so an interrupt from an earlier scan cannot end this one.
  InterruptGuard() {
    interrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    // The system puts the default action back once the handler has been entered, which is what
    // lets a repeated signal end the process.
    sa.sa_flags = SA_RESETHAND;
    // The current action is read before anything is replaced, so an ignored signal is noticed and
    // left alone. `installed_` records which handlers were really set, and the destructor restores
    // just those.
    for (int i = 0; i < 2; ++i) {
      ::sigaction(kSignals[i], nullptr, &old_[i]);
      installed_[i] = old_[i].sa_handler != SIG_IGN && ::sigaction(kSignals[i], &sa, nullptr) == 0;
    }
  }
  ~InterruptGuard() {
    for (int i = 0; i < 2; ++i)
      if (installed_[i]) ::sigaction(kSignals[i], &old_[i], nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  static bool Interrupted() { return interrupted != 0; }

 private:
  static constexpr int kSignals[2] = {SIGINT, SIGTERM};
  struct sigaction old_[2]{};
  bool installed_[2] = {false, false};
};

// Takes the scan's floor out of the home again, with whatever point files it left, so a failed
// scan leaves no empty floor behind as the one to show.
void RemoveUnsavedFloor(const std::string& data, const std::string& guid,
                        const std::string& previousLastUsed) {
  // The home is loaded afresh rather than passed in, and the floor is found by its GUID. A floor
  // without a GUID does not match.
  HomeData home = HomeFileManager::Load(data);
  const auto it = std::find_if(home.Floors.begin(), home.Floors.end(), [&](const FloorData& f) {
    return f.UniqueGuid && *f.UniqueGuid == guid;
  });
  if (it != home.Floors.end()) {
    // Copied because erase invalidates the iterator. The home is saved without the floor before
    // its files go, so the saved home does not point at files already deleted.
    const FloorData removed = *it;
    home.Floors.erase(it);
    HomeFileManager::Save(home, data);
    HomeFileManager::RemoveFloorFile(data, &removed);
  }
  // Runs even when the floor was not found, since the scan had already made it the current one.
  CurrentFloor::Restore(previousLastUsed);
}

struct TempFolder {
  fs::path path;
  // mkdtemp creates the folder and writes its real name over the X characters in place. On failure
  // `path` stays empty, which the caller has to check and the destructor skips.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "havrelo-scan-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

// The recording's text is appended outside the fixed buffer, so its length cannot cut into the
// counts. A simulated scan leaves it empty and gets no trailing part.
std::string ScanSummary::Line() const {
  // A scan that found no ceiling keeps no cut: the largest float, which says nothing printed.
  char cut[32] = "none";
  // A cut of 2.437 prints as "2.44 m"; the largest float keeps the text "none".
  if (ceilingCut < std::numeric_limits<float>::max())
    std::snprintf(cut, sizeof cut, "%.2f m", static_cast<double>(ceilingCut));
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "havrelo scan: frames seen %lld, captured %lld, saved %lld; live points %d; final "
                "points %d regular, %d density; ceiling cut %s; walk %.1f s, final phase "
                "%.2f s, save %.2f s; floor %s",
                static_cast<long long>(framesSeen), static_cast<long long>(framesCaptured),
                static_cast<long long>(framesSaved), livePoints, regularPoints, densityPoints, cut,
                walkSeconds, finalSeconds, saveSeconds, floorGuid.c_str());
  return recording.empty() ? std::string(buf) : std::string(buf) + "; " + recording;
}

namespace {

// The recording and the world it plays in, read before anything of the home is touched.
struct CaptureSource {
  // Null means that a simulated home is scanned; RunScan chooses its device by this.
  std::shared_ptr<capture::Recording> recording;
  engine::Vector3 up{0.0f, 1.0f, 0.0f};
  capture::UpSource upSource = capture::UpSource::Recording;
};

// Empty intrinsics and a depth scale of 0 leave the reader's own values in place. Any failure
// returns with `error` set.
bool OpenCapture(const ScanOptions& o, CaptureSource& src, std::string& error) {
  capture::ReadOptions ro;
  if (!o.intrinsics.empty()) {
    capture::Intrinsics k;
    if (!capture::ParseIntrinsics(o.intrinsics, k, error)) return false;
    ro.intrinsics = k;
  }
  if (o.depthScale > 0.0) ro.depthUnitsPerMetre = o.depthScale;
  src.recording = std::make_shared<capture::Recording>();
  if (!capture::OpenRecording(o.captureDir, ro, *src.recording, error)) return false;
  if (!capture::ChooseUp(*src.recording, o.up, src.up, src.upSource, error)) return false;
  // A start equal to the duration is refused as well, since no time would be left to play: for a
  // 20 s recording, 19.9 passes and 20 does not.
  if (o.start >= src.recording->duration()) {
    error = "--start " + std::to_string(o.start) + " s is past the recording's end";
    return false;
  }
  return true;
}

}  // namespace

// Returns false with `error` set on failure. Up to SaveFloorData a failure leaves the home's
// content alone; after it, both failing exits take the new floor out again. A capture folder takes
// precedence over the preset and mesh options.
bool RunScan(const ScanOptions& o, ScanSummary& summary, std::string& error) {
  std::shared_ptr<sim::Home> home;
  CaptureSource captured;
  if (!o.captureDir.empty()) {
    if (!OpenCapture(o, captured, error)) return false;
  } else {
    // The command line accepts six axes because recordings may use them all; a mesh is limited to
    // two here, and an empty value means y.
    if (!o.up.empty() && o.up != "y" && o.up != "z") {
      error = "--up " + o.up + ": a mesh file's up axis is y or z";
      return false;
    }
    const sim::MeshFileOptions meshOptions{o.up == "z" ? sim::UpAxis::Z : sim::UpAxis::Y,
                                           o.meshScale};
    home = sim::HomeLoader::Open(o.preset, o.seed, o.meshFile, meshOptions, error);
    if (!home) return false;
  }
  const fs::path dataDir =
      o.dataDir.empty() ? engine::Application::PersistentDataPath() : fs::path(o.dataDir);
  // Comes after the source has been opened, so a mistyped file or recording does not create a data
  // folder.
  if (!CheckWritable(dataDir, error)) return false;
  TempFolder cache;
  if (cache.path.empty()) {
    error = "cannot create a temporary folder for the captured frames";
    return false;
  }
  // The preferences are read again after the change of folders and before CurrentFloor is asked
  // for the last-used floor below.
  engine::Application::Configure(dataDir, cache.path);
  engine::Preferences::Reload();
  // Set before the floor is entered and kept until the function returns, so an interrupt at any
  // point in between still reaches the clean-up.
  const InterruptGuard interrupt;

  sim::SimArDeviceSettings settings;
  // One seed drives the generated home, the walk and the meshing.
  settings.walk.seed = o.seed;
  settings.meshing.seed = o.seed;
  if (!o.noise) {
    settings.color.noiseSigma = 0.0f;
    settings.depth.noiseSigmaAtOneMetre = 0.0f;
    settings.depth.holes = false;
    settings.meshing.vertexNoise = 0.0f;
  }
  capture::CaptureDeviceSettings captureSettings;
  captureSettings.startSeconds = o.start;
  captureSettings.lengthSeconds = o.seconds;
  if (captured.recording) {
    const capture::Intrinsics& k = captured.recording->colour;
    // The recording's image is turned upright, so its width sets the screen's height: a 640 by 480
    // image on a screen 1080 wide gives 1080 * 640 / 480 = 1440. The cast keeps the division from
    // dropping the fraction.
    settings.screenHeight = static_cast<int>(
        std::lround(static_cast<double>(captureSettings.screenWidth) * k.width / k.height));
    settings.screenWidth = captureSettings.screenWidth;
  }
  engine::Application::SetScreenSize(settings.screenWidth, settings.screenHeight);

  // Routine log lines stay out of the command's output; errors still show.
  engine::HostLog::SetConsoleEnabled(false);
  const int logId = engine::HostLog::Subscribe([](const engine::LogMessage& m) {
    if (m.type == engine::LogType::Error || m.type == engine::LogType::Exception)
      std::fprintf(stderr, "[%s] %s\n", std::string(engine::LogTypeName(m.type)).c_str(),
                   m.condition.c_str());
  });
  // Undoes the subscription and turns the console back on at whichever return ends the function.
  struct Unsubscribe {
    int id;
    ~Unsubscribe() {
      engine::HostLog::Unsubscribe(id);
      engine::HostLog::SetConsoleEnabled(true);
    }
  } unsubscribe{logId};

  FloorData floor;
  floor.FloorName = o.floorName;
  const std::string data = dataDir.string();
  // A number given by the user wins, 0 included; otherwise the home's highest floor decides.
  floor.FloorNumber = o.floorNumber.value_or(
      NextFloorNumber(HomeFileManager::Load(data), FloorNumbering::AboveHighest));
  // The floor is entered before the walk because the scan, the final check and the removal all
  // refer to it by GUID.
  HomeFileManager::SaveFloorData(data, floor);
  summary.floorGuid = *floor.UniqueGuid;
  // Read before Set overwrites it, since a failed scan has to put it back.
  const std::string previousLastUsed = CurrentFloor::Id();
  CurrentFloor::Set(summary.floorGuid);
  // Under the driven clock each tick advances engine time by one step, however long the work
  // takes. The earlier mode is kept and restored after the scan.
  const bool wasDriven = engine::Time::IsDriven();
  engine::Time::UseDrivenClock(true);
  engine::Time::Reset();
  // The points are shared by the whole process; leftovers would be counted and saved with this
  // floor.
  PointsManager::Instance().RemoveAllPoints();
  Progress progress(o.progress);
  {
    engine::Scene scene;
    engine::FrameLoop loop(scene);
    engine::SceneNode* session = scene.CreateNode("AR Session");
    sim::SimArDevice* simDevice = nullptr;
    capture::CaptureArDevice* captureDevice = nullptr;
    engine::ArDevice* device;
    if (captured.recording) {
      captureDevice = session->AddComponent<capture::CaptureArDevice>(
          captured.recording, capture::RecordingWorld(captured.up), captureSettings);
      device = captureDevice;
    } else {
      simDevice = session->AddComponent<sim::SimArDevice>(home, settings);
      device = simDevice;
    }
    engine::SceneNode* floors = scene.CreateNode("Floors");
    engine::SceneNode* providerNode = scene.CreateNode("Delayed Mesh Provider");
    // The node stays inactive until the provider has its device, folders, clock and screen size,
    // so that activation finds them all in place.
    providerNode->SetActive(false);
    auto* provider = providerNode->AddComponent<DelayedMeshProvider>();
    provider->ConnectArDevice(*device, session);
    provider->SetFloorsParent(floors);
    provider->SetPointCloudTemplate(MakePointCloudTemplate());
    provider->SetFolders(data, cache.path.string());
    provider->SetBudgetClock(WallMilliseconds);
    provider->SetScreenSize(static_cast<float>(settings.screenWidth),
                            static_cast<float>(settings.screenHeight));
    providerNode->SetActive(true);
    scene.StartComponents();

    const double step = 1.0 / settings.frameRate;
    // A recording plays for its own duration plus one step, with --seconds already applied through
    // the capture settings. A simulated walk uses --seconds when it is above 0, and otherwise the
    // whole tour.
    const double length = captureDevice != nullptr ? captureDevice->duration() + step
                          : o.seconds > 0.0        ? o.seconds
                                                   : simDevice->walk().duration();
    // Rounds to the nearest tick: 2.04 s at 30 frames per second is 61.2, plus 0.5 is 61.7, cut to
    // 61. At least one tick runs, which also keeps the progress division valid.
    const int ticks = std::max(1, static_cast<int>(length * settings.frameRate + 0.5));
    device->session().SetTrackingEnabled(true);
    provider->StartScanning(summary.floorGuid);
    const Clock::time_point walkStart = Clock::now();
    // The flag is tested between ticks, so an interrupted tick still finishes.
    for (int i = 0; i < ticks && !InterruptGuard::Interrupted(); ++i) {
      const Clock::time_point tick = Clock::now();
      loop.Run(1, step);
      summary.walkLongestTickMs = std::max(summary.walkLongestTickMs, SecondsSince(tick) * 1e3);
      // The phone's frames come in real time: while the worker is busy, frames are dropped as
      // they would be, but an idle loop does not race ahead of it.
      while (!provider->capture().worker().IsProcessingDone() && SecondsSince(tick) < step)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      // Shows ticks 0, 15, 30 and so on, and the last one, so the bar reaches 100 percent whatever
      // the count.
      if (i % 15 == 0 || i + 1 == ticks)
        progress.Show("walk", static_cast<double>(i + 1) / ticks,
                      "frames " + std::to_string(provider->capture().worker().savedFrames()) +
                          " saved, points " + std::to_string(PointsManager::Instance().Count()));
    }
    // New frames are stopped first and the worker is waited for last, so the counts copied into
    // the summary below no longer change.
    provider->StopScanning();
    device->session().SetTrackingEnabled(false);
    provider->WaitForScanWorker();
    summary.walkSeconds = SecondsSince(walkStart);
    if (captureDevice != nullptr) {
      const capture::Recording& rec = captureDevice->recording();
      char line[320];
      // The pace is recorded time over real time: 30 s played in 20 s prints as 1.5x. A walk time
      // of 0 prints 0.0x instead of dividing by it.
      std::snprintf(
          line, sizeof line,
          "recording %s, %lld frames played (%d skipped, %d without depth or pose), up "
          "%s, %.1f s played in %.1f s (%.1fx its pace)",
          capture::LayoutName(rec.layout), static_cast<long long>(captureDevice->framesRaised()),
          captureDevice->framesSkipped(), rec.droppedFrames,
          capture::DescribeUp(captured.up, captured.upSource).c_str(), captureDevice->duration(),
          summary.walkSeconds,
          summary.walkSeconds > 0.0 ? captureDevice->duration() / summary.walkSeconds : 0.0);
      summary.recording = line;
    }
    // A reference into the provider, so the values are copied into the summary before the scene is
    // cleared.
    const ScanCapture::Stats& stats = provider->capture().stats();
    summary.framesSeen = stats.framesSeen;
    summary.framesCaptured = stats.framesCaptured;
    summary.walkLongestCaptureMs = stats.longestCaptureMs;
    summary.walkLongestDrainMs = provider->renderFeed().longestDrainMs();
    summary.framesSaved = provider->capture().worker().savedFrames();
    summary.livePoints = PointsManager::Instance().NumberOfRegularPoints();

    // An interrupted walk skips the final phase and goes on to the clean-up; the read-back below
    // then decides what becomes of the floor.
    if (!InterruptGuard::Interrupted()) {
      const Clock::time_point finalStart = Clock::now();
      // This only starts the phase; the work advances as the loop below runs frames, until the
      // provider reports that it is done or a signal arrives.
      provider->ProcessMeshAfterCollection();
      int frame = 0;
      while (provider->IsProcessingMeshes() && !InterruptGuard::Interrupted()) {
        const Clock::time_point tick = Clock::now();
        loop.Run(1, step);
        summary.finalLongestTickMs = std::max(summary.finalLongestTickMs, SecondsSince(tick) * 1e3);
        if (++frame % 5 == 0)
          progress.Show("final", provider->PercentageOfProcessingLoaded(),
                        "points " + std::to_string(PointsManager::Instance().Count()));
      }
      if (!InterruptGuard::Interrupted())
        progress.Show("final", 1.0, "points " + std::to_string(PointsManager::Instance().Count()));
      summary.finalSeconds = SecondsSince(finalStart);
      summary.regularPoints = PointsManager::Instance().NumberOfRegularPoints();
      summary.densityPoints = PointsManager::Instance().NumberOfDensityPoints();
      summary.ceilingCut = provider->finalPhase().maxAcceptablePointHeight();
      const ScanFinalPhase::Times& t = provider->finalPhase().times();
      summary.finalLoadSeconds = t.loadSeconds;
      summary.finalRaySeconds = t.raySeconds;
      summary.finalFillSeconds = t.fillSeconds;
      summary.finalObserveSeconds = t.observeSeconds;
      summary.finalFramesWithPoints = t.framesWithPoints;
      summary.finalPositions = t.fillPositions;
      summary.finalLongestFrameMs = t.longestFrameSeconds * 1e3;
      const Clock::time_point saveStart = Clock::now();
      // The save must be over before the scene goes, and before the floor is read back to judge
      // the scan. It is waited for after an interrupt too.
      provider->WaitForSave();
      summary.saveSeconds = SecondsSince(saveStart);
    }
    progress.End();
    // The scene is emptied while the cache folder and the log subscription still exist, and before
    // the shared points are dropped.
    scene.Clear();
  }
  PointsManager::Instance().RemoveAllPoints();
  engine::Time::UseDrivenClock(wasDriven);
  // Success is judged by what the home now holds, not by the flag: an interrupt that comes after
  // the points file was recorded still leaves a saved floor.
  const auto saved = HomeFileManager::LoadFloorData(data, summary.floorGuid);
  if (!saved || !saved->MeshPointsFile) {
    RemoveUnsavedFloor(data, summary.floorGuid, previousLastUsed);
    // Set on this path alone, so exit status 130 means that the floor was taken out again.
    summary.interrupted = InterruptGuard::Interrupted();
    error = summary.interrupted
                ? "interrupted; the home is as it was"
                : "the floor was not saved (see the error above); the home is as it was";
    return false;
  }
  // A points file can exist and still hold nothing; such a floor is removed like one that was
  // never saved.
  if (summary.regularPoints == 0 && summary.densityPoints == 0) {
    RemoveUnsavedFloor(data, summary.floorGuid, previousLastUsed);
    error = "the walk saw no surface, so there is no floor to save; the home is as it was";
    return false;
  }
  return true;
}

// Options are bound by reference to `o` and `noise`, which must outlive the parsing. Their values
// at this point are what the help shows as defaults, so they have to be set before the call. The
// returned command lets the caller see whether it was chosen.
CLI::App* AddScanCommand(CLI::App& cli, ScanOptions& o, std::string& noise) {
  CLI::App* scan = cli.add_subcommand(
      "scan",
      "Scan a simulated home or a recorded capture headless and save it as a new floor of the "
      "data folder's home");
  auto* preset =
      scan->add_option("--preset", o.preset, "Generated home: studio, two-room, larger-floor");
  auto* mesh = scan->add_option("--mesh-file", o.meshFile, "Home from an OBJ, PLY or glTF file");
  auto* capture = scan->add_option("--capture", o.captureDir,
                                   "A recorded RGB-D capture (TUM RGB-D or Stray Scanner folder) "
                                   "played as the phone");
  // CLI11 applies an exclusion in both directions, so these two lines rule out every pair of the
  // three sources. That one of them is given is checked in RunScanCommand.
  preset->excludes(mesh);
  capture->excludes(preset)->excludes(mesh);
  scan->add_option("--up", o.up,
                   "Up axis of the mesh file (y or z) or of the recording (x, y, z, -x, -y, -z)")
      ->check(CLI::IsMember({"x", "y", "z", "-x", "-y", "-z"}));
  scan->add_option("--scale", o.meshScale, "Metres per unit of the mesh file")
      ->check(CLI::PositiveNumber)
      ->excludes(capture);
  scan->add_option("--start", o.start, "Seconds into the recording to start at")
      ->check(CLI::Range(0.0, 1e6))
      ->needs(capture);
  scan->add_option("--intrinsics", o.intrinsics,
                   "fx,fy,cx,cy of the recording's colour images (default: its camera file)")
      ->needs(capture);
  scan->add_option("--depth-scale", o.depthScale,
                   "Depth units per metre of the recording (default: its layout's)")
      ->check(CLI::PositiveNumber)
      ->needs(capture);
  scan->add_option("--seed", o.seed, "Seed of the generated home and the walk")
      ->capture_default_str();
  scan->add_option("--seconds", o.seconds, "Length of the walk (default: the whole tour)")
      ->check(CLI::Range(0.0, 3600.0));
  scan->add_option("--noise", noise, "Sensor and mesh noise: on or off")
      ->check(CLI::IsMember({"on", "off"}))
      ->capture_default_str();
  scan->add_option("--data-dir", o.dataDir, "Private data folder that holds the home");
  scan->add_option("--floor-name", o.floorName, "Name of the new floor")->capture_default_str();
  // Set through a function because the member is optional: left out, it stays empty and a number
  // is derived, while an explicit 0 is kept.
  scan->add_option_function<int>(
      "--floor-number", [&o](const int& n) { o.floorNumber = n; },
      "Number of the new floor (default: one above the home's highest)");
  return scan;
}

// Returns 2 when no source was named, 130 after an interrupt (the shell's 128 plus SIGINT's 2,
// used for a TERM as well), 1 for other failures and 0 on success.
int RunScanCommand(const ScanOptions& options, const std::string& noise) {
  ScanOptions o = options;
  o.noise = noise != "off";
  if (o.preset.empty() && o.meshFile.empty() && o.captureDir.empty()) {
    std::fprintf(stderr, "havrelo scan: give --preset NAME, --mesh-file FILE or --capture DIR\n");
    return 2;
  }
  ScanSummary summary;
  std::string error;
  if (!RunScan(o, summary, error)) {
    std::fprintf(stderr, "havrelo scan: %s\n", error.c_str());
    return summary.interrupted ? 130 : 1;
  }
  std::printf("%s\n", summary.Line().c_str());
  // Flushing here makes a failed write of the summary, as on a full disk, count in the exit
  // status.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace havrelo

// The havrelo executable: `havrelo app` opens the window, `havrelo app --headless` runs the same
// loop off-screen (scripted runs, CI, the demo). `havrelo home show FILE` prints a home or frame
// file as JSON and `havrelo home write JSON FILE` writes a home (or frame) file from that JSON.

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/AppDiagnostics.h"
#include "app/AppIdentity.h"
#include "app/AppScene.h"
#include "app/AppVersion.h"
#include "app/CliManual.h"
#include "app/ContactSheet.h"
#include "app/DevicesCommand.h"
#include "app/FloorCommand.h"
#include "app/HomeArchiveCommands.h"
#include "app/ReportsCommands.h"
#include "app/ScanCommand.h"
#include "app/ServiceLoginCommand.h"
#include "app/SoakCommand.h"
#include "devices/DeviceServices.h"
#include "engine/core/HostLog.h"
#include "engine/host/AppHost.h"
#include "engine/platform/Application.h"
#include "engine/platform/AtomicFileWriter.h"
#include "storage/HomeFileJson.h"

namespace {

// Home files are bounded by the store; frame files by their image and depth sizes.
constexpr size_t kMaxInputBytes = size_t{256} << 20;

// Converts the file in memory before printing. Both ways to fail, an error status from the read
// and an exception from the conversion, end in a message on stderr and exit code 1, so stdout
// carries nothing but the JSON.
int HomeShow(const std::string& file) {
  // The limit passed here is 256 << 20, which is 268,435,456 bytes.
  const absl::StatusOr<std::string> read = engine::ReadWholeFile(file, kMaxInputBytes);
  if (!read.ok()) {
    std::fprintf(stderr, "havrelo home show: cannot read %s: %s\n", file.c_str(),
                 std::string(read.status().message()).c_str());
    return 1;
  }
  const std::string& bytes = *read;
  try {
    // The span only looks into the string held by `read`, which has to stay alive and unchanged
    // during the call.
    const std::string text = havrelo::HomeFileJson::ToJson(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Buffered text may reach the file or pipe only at this flush, so its result decides the exit
    // code.
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "havrelo home show: %s is not a readable home or frame file: %s\n",
                 file.c_str(), e.what());
    return 1;
  }
}

// The JSON is converted completely before the target is touched, so unreadable or malformed input
// leaves an existing FILE as it was.
int HomeWrite(const std::string& jsonFile, const std::string& file) {
  const absl::StatusOr<std::string> text = engine::ReadWholeFile(jsonFile, kMaxInputBytes);
  if (!text.ok()) {
    std::fprintf(stderr, "havrelo home write: cannot read %s: %s\n", jsonFile.c_str(),
                 std::string(text.status().message()).c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  try {
    // FromJson reports bad input by throwing, unlike the read and the write, which return a
    // status; hence the two styles of error handling in one function.
    bytes = havrelo::HomeFileJson::FromJson(*text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "havrelo home write: %s: %s\n", jsonFile.c_str(), e.what());
    return 1;
  }
  // A home file can hold service credentials: it is the user's alone, as the app's own is.
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const absl::Status written = engine::WriteFileAtomically(file, data); !written.ok()) {
    std::fprintf(stderr, "havrelo home write: cannot write %s: %s\n", file.c_str(),
                 std::string(written.message()).c_str());
    return 1;
  }
  return 0;
}

// What the manual page says beyond the command line; blank lines part its paragraphs.
havrelo::ManualInfo ManualInfo() {
  // The type needs its namespace here, since the bare name means this function.
  havrelo::ManualInfo info;
  info.version = "havrelo " + havrelo::AppIdentity().version;
  info.summary = "map a home in 3D and operate its lights and shades from the map";
  info.description =
      "Havrelo scans a home into a 3D point cloud with a phone's camera and depth sensor, keeps "
      "its floors, and shows the home's Philips Hue and SmartThings lights, shades and plugs as "
      "widgets in the 3D view to switch and adjust. On the desktop a simulated phone walks a "
      "generated home (or a mesh of your own) in its place.\n\n"
      "havrelo app opens the application's window; the other commands do one job each without "
      "it: read and write home files, list and export floors, scan headless, operate devices, "
      "connect the services, read crash reports.";
  // Each entry is a heading and its text. The text is separate from the options declared in main,
  // so renaming --data-dir or --cache-dir there means changing it here too.
  info.sections = {
      {"FILES",
       "~/.local/share/havrelo (or $XDG_DATA_HOME/havrelo): the homes, floors, settings and log.\n\n"
       "~/.cache/havrelo (or $XDG_CACHE_HOME/havrelo): temporary frames.\n\n"
       "/usr/share/havrelo: the font and the device lab's devices."},
      {"ENVIRONMENT",
       "HAVRELO_DATA_DIR, HAVRELO_CACHE_DIR: the data and cache folders, unless --data-dir and "
       "--cache-dir are given.\n\n"
       "HAVRELO_FONT: a font file to draw text with.\n\n"
       "HAVRELO_HUE_DISCOVERY_URL, HAVRELO_SMARTTHINGS_API_BASE: other addresses for the Hue "
       "discovery service and the SmartThings API, such as those of havrelo-devicelab.\n\n"
       "HAVRELO_CREDENTIALS=file: keep service credentials in the data folder instead of the "
       "desktop's secret service."},
      {"SEE ALSO", "havrelo-devicelab(1)"}};
  return info;
}

// The parsed command's words ("floor list") and its --data-dir, if it has one.
void ParsedCommand(const CLI::App& app, std::string& words, std::string& dataDir) {
  // Called without arguments, get_subcommands gives the subcommands that were parsed, not all that
  // exist. For `home show FILE` the first call therefore adds "home", and the call for that
  // subcommand adds " show".
  for (const CLI::App* sub : app.get_subcommands()) {
    words += (words.empty() ? "" : " ") + sub->get_name();
    // The lookup gives null for a command without this option, and a count of zero means it was
    // not on the command line. In both cases a folder found further up is kept; one given deeper
    // down replaces it.
    if (const CLI::Option* o = sub->get_option_no_throw("--data-dir"); o != nullptr && o->count())
      dataDir = o->as<std::string>();
    ParsedCommand(*sub, words, dataDir);
  }
}

}  // namespace

int main(int argc, char** argv) {
  engine::AppHost::SetWindowClass(havrelo::kWindowClass);  // before any thread starts
  havrelo::InstallAppIdentity();
  // What the app knows of Hue bridges and the SmartThings account, for the app and every command.
  havrelo::DeviceServices deviceServices;
  // deviceServices is declared before the parser and the command objects, so it is destroyed after
  // them.
  CLI::App cli{"Havrelo: map a home in 3D and operate its lights and shades from the map"};
  cli.name("havrelo");
  cli.require_subcommand(1);
  cli.set_version_flag(
      "--version", [] { return havrelo::VersionText(); },
      "Print the version, the build's commit and the libraries' versions");
  CLI::App* app = cli.add_subcommand("app", "Run the application (window, or headless)");
  // The parser keeps references to these locals and fills them during the parse, so they must
  // outlive it. Size and safe area stay text until then and are taken apart further down, for the
  // app command only.
  engine::HostOptions o;
  std::string size = "540x960";
  std::string dataDir, cacheDir, script, shots = "out";
  app->add_flag("--headless", o.headless, "Render off-screen through EGL, no window system");
  app->add_option("--size", size, "Screen size WxH in pixels")->capture_default_str();
  app->add_option("--data-dir", dataDir, "Private data folder");
  app->add_option("--cache-dir", cacheDir, "Temporary cache folder");
  app->add_option("--script", script, "Script of taps, drags, waits and screenshots");
  app->add_option("--screenshot-dir", shots, "Folder for script screenshots")
      ->capture_default_str();
  app->add_option("--frames", o.frames, "Stop after this many frames (0: no limit)");
  havrelo::AppSceneOptions scene;
  std::string safeArea;
  app->add_option("--home", scene.homePreset,
                  "The simulated phone's home: studio, two-room, larger-floor")
      ->capture_default_str();
  app->add_option("--mesh-file", scene.meshFile,
                  "A mesh of your own home for the simulated phone (OBJ, PLY, glTF)");
  app->add_option("--scale", scene.meshScale, "Metres per unit of the mesh file")
      ->check(CLI::PositiveNumber);
  app->add_option("--seed", scene.seed, "Seed of the generated home")->capture_default_str();
  app->add_option("--capture", scene.captureDir,
                  "A recorded RGB-D capture (TUM RGB-D or Stray Scanner folder) as the phone, "
                  "played at its recorded pace");
  // One option for both: a mesh file's up axis is y or z, a recording's any signed axis.
  app->add_option_function<std::string>(
         "--up",
         [&scene](const std::string& up) {
           // Runs only when --up is given; otherwise both fields keep their defaults. With `z`,
           // captureUp is "z" and meshZUp is true; with `-z`, captureUp is "-z" but meshZUp is
           // false, as only a plain `z` counts for a mesh.
           scene.captureUp = up;
           scene.meshZUp = up == "z";
         },
         "Up axis of the mesh file (y or z) or of the recording (x, y, z, -x, -y, -z)")
      ->check(CLI::IsMember({"x", "y", "z", "-x", "-y", "-z"}));
  app->add_flag("--manual", scene.manual,
                "Walk the phone with W/A/S/D or the arrow keys and drag to look while scanning");
  app->add_option("--safe-area", safeArea,
                  "A phone's screen insets TOP,BOTTOM in pixels (cut-out, system bars)");
  app->add_option("--scene-budget-ms", o.sceneBudgetMs,
                  "Point drawing per frame before the 3D view is thinned")
      ->capture_default_str();
  CLI::App* home = cli.add_subcommand("home", "Look inside a home or frame file, or write one");
  home->require_subcommand(1);
  std::string showFile, writeJson, writeFile;
  CLI::App* show = home->add_subcommand("show", "Print a home or frame file as JSON");
  show->add_option("FILE", showFile, "Home or frame file")->required();
  CLI::App* write = home->add_subcommand(
      "write", "Write a home (or frame) file from JSON in the form `home show` prints");
  write->add_option("JSON", writeJson, "JSON file")->required();
  write->add_option("FILE", writeFile, "File to write (replaced atomically)")->required();
  // These three objects add their commands to the parser on construction and are asked after the
  // parse whether they were chosen, so they live as long as main does.
  havrelo::FloorCommand floor(cli);
  havrelo::DevicesCommand devices(cli);
  havrelo::ServiceLoginCommand services(cli);
  CLI::App* sheet = cli.add_subcommand(
      "contact-sheet", "One PNG with the given screenshots in a grid, each captioned with its name");
  std::string sheetOut;
  std::vector<std::filesystem::path> sheetShots;
  sheet->add_option("OUT", sheetOut, "The PNG to write")->required();
  sheet->add_option("SHOTS", sheetShots, "Screenshots, in order")->required();
  // Commands that run inside the parse leave their exit code here. The value -1 means none of them
  // ran, so 0 can still stand for success.
  int commandExit = -1;
  havrelo::AddHomeArchiveCommands(*home, commandExit);
  havrelo::AddReportsCommands(cli, commandExit);
  havrelo::ScanOptions scanOptions;
  std::string scanNoise = "on";
  CLI::App* scan = havrelo::AddScanCommand(cli, scanOptions, scanNoise);
  havrelo::SoakOptions soakOptions;
  CLI::App* soak = havrelo::AddSoakCommand(cli, soakOptions);
  // The list is made from the commands present at this moment, so a new command has to be added
  // above this line to appear in it.
  cli.footer("Commands within commands:\n" + havrelo::NestedCommandList(cli));
  // Comes after all commands are added, so that the documentation can cover them, and before the
  // parse, which would refuse a command line without a subcommand. When it returns true, rc is the
  // exit code.
  if (int rc = 0; havrelo::PrintDocumentation(cli, ManualInfo(), argc, argv, rc)) return rc;
  // Before any command's own callback runs: commands log and report crashes into the data
  // folder they work on, as the app does.
  cli.parse_complete_callback([&cli, app, soak] {
    // The app and the soak set up their own data folder and log.
    if (app->parsed() || soak->parsed()) return;
    std::string words, commandDataDir;
    ParsedCommand(cli, words, commandDataDir);
    // A command refused before it has made its data folder, or one that works on files only
    // (`home show`), makes no data folder for its log.
    engine::Application::Configure(commandDataDir, {});
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as no folder,
    // and the command runs without a log there.
    if (!std::filesystem::is_directory(engine::Application::PersistentDataPathUnmade(), ec)) return;
    havrelo::InstallCommandDiagnostics("havrelo " + words);
  });
  // On a parse error this macro returns from main with the parser's exit code. Help and version
  // requests leave the same way, with code 0.
  CLI11_PARSE(cli, argc, argv);
  // Checked first, as such a command has already done its work. Exactly one top-level command is
  // required, so whatever none of these lines takes is `app`, handled by the rest of main.
  if (commandExit >= 0) return commandExit;
  if (floor.parsed()) return floor.Run();
  if (sheet->parsed()) return havrelo::MakeContactSheet(sheetOut, sheetShots);
  if (scan->parsed()) return havrelo::RunScanCommand(scanOptions, scanNoise);
  if (soak->parsed()) return havrelo::RunSoak(soakOptions, argv[0]);
  if (devices.parsed()) return devices.Run();
  if (services.parsed()) return services.Run();
  if (show->parsed()) return HomeShow(showFile);
  if (write->parsed()) return HomeWrite(writeJson, writeFile);

  int w = 0, h = 0;
  int sizeEnd = 0;
  // %n stores how many characters were read and does not add to the count of 2. For "540x960" it
  // gives 7, the whole length; "540x960px" also gives 7 but is 9 long, so trailing text is
  // refused.
  if (std::sscanf(size.c_str(), "%dx%d%n", &w, &h, &sizeEnd) != 2 ||
      static_cast<size_t>(sizeEnd) != size.size() || w < 64 || h < 64 || w > 8192 || h > 8192) {
    std::fprintf(stderr, "--size must be WxH between 64 and 8192, got '%s'\n", size.c_str());
    return 2;
  }
  o.width = w;
  o.height = h;
  o.script = script;
  o.screenshotDir = shots;
  o.windowIcon = havrelo::AppWindowIcon();
  // The folders are set before the diagnostics are installed, because log and crash reports go
  // into the data folder.
  engine::Application::Configure(dataDir, cacheDir);
  havrelo::InstallDiagnostics();
  if (!safeArea.empty() &&
      std::sscanf(safeArea.c_str(), "%d,%d", &scene.safeAreaTop, &scene.safeAreaBottom) != 2) {
    std::fprintf(stderr, "--safe-area must be TOP,BOTTOM in pixels, got '%s'\n", safeArea.c_str());
    return 2;
  }
  bool built = true;
  // Run reports only its own exit code, so the builder's result comes out through `built`. It
  // starts as true so that Run's code stands if the builder is never called.
  const int rc = engine::AppHost::Run(
      o, [&](engine::Scene& s) { built = havrelo::BuildAppScene(s, scene); });
  // A scene that could not be built gives 2, the same code as a bad --size or --safe-area,
  // whatever Run returned.
  return built ? rc : 2;
}

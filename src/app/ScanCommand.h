#pragma once
// `havrelo scan`: the application's scan pipeline without pages. The simulated phone walks its
// tour through a generated or loaded home while the scan driver captures; then the post-scan
// processing runs and the floor is saved into the data folder's home as a new floor, which
// becomes the last-used floor. Runs headless on the driven clock.

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace havrelo {

struct ScanOptions {
  std::string preset;       // a generated home, or
  std::string meshFile;     // a home loaded from a mesh file, or
  std::string captureDir;   // a recorded capture played as the phone
  float meshScale = 1.0f;   // metres per unit of the mesh file
  double start = 0.0;       // seconds into the recording
  std::string intrinsics;   // "fx,fy,cx,cy" of the recording's colour images
  // The up axis of the mesh file (y or z) or of the recording (x, y, z, -x, -y, -z);
  // empty: y for a mesh file, found for a recording.
  std::string up;
  double depthScale = 0.0;  // depth units per metre of the recording; 0: its layout's
  uint32_t seed = 1;
  double seconds = 0.0;  // length of the walk; 0: the whole tour
  bool noise = true;     // the simulator's sensor noise, mesh noise and depth holes
  std::string dataDir;   // empty: the application's data folder
  std::string floorName = "Floor";
  std::optional<int> floorNumber;  // none: the number after the home's highest
  bool progress = true;            // progress on stderr (a bar on a terminal, lines otherwise)
};

struct ScanSummary {
  std::string floorGuid;
  int64_t framesSeen = 0, framesCaptured = 0, framesSaved = 0;
  int32_t livePoints = 0;
  int32_t regularPoints = 0, densityPoints = 0;
  float ceilingCut = 0.0f;
  double walkSeconds = 0.0, finalSeconds = 0.0, saveSeconds = 0.0;
  // The final phase: its split over the saved frames, and its longest frame tick.
  double finalLoadSeconds = 0.0, finalRaySeconds = 0.0, finalFillSeconds = 0.0,
         finalObserveSeconds = 0.0;
  int64_t finalFramesWithPoints = 0, finalPositions = 0;
  double finalLongestTickMs = 0.0;
  double finalLongestFrameMs = 0.0;  // the costliest single saved frame of the final phase
  // The walk's longest frame tick (the simulated phone's rendering included), and the scan's own
  // longest shares of a tick: a capture and a drain into the buffers.
  double walkLongestTickMs = 0.0;
  double walkLongestCaptureMs = 0.0, walkLongestDrainMs = 0.0;
  bool interrupted = false;  // SIGINT or SIGTERM ended the scan before its floor was saved
  // From a recording: its layout, frames, the up axis used and how fast it played.
  std::string recording;
  std::string Line() const;
};

// False with `error` set when the home cannot be made or the recording cannot be read, the data
// folder cannot be written (nothing is written then) or the floor cannot be saved (the new floor is
// taken out of the home again and the last-used floor is what it was).
bool RunScan(const ScanOptions& options, ScanSummary& summary, std::string& error);

// Adds the subcommand; RunScanCommand runs it once parsed and returns the exit code.
CLI::App* AddScanCommand(CLI::App& cli, ScanOptions& options, std::string& noise);
int RunScanCommand(const ScanOptions& options, const std::string& noise);

}  // namespace havrelo

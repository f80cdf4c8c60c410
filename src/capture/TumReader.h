#pragma once
// Reads a recording in the TUM RGB-D layout: rgb.txt and depth.txt ("timestamp file" per line),
// groundtruth.txt ("timestamp tx ty tz qx qy qz qw", camera to world), 16-bit depth PNGs. Each
// colour frame takes the depth frame nearest in time (within maxTimeDifference) and the pose
// interpolated at its time (linear position, spherical rotation); colour frames without either
// are dropped and counted. Intrinsics come from the options or from camera.json beside the lists
// ({"fx", "fy", "cx", "cy"} and optionally "width", "height" of the colour images).
// Any thread; no state.

#include <filesystem>
#include <optional>
#include <string>

#include "capture/Recording.h"

namespace capture {

struct ReadOptions {
  std::optional<Intrinsics> intrinsics;  // fx, fy, cx, cy of the colour images
  std::optional<double> depthUnitsPerMetre;
  double maxTimeDifference = 0.02;  // seconds between a colour frame and its depth frame
  double maxPoseGap = 0.5;          // seconds between two poses a frame may be interpolated over
};

class TumReader {
 public:
  static bool LooksLikeTum(const std::filesystem::path& folder);
  // False with `error` naming the file and line when the recording cannot be used.
  static bool Read(const std::filesystem::path& folder, const ReadOptions& options, Recording& out,
                   std::string& error);
};

// Pose checks shared by the readers: a position within kMaxPositionMetres of the origin (kept as
// floats, larger ones lose the millimetres or overflow), a unit quaternion (within 1 %), and no
// step between consecutive poses faster than a hand moves. `where` names the file and line for
// the message.
inline constexpr double kMaxPositionMetres = 100000.0;
bool CheckPosition(double x, double y, double z, const std::string& where, std::string& error);
bool CheckRotation(double qx, double qy, double qz, double qw, const std::string& where,
                   std::string& error);
bool CheckStep(const RecordedPose& a, double ta, const RecordedPose& b, double tb,
               const std::string& where, std::string& error);

// The pose at time t from poses sorted by time; false outside their span (beyond `slack`) or
// across a gap longer than maxGap.
bool InterpolatePose(const std::vector<double>& times, const std::vector<RecordedPose>& poses,
                     double t, double slack, double maxGap, RecordedPose& out);

}  // namespace capture

/*
 * Loads a TUM RGB-D folder by joining three separately timed lists: colour images, depth images
 * and camera poses. Read loads and checks all three, settles the intrinsics, then pairs each
 * colour frame with its nearest depth frame and a pose interpolated at the colour time. Colour
 * frames without a close enough partner are counted as dropped, and the read fails only when none
 * is left. The Check functions and InterpolatePose stand outside the class; StrayReader uses the
 * checks on its own poses.
 */
#include "capture/TumReader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "capture/ListFile.h"
#include "capture/PngImage.h"

namespace capture {
namespace fs = std::filesystem;

namespace {

constexpr double kMaxSpeed = 5.0;       // m/s: faster is a tracking jump, not a walk
constexpr double kMaxJump = 0.3;        // m: steps shorter than this are never called jumps
constexpr double kMaxTurnRate = 720.0;  // degrees per second
constexpr double kMaxTurnJump = 45.0;   // degrees

struct Stamped {
  double time;
  fs::path file;
};

std::string At(const fs::path& file, int line) {
  return file.filename().string() + " line " + std::to_string(line);
}

// Lines may come in any order, since they are sorted by time at the end; the nearest-depth search
// in Read depends on that. Lines with equal stamps keep their order in the file. An empty list is
// an error, so the caller has at least one entry to search.
bool ReadFrameList(const fs::path& folder, const char* name, std::vector<Stamped>& out,
                   std::string& error) {
  const fs::path file = folder / name;
  std::vector<ListLine> lines;
  if (!ReadListLines(file, lines, error)) return false;
  for (const ListLine& l : lines) {
    const auto f = SplitFields(l.text, " \t", true);
    double t;
    fs::path path;
    if (f.size() != 2 || !ParseNumber(f[0], t)) {
      error = At(file, l.number) + ": expected 'timestamp filename'";
      return false;
    }
    // A listed name must resolve to a path within the recording's folder, so a list cannot point
    // the reader at files elsewhere.
    if (!ResolveInside(folder, f[1], path)) {
      error = At(file, l.number) + ": '" + std::string(f[1]) + "' is outside the recording";
      return false;
    }
    out.push_back({t, std::move(path)});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Stamped& a, const Stamped& b) { return a.time < b.time; });
  if (out.empty()) {
    error = file.string() + ": lists no frames";
    return false;
  }
  return true;
}

bool ReadCameraJson(const fs::path& file, Intrinsics& k, std::string& error) {
  std::error_code ec;
  // The limit is 1 MiB, so a huge file is refused before it is parsed. A missing or unreadable
  // file lands here as well, through ec.
  if (fs::file_size(file, ec) > (1u << 20) || ec) {
    error = file.string() + ": cannot read";
    return false;
  }
  std::ifstream in(file);
  // The last argument turns exceptions off: broken JSON comes back as a discarded value, which is
  // tested below.
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  // Returns false for a missing key, a value that is not a number or one that is not finite.
  // Testing for an object first matters because an array or a bare number has no keys to look up.
  auto num = [&](const char* key, double& v) {
    if (!j.is_object() || !j.contains(key) || !j[key].is_number()) return false;
    v = j[key].get<double>();
    return std::isfinite(v);
  };
  if (j.is_discarded() || !num("fx", k.fx) || !num("fy", k.fy) || !num("cx", k.cx) ||
      !num("cy", k.cy) || k.fx <= 0.0 || k.fy <= 0.0) {
    error = file.string() + ": expected an object with numbers fx, fy, cx, cy";
    return false;
  }
  // The size is optional and is taken only when both numbers are usable. Otherwise k keeps the
  // width it came with, and Read takes the size from an image when that is not positive.
  double w = 0.0, h = 0.0;
  if (num("width", w) && num("height", h) && w >= 1.0 && h >= 1.0 && w <= kMaxPngSide &&
      h <= kMaxPngSide) {
    k.width = static_cast<int>(w);
    k.height = static_cast<int>(h);
  }
  return true;
}

}  // namespace

bool CheckPosition(double x, double y, double z, const std::string& where, std::string& error) {
  for (const double v : {x, y, z}) {
    // The negated form also refuses NaN, which would pass a plain test for being greater.
    if (!(std::fabs(v) <= kMaxPositionMetres)) {
      error = where + ": the position is more than " +
              std::to_string(static_cast<int>(kMaxPositionMetres / 1000.0)) + " km from the origin";
      return false;
    }
  }
  return true;
}

// Lengths from 0.99 to 1.01 pass, which allows for rounded decimals in the file; both readers
// normalise afterwards. An all-zero quaternion has length 0 and is refused here, before there is
// anything to normalise.
bool CheckRotation(double qx, double qy, double qz, double qw, const std::string& where,
                   std::string& error) {
  const double n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
  if (!(std::fabs(n - 1.0) <= 0.01)) {
    char buf[96];
    std::snprintf(buf, sizeof buf, ": the rotation is not a unit quaternion (length %.4g)", n);
    error = where + buf;
    return false;
  }
  return true;
}

// A step is refused only when it is both large and fast, so jitter between closely spaced stamps
// passes. Moving 0.2 m in 0.01 s is 20 m/s but under the jump limit; 0.4 m in 0.1 s is 4 m/s and
// passes; 0.4 m in 0.05 s is 8 m/s and fails. Turns follow the same rule with their own two
// limits.
bool CheckStep(const RecordedPose& a, double ta, const RecordedPose& b, double tb,
               const std::string& where, std::string& error) {
  // The floor keeps the divisions below finite if the two times are equal.
  const double dt = std::max(tb - ta, 1e-6);
  const double d = engine::Distance(a.position, b.position);
  const double turn = engine::AngleBetween(a.rotation, b.rotation);
  char buf[128];
  if (d > kMaxJump && d / dt > kMaxSpeed) {
    std::snprintf(buf, sizeof buf, ": the pose jumps %.2f m in %.3f s", d, dt);
    error = where + buf;
    return false;
  }
  if (turn > kMaxTurnJump && turn / dt > kMaxTurnRate) {
    std::snprintf(buf, sizeof buf, ": the pose turns %.0f degrees in %.3f s", turn, dt);
    error = where + buf;
    return false;
  }
  return true;
}

// Gives the pose at time t, or false when the trajectory does not cover it. times must be
// ascending and as long as poses. Just outside the ends, up to slack seconds, the end pose is used
// as it is and nothing is extrapolated. Inside, the two neighbouring poses are blended unless they
// lie more than maxGap apart.
bool InterpolatePose(const std::vector<double>& times, const std::vector<RecordedPose>& poses,
                     double t, double slack, double maxGap, RecordedPose& out) {
  if (times.empty()) return false;
  if (t <= times.front()) {
    if (times.front() - t > slack) return false;
    out = poses.front();
    return true;
  }
  if (t >= times.back()) {
    if (t - times.back() > slack) return false;
    out = poses.back();
    return true;
  }
  // Here t lies strictly between the first and last times, so hi is neither 0 nor past the end and
  // hi - 1 is valid. With stamps 1.0 and 1.2, t = 1.05 gives s = 0.25.
  const size_t hi =
      static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
  const size_t lo = hi - 1;
  const double span = times[hi] - times[lo];
  if (span > maxGap) return false;
  const float s = span > 0.0 ? static_cast<float>((t - times[lo]) / span) : 0.0f;
  out.position = engine::Lerp(poses[lo].position, poses[hi].position, s);
  out.rotation = engine::Slerp(poses[lo].rotation, poses[hi].rotation, s);
  return true;
}

bool TumReader::LooksLikeTum(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "rgb.txt", ec) &&
         fs::is_regular_file(folder / "depth.txt", ec);
}

// Clears out first, and may leave it partly filled on failure. A single bad line in any of the
// lists fails the whole read, whereas a colour frame without a match is merely dropped.
bool TumReader::Read(const fs::path& folder, const ReadOptions& o, Recording& out,
                     std::string& error) {
  out = Recording{};
  out.folder = folder.string();
  out.layout = Layout::Tum;
  out.depthUnitsPerMetre = o.depthUnitsPerMetre.value_or(5000.0);
  if (!(out.depthUnitsPerMetre > 0.0)) {
    error = "the depth scale must be positive";
    return false;
  }
  std::vector<Stamped> colour, depth;
  if (!ReadFrameList(folder, "rgb.txt", colour, error) ||
      !ReadFrameList(folder, "depth.txt", depth, error))
    return false;

  const fs::path gtFile = folder / "groundtruth.txt";
  std::vector<ListLine> lines;
  if (!ReadListLines(gtFile, lines, error)) return false;
  std::vector<double> times;
  std::vector<RecordedPose> poses;
  for (const ListLine& l : lines) {
    const auto f = SplitFields(l.text, " \t", true);
    double v[8];
    bool ok = f.size() == 8;
    // Stops at the first bad field, so v is complete only when ok is still true.
    for (size_t i = 0; ok && i < 8; ++i) ok = ParseNumber(f[i], v[i]);
    const std::string where = At(gtFile, l.number);
    if (!ok) {
      error = where + ": expected 'timestamp tx ty tz qx qy qz qw'";
      return false;
    }
    if (!CheckPosition(v[1], v[2], v[3], where, error) ||
        !CheckRotation(v[4], v[5], v[6], v[7], where, error))
      return false;
    // Unlike the image lists, the poses are not sorted, so their order is enforced here.
    // InterpolatePose searches times by halving and CheckStep compares neighbours, and both need
    // rising stamps.
    if (!times.empty() && v[0] <= times.back()) {
      error = where + ": the timestamp is not after the line before";
      return false;
    }
    RecordedPose p;
    p.position = {static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3])};
    p.rotation = engine::Normalize(
        engine::MakeQuaternion(static_cast<float>(v[4]), static_cast<float>(v[5]),
                               static_cast<float>(v[6]), static_cast<float>(v[7])));
    if (!times.empty() && !CheckStep(poses.back(), times.back(), p, v[0], where, error))
      return false;
    times.push_back(v[0]);
    poses.push_back(p);
  }
  if (times.empty()) {
    error = gtFile.string() + ": lists no poses";
    return false;
  }

  if (o.intrinsics) {
    out.colour = *o.intrinsics;
  } else {
    const fs::path json = folder / "camera.json";
    std::error_code ec;
    // Checked apart from reading, so that a missing file gets a message telling the user how to
    // supply the intrinsics.
    if (!fs::exists(json, ec)) {
      error = "no intrinsics for " + folder.string() +
              ": give --intrinsics fx,fy,cx,cy or put a camera.json beside rgb.txt";
      return false;
    }
    if (!ReadCameraJson(json, out.colour, error)) return false;
  }

  for (const Stamped& c : colour) {
    // Finds the first depth frame not earlier than the colour frame, then compares it with the one
    // before. For colour at 1.00 and depth at 0.99 and 1.03, the search lands on 1.03 and the step
    // back picks 0.99. A tie keeps the later one, and one depth frame may serve several colour
    // frames.
    const auto it = std::lower_bound(depth.begin(), depth.end(), c.time,
                                     [](const Stamped& s, double t) { return s.time < t; });
    const Stamped* best = nullptr;
    if (it != depth.end()) best = &*it;
    if (it != depth.begin() &&
        (best == nullptr || c.time - std::prev(it)->time < best->time - c.time))
      best = &*std::prev(it);
    RecordedPose pose;
    // maxTimeDifference does two jobs: it limits the gap between colour and depth, and it is the
    // slack allowed before the first pose and after the last.
    if (best == nullptr || std::fabs(best->time - c.time) > o.maxTimeDifference ||
        !InterpolatePose(times, poses, c.time, o.maxTimeDifference, o.maxPoseGap, pose)) {
      ++out.droppedFrames;
      continue;
    }
    RecordedFrame f;
    f.time = c.time;
    f.colourFile = c.file.string();
    f.depthFile = best->file.string();
    f.pose = pose;
    out.frames.push_back(std::move(f));
  }
  if (out.frames.empty()) {
    error = folder.string() + ": no colour frame has a depth frame within " +
            std::to_string(static_cast<int>(o.maxTimeDifference * 1000.0)) + " ms and a pose";
    return false;
  }
  // Reached when neither the options nor camera.json gave a width.
  if (out.colour.width <= 0) {
    // The intrinsics belong to the colour images: their size comes from the first readable one.
    PngImage first;
    std::string firstError;
    for (const RecordedFrame& f : out.frames) {
      if (ReadPng(f.colourFile, first, firstError)) break;
      // Gives up after the failure at index 10, so at most eleven files are tried before the
      // recording is refused.
      if (&f - out.frames.data() >= 10) break;
    }
    if (first.width == 0) {
      error = "cannot read the first colour frames: " + firstError;
      return false;
    }
    out.colour.width = first.width;
    out.colour.height = first.height;
  }
  return true;
}

}  // namespace capture

/*
 * Loads a Stray Scanner folder into a Recording: settings and colour source first, then the camera
 * matrix, then one frame per odometry line, and at last the colour image size. Poses are checked
 * with the helpers shared with the TUM reader and turned to the y-down, z-forward camera
 * convention. Depth, confidence and colour files are only named here, by frame number; the one
 * image or video looked into is the one that tells the size. FitToImage must come last, because it
 * matches the intrinsics to that size.
 */
#include "capture/StrayReader.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include <glm/gtc/quaternion.hpp>

#include "capture/ListFile.h"
#include "capture/PngImage.h"
#include "capture/VideoReader.h"

namespace capture {
namespace fs = std::filesystem;

namespace {

// Keeps the later conversion from double to int in range. Numbered pads to six digits but lets
// longer numbers through, so 1234567 gives 1234567.png.
constexpr int kMaxFrameNumber = 99999999;

std::string At(const fs::path& file, int line) {
  return file.filename().string() + " line " + std::to_string(line);
}

std::string Numbered(int frame) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%06d.png", frame);
  return buf;
}

// Collects nine numbers in row order, however they are spread over lines, and uses entries 0, 2, 4
// and 5 for fx, cx, fy and cy. Width and height are left for FitToImage to set.
bool ReadCameraMatrix(const fs::path& file, Intrinsics& k, std::string& error) {
  std::vector<ListLine> lines;
  if (!ReadListLines(file, lines, error)) return false;
  double m[9];
  int n = 0;
  for (const ListLine& l : lines) {
    for (std::string_view f : SplitFields(l.text, ", \t", true)) {
      // The count is tested first, so a tenth number is refused before it could be stored past the
      // end of m.
      if (n == 9 || !ParseNumber(f, m[n])) {
        error = At(file, l.number) + ": expected a 3x3 camera matrix";
        return false;
      }
      ++n;
    }
  }
  // Written as negated comparisons so that NaN fails too.
  if (n != 9 || !(m[0] > 0.0) || !(m[4] > 0.0)) {
    error = file.string() + ": expected a 3x3 camera matrix with positive focal lengths";
    return false;
  }
  // The principal point tells the size the matrix was recorded at (FitToImage): it must lie in
  // an image this reads.
  if (!(m[2] >= 0.0 && m[2] < kMaxPngSide && m[5] >= 0.0 && m[5] < kMaxPngSide)) {
    error = file.string() + ": the principal point (" + std::to_string(m[2]) + ", " +
            std::to_string(m[5]) + ") lies outside any image this reads";
    return false;
  }
  k.fx = m[0];
  k.cx = m[2];
  k.fy = m[4];
  k.cy = m[5];
  return true;
}

// The camera matrix belongs to the colour images as recorded; frames kept at another size get it
// scaled, judged by where its principal point sits (near the middle of the image it belongs to).
void FitToImage(Intrinsics& k, int w, int h) {
  // A centred principal point lies at (width - 1) / 2, so cx = 959.5 means a width of 1920. Frames
  // 1920 wide keep the matrix as it is; frames 480 wide differ by 1440, more than the 48 allowed,
  // and get it scaled. The tenth of tolerance leaves room for a principal point somewhat off
  // centre. Only the width decides, though the height is derived the same way for scaling.
  const double recordedWidth = 2.0 * (k.cx + 0.5);
  k.width = w;
  k.height = h;
  if (std::fabs(recordedWidth - w) <= 0.1 * w || recordedWidth <= 0.0) return;
  const Intrinsics recorded{k.fx,
                            k.fy,
                            k.cx,
                            k.cy,
                            static_cast<int>(std::lround(recordedWidth)),
                            static_cast<int>(std::lround(2.0 * (k.cy + 0.5)))};
  k = recorded.ScaledTo(w, h);
}

}  // namespace

bool StrayReader::LooksLikeStray(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "odometry.csv", ec);
}

// Clears out before anything else, so after a failure it may hold a partly filled recording that
// should not be used.
bool StrayReader::Read(const fs::path& folder, const ReadOptions& o, Recording& out,
                       std::string& error) {
  out = Recording{};
  out.folder = folder.string();
  out.layout = Layout::Stray;
  out.depthUnitsPerMetre = o.depthUnitsPerMetre.value_or(1000.0);
  out.minConfidence = 1;
  out.gravityAligned = true;
  if (!(out.depthUnitsPerMetre > 0.0)) {
    error = "the depth scale must be positive";
    return false;
  }
  std::error_code ec;
  const bool video = fs::is_regular_file(folder / "rgb.mp4", ec);
  if (!video && !fs::is_directory(folder / "rgb", ec)) {
    error = folder.string() + ": no colour: neither rgb.mp4 nor a folder rgb/";
    return false;
  }
  // Intrinsics from the options replace the file, and camera_matrix.csv is then not read at all.
  // They still pass through FitToImage below.
  if (o.intrinsics) {
    out.colour = *o.intrinsics;
  } else if (!ReadCameraMatrix(folder / "camera_matrix.csv", out.colour, error)) {
    return false;
  }
  const bool confidence = fs::is_directory(folder / "confidence", ec);

  const fs::path odo = folder / "odometry.csv";
  std::vector<ListLine> lines;
  if (!ReadListLines(odo, lines, error)) return false;
  // True only until the first line has been handled. That line may fail to parse and be skipped as
  // column names; the same failure further down is an error, and a file without a header works
  // too.
  bool header = true;
  double lastTime = -1e300;
  int lastFrame = -1;
  RecordedPose lastPose;
  for (const ListLine& l : lines) {
    const auto f = SplitFields(l.text, ",", false);
    double v[9];
    bool ok = f.size() == 9;
    for (size_t i = 0; ok && i < 9; ++i) ok = ParseNumber(f[i], v[i]);
    const std::string where = At(odo, l.number);
    if (!ok) {
      if (header) {  // the column names
        header = false;
        continue;
      }
      error = where + ": expected 'timestamp, frame, x, y, z, qx, qy, qz, qw'";
      return false;
    }
    header = false;
    // Rejects 3.5, negative numbers and NaN, which differs from its own floor, before the cast to
    // int below.
    if (v[1] < 0.0 || v[1] > kMaxFrameNumber || v[1] != std::floor(v[1])) {
      error = where + ": the frame number is not a whole number from 0";
      return false;
    }
    const int frame = static_cast<int>(v[1]);
    // Both columns must rise strictly, but gaps are fine: frame 7 may follow frame 3. The starting
    // values let frame 0 through at any ordinary time.
    if (v[0] <= lastTime || frame <= lastFrame) {
      error = where + ": the timestamp or frame number is not after the line before";
      return false;
    }
    if (!CheckPosition(v[2], v[3], v[4], where, error) ||
        !CheckRotation(v[5], v[6], v[7], v[8], where, error))
      return false;
    RecordedPose p;
    p.position = {static_cast<float>(v[2]), static_cast<float>(v[3]), static_cast<float>(v[4])};
    // The camera's y up and -z forward become y down and z forward.
    const engine::Quaternion q = engine::Normalize(
        engine::MakeQuaternion(static_cast<float>(v[5]), static_cast<float>(v[6]),
                               static_cast<float>(v[7]), static_cast<float>(v[8])));
    // The quaternion (1,0,0,0) is a half turn about x. On the right it acts in the camera's own
    // axes, so the position is untouched.
    p.rotation = engine::Normalize(q * engine::MakeQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
    // The first line has no earlier pose to compare with.
    if (lastFrame >= 0 && !CheckStep(lastPose, lastTime, p, v[0], where, error)) return false;
    lastTime = v[0];
    lastFrame = frame;
    lastPose = p;
    RecordedFrame rf;
    rf.time = v[0];
    rf.pose = p;
    rf.depthFile = (folder / "depth" / Numbered(frame)).string();
    if (confidence) rf.confidenceFile = (folder / "confidence" / Numbered(frame)).string();
    if (video)
      rf.videoFrame = frame;
    else
      rf.colourFile = (folder / "rgb" / Numbered(frame)).string();
    out.frames.push_back(std::move(rf));
  }
  if (out.frames.empty()) {
    error = odo.string() + ": lists no frames";
    return false;
  }
  if (video) {
    out.videoFile = (folder / "rgb.mp4").string();
    int w = 0, h = 0;
    if (!VideoReader::Probe(out.videoFile, w, h, error)) return false;
    FitToImage(out.colour, w, h);
  } else {
    // The first listed frame alone gives the size, so a recording whose first colour image cannot
    // be read is refused.
    PngImage first;
    if (!ReadPng(out.frames.front().colourFile, first, error)) return false;
    FitToImage(out.colour, first.width, first.height);
  }
  return true;
}

}  // namespace capture

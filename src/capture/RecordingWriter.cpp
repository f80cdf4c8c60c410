/*
 * Writes a recording frame by frame in either layout: Begin makes the folders, camera file and
 * lists, AddFrame stores the images and a pose line, and Finish closes the lists and reports write
 * errors. The three must be called in that order. Poses arrive in the engine's world and go
 * through world_ back into the recording's. The frame counter names the Stray files and fills the
 * frame column of odometry.csv, so both stay in step with what the reader looks up.
 */
#include "capture/RecordingWriter.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "capture/PngImage.h"

namespace capture {
namespace fs = std::filesystem;

RecordingWriter::RecordingWriter(fs::path folder, Layout layout, Intrinsics colour,
                                 engine::Vector3 up, double depthUnitsPerMetre)
    : folder_(std::move(folder)),
      layout_(layout),
      colour_(colour),
      world_(layout == Layout::Stray ? engine::Vector3{0.0f, 1.0f, 0.0f} : up),
      unitsPerMetre_(layout == Layout::Stray ? 1000.0 : depthUnitsPerMetre) {}

// A frame rate set with SetVideo must be in place before this call, because the video is opened
// here. For the TUM layout the rate has no effect.
bool RecordingWriter::Begin(std::string& error) {
  std::error_code ec;
  fs::create_directories(folder_ / "rgb", ec);
  if (!ec) fs::create_directories(folder_ / "depth", ec);
  if (!ec && layout_ == Layout::Stray) fs::create_directories(folder_ / "confidence", ec);
  if (ec) {
    error = "cannot create " + folder_.string() + ": " + ec.message();
    return false;
  }
  if (layout_ == Layout::Stray) {
    if (videoFps_ > 0) {
      // Takes away the rgb folder just made, as the colour goes into rgb.mp4. A folder that still
      // holds files is not removed, but the reader prefers the video anyway.
      fs::remove(folder_ / "rgb", ec);
      if (!video_.Open((folder_ / "rgb.mp4").string(), colour_.width, colour_.height, videoFps_,
                       error))
        return false;
    }
    poseList_.open(folder_ / "odometry.csv");
    poseList_ << "timestamp, frame, x, y, z, qx, qy, qz, qw\n";
    // The 3x3 matrix row by row, hence the argument order fx, cx, fy, cy.
    std::ofstream cam(folder_ / "camera_matrix.csv");
    char buf[256];
    std::snprintf(buf, sizeof buf, "%.6f,0.0,%.6f\n0.0,%.6f,%.6f\n0.0,0.0,1.0\n", colour_.fx,
                  colour_.cx, colour_.fy, colour_.cy);
    cam << buf;
    if (!poseList_ || !cam) {
      error = "cannot write the lists in " + folder_.string();
      return false;
    }
    return true;
  }
  rgbList_.open(folder_ / "rgb.txt");
  depthList_.open(folder_ / "depth.txt");
  poseList_.open(folder_ / "groundtruth.txt");
  if (!rgbList_ || !depthList_ || !poseList_) {
    error = "cannot write the lists in " + folder_.string();
    return false;
  }
  rgbList_ << "# colour images\n# timestamp filename\n";
  depthList_ << "# depth images\n# timestamp filename\n";
  poseList_ << "# ground truth trajectory\n# timestamp tx ty tz qx qy qz qw\n";
  std::ofstream cam(folder_ / "camera.json");
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "{\"fx\": %.6f, \"fy\": %.6f, \"cx\": %.6f, \"cy\": %.6f, \"width\": %d, "
                "\"height\": %d}\n",
                colour_.fx, colour_.fy, colour_.cx, colour_.cy, colour_.width, colour_.height);
  cam << buf;
  if (!cam) {
    error = "cannot write " + (folder_ / "camera.json").string();
    return false;
  }
  return true;
}

// Images are written before the list lines and the counter moves last, so a failed call adds no
// line to the lists. Times must rise by enough to show in the six printed decimals, because the
// readers refuse a pose stamp that is not after the one before.
bool RecordingWriter::AddFrame(double time, const uint8_t* rgb, const float* depth, int depthWidth,
                               int depthHeight, const EnginePose& pose, std::string& error) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f", time);
  char number[32];
  std::snprintf(number, sizeof number, "%06d", frames_);
  // Frame 7 at 1.5 s becomes 000007.png for Stray and 1.500000.png for TUM.
  const std::string name = std::string(layout_ == Layout::Stray ? number : stamp) + ".png";
  if (layout_ == Layout::Stray && videoFps_ > 0) {
    if (!video_.Add(rgb, error)) return false;
  } else if (!WritePngRgb8(folder_ / "rgb" / name, colour_.width, colour_.height, rgb, error)) {
    return false;
  }
  depth16_.resize(static_cast<size_t>(depthWidth) * static_cast<size_t>(depthHeight));
  for (size_t i = 0; i < depth16_.size(); ++i) {
    const double units = std::round(static_cast<double>(depth[i]) * unitsPerMetre_);
    // Zero stands for no depth, so NaN, negative and too distant values all become 0 instead of
    // wrapping. At 5000 per metre, 1.5 m is stored as 7500, while 14 m would need 70000 and is
    // dropped.
    depth16_[i] = depth[i] > 0.0f && units < 65535.0 ? static_cast<uint16_t>(units) : 0;
  }
  if (!WritePngGrey16(folder_ / "depth" / name, depthWidth, depthHeight, depth16_.data(), error))
    return false;
  if (layout_ == Layout::Stray) {
    // Confident wherever there is depth.
    confidence_.resize(depth16_.size());
    for (size_t i = 0; i < depth16_.size(); ++i) confidence_[i] = depth16_[i] > 0 ? 2 : 0;
    if (!WritePngGrey8(folder_ / "confidence" / name, depthWidth, depthHeight, confidence_.data(),
                       error))
      return false;
    // The camera's y up and -z forward: half a turn about its x from the recorded convention.
    RecordedPose p = world_.ToRecording(pose);
    // Multiplying on the right turns about the camera's own x axis, flipping y and z. StrayReader
    // applies the same half turn, and two of them make a full turn, which restores the pose.
    p.rotation = engine::Normalize(p.rotation * engine::MakeQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
    char line[256];
    std::snprintf(line, sizeof line, "%s, %d, %.7f, %.7f, %.7f, %.8f, %.8f, %.8f, %.8f\n", stamp,
                  frames_, p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y,
                  p.rotation.z, p.rotation.w);
    poseList_ << line;
    ++frames_;
    return true;
  }
  rgbList_ << stamp << " rgb/" << name << "\n";
  depthList_ << stamp << " depth/" << name << "\n";
  const RecordedPose p = world_.ToRecording(pose);
  char line[256];
  std::snprintf(line, sizeof line, "%s %.7f %.7f %.7f %.8f %.8f %.8f %.8f\n", stamp, p.position.x,
                p.position.y, p.position.z, p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w);
  poseList_ << line;
  ++frames_;
  return true;
}

bool RecordingWriter::Finish(std::string& error) {
  const bool tum = layout_ == Layout::Tum;
  // In the Stray layout these two lists were never opened, and closing an unopened stream marks it
  // as failed, so they are left out here and in the test below.
  if (tum) {
    rgbList_.close();
    depthList_.close();
  }
  poseList_.close();
  if (!tum && videoFps_ > 0 && !video_.Finish(error)) return false;
  // AddFrame does not test its list writes. A stream keeps its error state, so this one check
  // after closing covers the earlier lines and the final flush.
  if ((tum && (!rgbList_ || !depthList_)) || !poseList_) {
    error = "cannot finish the lists in " + folder_.string();
    return false;
  }
  return true;
}

}  // namespace capture

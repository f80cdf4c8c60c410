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
      world_(up),
      unitsPerMetre_(depthUnitsPerMetre) {}

bool RecordingWriter::Begin(std::string& error) {
  std::error_code ec;
  fs::create_directories(folder_ / "rgb", ec);
  if (!ec) fs::create_directories(folder_ / "depth", ec);
  if (ec) {
    error = "cannot create " + folder_.string() + ": " + ec.message();
    return false;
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

bool RecordingWriter::AddFrame(double time, const uint8_t* rgb, const float* depth, int depthWidth,
                               int depthHeight, const EnginePose& pose, std::string& error) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f", time);
  const std::string name = std::string(stamp) + ".png";
  if (!WritePngRgb8(folder_ / "rgb" / name, colour_.width, colour_.height, rgb, error))
    return false;
  depth16_.resize(static_cast<size_t>(depthWidth) * static_cast<size_t>(depthHeight));
  for (size_t i = 0; i < depth16_.size(); ++i) {
    const double units = std::round(static_cast<double>(depth[i]) * unitsPerMetre_);
    depth16_[i] = depth[i] > 0.0f && units < 65535.0 ? static_cast<uint16_t>(units) : 0;
  }
  if (!WritePngGrey16(folder_ / "depth" / name, depthWidth, depthHeight, depth16_.data(), error))
    return false;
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
  rgbList_.close();
  depthList_.close();
  poseList_.close();
  if (!rgbList_ || !depthList_ || !poseList_) {
    error = "cannot finish the lists in " + folder_.string();
    return false;
  }
  return true;
}

}  // namespace capture

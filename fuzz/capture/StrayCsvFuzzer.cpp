// Any text as a Stray Scanner recording's odometry.csv and camera_matrix.csv, separated by the
// byte 0x1E (a missing part is a missing file). The folder holds colour frames 0 and 1 at two
// sizes, so the camera matrix is also fitted to a frame of another size. A recording whose
// poses and intrinsics are usable, or an error, never a crash, hang or unbounded allocation.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzFolder.h"
#include "capture/PngImage.h"
#include "capture/StrayReader.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f = capfuzz::ScratchFolder();
    for (const char* d : {"rgb", "depth", "confidence"}) std::filesystem::create_directory(f / d);
    std::string error;
    const std::vector<uint8_t> rgb(16 * 12 * 3, 120);
    if (!capture::WritePngRgb8(f / "rgb" / "000000.png", 16, 12, rgb.data(), error) ||
        !capture::WritePngRgb8(f / "rgb" / "000001.png", 8, 6, rgb.data(), error))
      std::abort();
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& folder = Folder();
  const std::vector<const char*> names = {"odometry.csv", "camera_matrix.csv"};
  capfuzz::PutFiles(folder, data, size, names);
  capture::Recording rec;
  std::string error;
  if (!capture::StrayReader::Read(folder, {}, rec, error)) {
    // Every refusal names the file it is about (or the recording's folder).
    if (!capfuzz::NamesAFile(error, folder, names)) std::abort();
    return 0;
  }
  if (rec.frames.empty() || !rec.colour.valid()) std::abort();
  for (const capture::RecordedFrame& f : rec.frames) {
    const engine::Vector3& p = f.pose.position;
    if (!std::isfinite(f.time) || !std::isfinite(p.x) || !std::isfinite(p.y) ||
        !std::isfinite(p.z) || !std::isfinite(f.pose.rotation.w))
      std::abort();
  }
  return 0;
}

// Any text as a TUM RGB-D recording's lists: rgb.txt, depth.txt, groundtruth.txt and camera.json,
// separated by the byte 0x1E (a missing part is a missing file). The folder also holds two small
// frames, c.png (colour) and d.png (depth), for the lists to name. A recording whose frames,
// poses and intrinsics are usable, or an error, never a crash, hang or unbounded allocation.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzFolder.h"
#include "capture/PngImage.h"
#include "capture/TumReader.h"

namespace {

bool Finite(const engine::Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f = capfuzz::ScratchFolder();
    std::string error;
    const std::vector<uint8_t> rgb(8 * 6 * 3, 120);
    const std::vector<uint16_t> depth(4 * 3, 5000);
    if (!capture::WritePngRgb8(f / "c.png", 8, 6, rgb.data(), error) ||
        !capture::WritePngGrey16(f / "d.png", 4, 3, depth.data(), error))
      std::abort();
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& folder = Folder();
  const std::vector<const char*> names = {"rgb.txt", "depth.txt", "groundtruth.txt", "camera.json"};
  capfuzz::PutFiles(folder, data, size, names);
  capture::Recording rec;
  std::string error;
  if (!capture::TumReader::Read(folder, {}, rec, error)) {
    // Every refusal names the file it is about (or the recording's folder).
    if (!capfuzz::NamesAFile(error, folder, names)) std::abort();
    return 0;
  }
  if (rec.frames.empty() || !rec.colour.valid()) std::abort();
  for (const capture::RecordedFrame& f : rec.frames)
    if (!std::isfinite(f.time) || !Finite(f.pose.position) || !std::isfinite(f.pose.rotation.w) ||
        f.colourFile.rfind(folder.string(), 0) != 0 || f.depthFile.rfind(folder.string(), 0) != 0)
      std::abort();
  return 0;
}

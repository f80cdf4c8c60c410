#pragma once
// Writes a coloured point cloud as a PLY file that the usual point-cloud viewers and libraries
// read: one "vertex" element with float x, y, z and uchar red, green, blue, binary little-endian
// or ASCII. The file is replaced atomically, so a failed export never leaves half a file behind.
// Thread-safe for distinct files.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "absl/status/status.h"
#include "engine/core/Math.h"

namespace havrelo {

struct PlyPoint {
  engine::Vector3 position{0.0f};
  engine::Color32 color{0, 0, 0, 255};  // alpha is not written
};

class PlyWriter {
 public:
  enum class Encoding { BinaryLittleEndian, Ascii };

  // An error saying why when the file cannot be written; the old file, if any, is then
  // untouched. ASCII coordinates are written in the shortest form that reads back as the same
  // float. The file is for other programs to open, so others may read it.
  static absl::Status Write(const std::filesystem::path& file, std::span<const PlyPoint> points,
                            Encoding encoding, const std::string& comment);
};

}  // namespace havrelo

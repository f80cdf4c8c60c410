#pragma once
// Reads a recording in the Stray Scanner layout: odometry.csv ("timestamp, frame, x, y, z, qx,
// qy, qz, qw" per frame, the camera's pose in a gravity-aligned world with y up, camera y up and
// looking along -z), camera_matrix.csv (the colour camera's 3x3 matrix at the colour
// resolution), depth/NNNNNN.png (16-bit millimetres), confidence/NNNNNN.png (0 low, 1 medium,
// 2 high; low is dropped) and colour from rgb.mp4 or a folder rgb/NNNNNN.png.
// Any thread; no state.

#include <filesystem>
#include <string>

#include "capture/Recording.h"
#include "capture/TumReader.h"

namespace capture {

class StrayReader {
 public:
  static bool LooksLikeStray(const std::filesystem::path& folder);
  static bool Read(const std::filesystem::path& folder, const ReadOptions& options, Recording& out,
                   std::string& error);
};

}  // namespace capture

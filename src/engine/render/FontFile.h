#pragma once
// The TrueType file the 2D pages and the 3D texts are drawn in. The application names its font at
// start, before the renderer and the GUI system bake theirs; the engine's default is DejaVu Sans.
// Thread-safe.

#include <filesystem>

namespace engine {

class FontFile {
 public:
  static void Set(const std::filesystem::path& file);
  static std::filesystem::path Get();
  static const char* const kDefault;
};

}  // namespace engine

#pragma once
// Loads a home from a mesh file (OBJ, PLY, glTF and the other formats Assimp reads) with vertex
// colours, textures or plain material colours, shown as the file gives them, without added light.
// Positions are metres with y up, as glTF defines them and as OBJ and PLY files are taken unless
// the options say otherwise; coordinates are kept as written, so a scan lies over its file. A
// file carries no room layout: the home has no rooms or doors, and the tour finds its floor and
// rooms in the geometry (FloorPlan).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/Home.h"
#include "sim/MeshFileLimits.h"
#include "sim/MeshFileOptions.h"

namespace sim {

class HomeLoader {
 public:
  // Null with `error` set when the file cannot be read or holds no triangles. Parsed out of this
  // process and within the default limits (MeshFileReader).
  static std::unique_ptr<Home> Load(const std::string& path, std::string& error);
  static std::unique_ptr<Home> Load(const std::string& path, const MeshFileOptions& options,
                                    std::string& error);
  // The parse itself, in this process and unbuilt: what MeshFileReader's child runs. What could
  // not be read but leaves the home usable (a texture) is added to `warnings`.
  static std::unique_ptr<Home> Parse(const std::string& path, const MeshFileLimits& limits,
                                     const MeshFileOptions& options,
                                     std::vector<std::string>& warnings, std::string& error);
  // The home a command line names: the mesh file when `meshFile` is set, otherwise the generated
  // preset with this seed. Null with `error` set for an unreadable file or an unknown preset.
  static std::unique_ptr<Home> Open(const std::string& preset, uint32_t seed,
                                    const std::string& meshFile, std::string& error);
  static std::unique_ptr<Home> Open(const std::string& preset, uint32_t seed,
                                    const std::string& meshFile, const MeshFileOptions& options,
                                    std::string& error);
};

}  // namespace sim

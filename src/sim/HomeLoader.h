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

#include "sim/Home.h"

namespace sim {

enum class UpAxis { Y, Z };

// For files written otherwise: z up (x stays, z becomes y, y becomes -z) and a scale to metres.
struct MeshFileOptions {
  UpAxis up = UpAxis::Y;
  float scale = 1.0f;
};

class HomeLoader {
 public:
  // Null with `error` set when the file cannot be read or holds no triangles.
  static std::unique_ptr<Home> Load(const std::string& path, std::string& error);
  static std::unique_ptr<Home> Load(const std::string& path, const MeshFileOptions& options,
                                    std::string& error);
  // The home a command line names: the mesh file when `meshFile` is set, otherwise the generated
  // preset with this seed. Null with `error` set for an unreadable file or an unknown preset.
  static std::unique_ptr<Home> Open(const std::string& preset, uint32_t seed,
                                    const std::string& meshFile, std::string& error);
  static std::unique_ptr<Home> Open(const std::string& preset, uint32_t seed,
                                    const std::string& meshFile, const MeshFileOptions& options,
                                    std::string& error);
};

}  // namespace sim

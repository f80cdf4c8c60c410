#pragma once
// Loads a home from a mesh file (OBJ, PLY, glTF and the other formats Assimp reads) with vertex
// colours, textures or plain material colours. The whole file becomes one room spanning its
// bounds, with the floor at the lowest point.

#include <memory>
#include <string>

#include "sim/Home.h"

namespace sim {

class HomeLoader {
 public:
  // Null with `error` set when the file cannot be read or holds no triangles.
  static std::unique_ptr<Home> Load(const std::string& path, std::string& error);
};

}  // namespace sim

#pragma once
// Writes what the simulator knows for comparison with a scan: the home's surfaces as a coloured
// PLY, camera paths as CSV, images as PNG. Files are written to a temporary name and renamed.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ar/ArMeshManager.h"
#include "sim/CameraWalk.h"
#include "sim/Home.h"

namespace sim {

struct PathSample {
  double time;
  CameraPose pose;
};

class GroundTruthWriter {
 public:
  // Binary little-endian PLY: x, y, z floats and red, green, blue bytes per vertex, faces as
  // vertex index lists. Surfaces are split to at most maxEdge so that patterns show.
  static bool WriteHomePly(const Home& home, const std::string& path, float maxEdge,
                           std::string& error);
  // The scene meshes as a point cloud (binary little-endian PLY, x, y, z floats, white): each
  // triangle sampled on a grid at most `spacing` apart, corners and edges included. Scored like a
  // scan, it tells how much of the seen surface the meshes cover at all, which bounds what a scan
  // built from them can find.
  static bool WriteMeshSamplesPly(const std::vector<const engine::ArMesh*>& meshes,
                                  const std::string& path, float spacing, std::string& error);
  static bool WritePathCsv(const std::vector<PathSample>& path, const std::string& file,
                           std::string& error);
  static bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb,
                       std::string& error);
  // The PNG file's bytes, for images stored inside another file; empty when encoding fails.
  static std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* rgb);
  // Depth in metres as grey levels (near = bright, 0 = black) over 0..maxMetres.
  static bool WriteDepthPng(const std::string& path, int width, int height, const float* depth,
                            float maxMetres, std::string& error);
};

}  // namespace sim

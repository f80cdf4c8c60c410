#pragma once
// A small triangle mesh for widgets and markers: positions, normals, 32-bit indices. The
// primitives match the usual unit shapes: a cube of side 1, a sphere of diameter 1, a cylinder of
// diameter 1 and height 2, a plane of 1 x 1 in x-z facing +y; all centred on the origin.
// Frame thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

class Mesh {
 public:
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;
  std::vector<uint32_t> triangles;
  // A stand-in with fewer triangles that the renderer draws instead while the mesh's box spans
  // fewer than `coarserBelowPixels` pixels on screen, where the two outlines differ by under half
  // a pixel (the round primitives make theirs; software GL pays for every triangle however small).
  std::shared_ptr<Mesh> coarser;
  float coarserBelowPixels = 0.0f;

  // Call after editing the arrays so the GPU copy is refreshed; the stand-in no longer matches
  // and is dropped.
  void MarkChanged() {
    ++version_;
    coarser.reset();
  }
  uint64_t version() const { return version_; }
  Bounds bounds() const;

  static std::shared_ptr<Mesh> Box();
  static std::shared_ptr<Mesh> Sphere(int segments = 24, int rings = 16);
  static std::shared_ptr<Mesh> Cylinder(int segments = 24);
  static std::shared_ptr<Mesh> Plane();

 private:
  uint64_t version_ = 1;
};

}  // namespace engine

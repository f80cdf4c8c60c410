#pragma once
// Ground truth of a simulated home: triangles with materials, the rooms and the doorways between
// them. Surface colours are view-independent, so what a sensor pixel shows is the surface colour
// of the point it sees: a generated home's materials bake light from fixed lights into it, a mesh
// file's colours are shown as they stand (a scanned home's textures already hold its light).
// After Build() the home is immutable and every query is thread-safe.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace sim {

using engine::Bounds;
using engine::Color32;
using engine::Vector2;
using engine::Vector3;

enum class Pattern : uint8_t { Solid, Checker, Stripes, Planks, VertexColors, Texture };

struct Material {
  // The colour; for Pattern::VertexColors and Pattern::Texture the factor the vertex colour or
  // texel is multiplied by.
  Color32 base{200, 200, 200, 255};
  Color32 second{150, 150, 150, 255};
  Pattern pattern = Pattern::Solid;
  float scale = 0.25f;      // metres per tile, stripe or plank
  int texture = -1;         // Pattern::Texture; sampled bilinearly, repeating
  bool bakedLight = false;  // shade by the fixed lights (generated homes)
};

struct Texture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top first
};

struct HomeRoom {
  std::string name;
  Vector3 min{}, max{};  // floor rectangle (y = floor height) and ceiling height in max.y
  Vector3 center() const { return (min + max) * 0.5f; }
};

struct HomeDoor {
  Vector3 center{};     // on the floor, midway through the wall
  Vector3 direction{};  // unit, horizontal, from roomA into roomB
  int roomA = 0, roomB = 0;
};

struct HomeHit {
  float distance = 0.0f;
  uint32_t triangle = 0;
  float u = 0.0f, v = 0.0f;  // barycentric weights of corners 1 and 2
  Vector3 point{};
  Vector3 normal{};  // unit geometric normal, facing the ray
};

class Home {
 public:
  Home();
  ~Home();
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  std::string name;
  std::vector<Vector3> vertices;
  std::vector<uint32_t> indices;  // three per triangle
  std::vector<uint16_t> triangleMaterial;
  std::vector<Material> materials;
  std::vector<Color32> vertexColors;  // per vertex, for Pattern::VertexColors and ::Texture
  std::vector<Vector2> uvs;           // per vertex, for Pattern::Texture (v up, rows top first)
  std::vector<Texture> textures;
  std::vector<HomeRoom> rooms;
  std::vector<HomeDoor> doors;

  int AddMaterial(const Material& m);
  // Quad a-b-c-d (in order around its edge); both triangles get the material.
  void AddQuad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
               int material);
  // Axis-aligned box, all six faces pointing out.
  void AddBox(const Vector3& min, const Vector3& max, int material);

  // Makes the home queryable; call once after the geometry is complete.
  void Build();
  bool built() const { return scene_ != nullptr; }
  size_t triangleCount() const { return indices.size() / 3; }
  Bounds bounds() const;  // of the finite corners

  // Nearest surface along a unit direction within (0, maxDistance].
  bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance,
               HomeHit& hit) const;
  // The colour a camera sees at a hit (or at a point on a triangle): the albedo, times the baked
  // light where the material has it.
  Color32 ColorAt(const HomeHit& hit) const;
  Color32 ColorAt(uint32_t triangle, const Vector3& point, float u, float v) const;
  // The surface's own colour: pattern, vertex colours or texture times the material's factor.
  Color32 Albedo(uint32_t triangle, const Vector3& point, float u, float v) const;

  // The ray-tracing scene (an RTCScene) for the sensor renderers.
  void* nativeScene() const { return scene_; }

 private:
  void* device_ = nullptr;
  void* scene_ = nullptr;
  // Per triangle, filled by Build: the baked light factor and the pattern plane (0: xz, 1: zy,
  // 2: xy).
  std::vector<float> light_;
  std::vector<uint8_t> plane_;
  std::vector<uint8_t> plainTexture_;  // per material: textured, its texels shown unchanged
};

}  // namespace sim

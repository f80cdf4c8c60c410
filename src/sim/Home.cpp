/*
 * Holds a home as a triangle list with materials, and answers what a ray hits and what colour a
 * surface point has. Geometry is added first; Build then works out a brightness and a pattern
 * plane per triangle and makes the Embree scene. Raycast needs that scene and the colour lookups
 * need those per-triangle values, so Build comes before both. A hit carries the triangle, point
 * and barycentric weights that ColorAt passes to Albedo for the unlit colour, which it then scales
 * by the stored brightness.
 */
#include "sim/Home.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/HostLog.h"
#include "engine/physics/EmbreeUtil.h"

namespace sim {
namespace {

// Light from above and one side, plus ambient, so walls of different orientation differ.
const Vector3 kLight = engine::Normalized(Vector3{0.35f, 0.85f, -0.4f});

uint8_t Shade(uint8_t c, float f) {
  const float v = static_cast<float>(c) * f;
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Rounds down rather than towards zero, so that pattern cells keep their width across the origin:
// with s = 0.1, -0.05 falls in cell -1 and 0.05 in cell 0, where plain truncation would put both
// in 0.
int FloorDiv(float v, float s) { return static_cast<int>(std::floor(v / s)); }

}  // namespace

Home::Home() = default;

// Both handles are null when Build never ran. The scene is released before the device it was
// created on.
Home::~Home() {
  if (scene_ != nullptr) rtcReleaseScene(static_cast<RTCScene>(scene_));
  if (device_ != nullptr) rtcReleaseDevice(static_cast<RTCDevice>(device_));
}

// The returned index is what AddQuad and AddBox take as their material. It is stored per triangle
// in 16 bits.
int Home::AddMaterial(const Material& m) {
  materials.push_back(m);
  return static_cast<int>(materials.size()) - 1;
}

// The corners go round the outline, since the two triangles a, b, c and a, c, d share the diagonal
// from a to c. Each quad gets its own four vertices, even where it touches another.
void Home::AddQuad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                   int material) {
  const auto base = static_cast<uint32_t>(vertices.size());
  vertices.insert(vertices.end(), {a, b, c, d});
  for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + k);
  triangleMaterial.push_back(static_cast<uint16_t>(material));
  triangleMaterial.push_back(static_cast<uint16_t>(material));
}

// Corners 0 to 3 lie at mn.z and 4 to 7 at mx.z. With mn below mx on each axis, the order of
// corners in each quad makes Cross(b - a, c - a) point out of the box.
void Home::AddBox(const Vector3& mn, const Vector3& mx, int m) {
  const Vector3 p[8] = {{mn.x, mn.y, mn.z}, {mx.x, mn.y, mn.z}, {mx.x, mx.y, mn.z},
                        {mn.x, mx.y, mn.z}, {mn.x, mn.y, mx.z}, {mx.x, mn.y, mx.z},
                        {mx.x, mx.y, mx.z}, {mn.x, mx.y, mx.z}};
  AddQuad(p[0], p[3], p[2], p[1], m);  // -z
  AddQuad(p[4], p[5], p[6], p[7], m);  // +z
  AddQuad(p[0], p[4], p[7], p[3], m);  // -x
  AddQuad(p[1], p[2], p[6], p[5], m);  // +x
  AddQuad(p[3], p[7], p[6], p[2], m);  // +y
  AddQuad(p[0], p[1], p[5], p[4], m);  // -y
}

// Runs once: later calls return at once, so triangles added afterwards get no brightness or plane
// and are not hit by rays. Throws before creating anything in Embree when materials and triangles
// do not match in number.
void Home::Build() {
  if (scene_ != nullptr) return;
  if (triangleMaterial.size() != triangleCount())
    throw std::runtime_error("Home: one material per triangle is required");
  light_.resize(triangleCount());
  plane_.resize(triangleCount());
  for (size_t t = 0; t < triangleCount(); ++t) {
    const Vector3 a = vertices[indices[3 * t]], b = vertices[indices[3 * t + 1]],
                  c = vertices[indices[3 * t + 2]];
    const Vector3 n = engine::Cross(b - a, c - a);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Picks the axis the normal leans to most: 0 for y (floors and ceilings), 1 for x, 2 for z.
    // Ties go to y first, then x. Albedo reads this to choose its pattern coordinates.
    plane_[t] = (ay >= ax && ay >= az) ? 0 : (ax >= az ? 1 : 2);
    // Two-sided: the brighter side of the surface faces the light.
    light_[t] = 0.62f + 0.38f * std::fabs(engine::Dot(engine::Normalized(n), kLight));
  }
  auto dev = rtcNewDevice(nullptr);
  device_ = dev;
  auto scene = rtcNewScene(dev);
  // Robust mode favours accuracy over speed, so that rays are less likely to slip through the edge
  // between two triangles.
  rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
  rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
  // A home without triangles still gets a scene, in which every ray misses.
  if (!indices.empty()) {
    RTCGeometry g = engine::embree::NewTriangleGeometry(dev, vertices, indices);
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    // The scene keeps its own reference once the geometry is attached, so this one can go.
    rtcReleaseGeometry(g);
  }
  rtcCommitScene(scene);
  scene_ = scene;
}

Bounds Home::bounds() const {
  // Corners that are not finite numbers (a damaged mesh file) have no place in the bounds.
  Bounds b;
  bool first = true;
  for (const Vector3& v : vertices) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) continue;
    // The first finite vertex sets the box instead of growing it, so the default box has no
    // influence. That default is returned when no vertex is finite.
    if (first)
      b.SetMinMax(v, v);
    else
      b.Encapsulate(v);
    first = false;
  }
  return b;
}

// Returns false before Build as well as on a miss, leaving hit unchanged. Distances count in
// lengths of d, so they are metres only when d has unit length.
bool Home::Raycast(const Vector3& o, const Vector3& d, float maxDistance, HomeHit& hit) const {
  if (scene_ == nullptr) return false;
  RTCRayHit rh = engine::embree::MakeRayHit(o, d, maxDistance);
  if (!engine::embree::Intersect1(static_cast<RTCScene>(scene_), rh)) return false;
  hit.distance = rh.ray.tfar;
  hit.triangle = rh.hit.primID;
  hit.u = rh.hit.u;
  hit.v = rh.hit.v;
  hit.point = o + d * rh.ray.tfar;
  Vector3 n = engine::Normalized(Vector3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z});
  // The stored winding may face either way. Turning the normal against the ray makes it point to
  // the side the ray came from.
  if (engine::Dot(n, d) > 0.0f) n = -n;
  hit.normal = n;
  return true;
}

// u and v are the weights of the triangle's second and third corners; the first gets the
// remainder.
Color32 Home::Albedo(uint32_t tri, const Vector3& p, float u, float v) const {
  const Material& m = materials[triangleMaterial[tri]];
  const uint32_t i0 = indices[3 * tri], i1 = indices[3 * tri + 1], i2 = indices[3 * tri + 2];
  // Colours are used only when there is one per vertex. Otherwise the material falls through to
  // its base colour, as does a texture without a valid image or matching uvs.
  if (m.pattern == Pattern::VertexColors && vertexColors.size() == vertices.size()) {
    const float w = 1.0f - u - v;
    const Color32 a = vertexColors[i0], b = vertexColors[i1], c = vertexColors[i2];
    auto mix = [&](uint8_t x, uint8_t y, uint8_t z) {
      return static_cast<uint8_t>(
          std::clamp(std::lround(w * static_cast<float>(x) + u * static_cast<float>(y) +
                                 v * static_cast<float>(z)),
                     0L, 255L));
    };
    return {mix(a.r, b.r, c.r), mix(a.g, b.g, c.g), mix(a.b, b.b, c.b), 255};
  }
  if (m.pattern == Pattern::Texture && m.texture >= 0 &&
      static_cast<size_t>(m.texture) < textures.size() && uvs.size() == vertices.size()) {
    const Texture& t = textures[static_cast<size_t>(m.texture)];
    const float w = 1.0f - u - v;
    const Vector2 uv = uvs[i0] * w + uvs[i1] * u + uvs[i2] * v;
    // Keeps the fraction only, so the image repeats: 1.25 and -0.75 both give 0.25.
    const float fu = uv.x - std::floor(uv.x), fv = uv.y - std::floor(uv.y);
    const int x = std::clamp(static_cast<int>(fu * static_cast<float>(t.width)), 0, t.width - 1);
    // Image rows run downwards while v runs upwards, hence 1 - fv. At fv = 0 the product equals
    // the height, one past the last row, which the clamp brings back.
    const int y =
        std::clamp(static_cast<int>((1.0f - fv) * static_cast<float>(t.height)), 0, t.height - 1);
    const size_t o =
        (static_cast<size_t>(y) * static_cast<size_t>(t.width) + static_cast<size_t>(x)) * 3;
    return {t.rgb[o], t.rgb[o + 1], t.rgb[o + 2], 255};
  }
  // Pattern coordinates in the plane most aligned with the surface: s runs horizontally.
  float s, t;
  if (plane_[tri] == 0) {
    s = p.x;
    t = p.z;
  } else if (plane_[tri] == 1) {
    s = p.z;
    t = p.y;
  } else {
    s = p.x;
    t = p.y;
  }
  switch (m.pattern) {
    case Pattern::Checker:
      // With a scale of 0.5, the point (0.7, 0.2) lies in cells 1 and 0; the sum is odd, so it
      // takes the second colour. Testing the lowest bit also alternates correctly for negative
      // cells.
      return ((FloorDiv(s, m.scale) + FloorDiv(t, m.scale)) & 1) ? m.second : m.base;
    case Pattern::Stripes:
      return (FloorDiv(s, m.scale) & 1) ? m.second : m.base;
    case Pattern::Planks: {
      // Rows of planks along s with staggered seams; the seams are dark lines.
      const int row = FloorDiv(t, m.scale);
      // Shifts the seams by 0, 0.37 or 0.74 depending on the row. With a scale of 0.2, t = 0.5 is
      // in row 2, so s = 0.5 becomes 1.24, which is 0.04 into the next 1.2 long plank and just
      // clear of the seam.
      const float along = s + static_cast<float>(row % 3) * 0.37f;
      const float inRow = t - static_cast<float>(row) * m.scale;
      const float inPlank = along - std::floor(along / 1.2f) * 1.2f;
      if (inRow < 0.008f || inPlank < 0.008f) return {70, 50, 35, 255};
      return (row & 1) ? m.second : m.base;
    }
    default:
      return m.base;
  }
}

Color32 Home::ColorAt(uint32_t tri, const Vector3& p, float u, float v) const {
  const Color32 a = Albedo(tri, p, u, v);
  // Lies between 0.62 for a surface edge-on to the light and 1 for one facing it, so shading only
  // darkens.
  const float f = light_[tri];
  return {Shade(a.r, f), Shade(a.g, f), Shade(a.b, f), 255};
}

// The hit must come from this home, because its triangle number is looked up in this home's
// arrays.
Color32 Home::ColorAt(const HomeHit& hit) const {
  return ColorAt(hit.triangle, hit.point, hit.u, hit.v);
}

}  // namespace sim

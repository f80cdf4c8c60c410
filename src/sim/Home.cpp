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

// The texture at uv (v up, repeating), filtered between the four nearest texel centres as a
// renderer would, in fixed point. Runs once per camera pixel: no floor, no division for the
// usual power-of-two sizes.
// False (out untouched) for a texture without pixels or a coordinate that is no number.
// A texture coordinate in 1/256 texel (texel centres at 128): false for no number or one past
// any real file's range.
bool ToFixed(float c, int size, int64_t& out) {
  const double f = static_cast<double>(c) * static_cast<double>(size) * 256.0 - 128.0;
  if (!(std::fabs(f) < 1e15)) return false;
  constexpr double kRound = 4503599627370496.0;  // 2^52: the sum is rounded to a whole number
  out = static_cast<int64_t>(f + kRound) - static_cast<int64_t>(kRound);
  return true;
}

int WrapTexel(int64_t i, int size) {
  if ((size & (size - 1)) == 0) return static_cast<int>(i & (size - 1));
  const int64_t r = i % size;
  return static_cast<int>(r < 0 ? r + size : r);
}

bool SampleBilinear(const Texture& t, const Vector2& uv, uint8_t out[3]) {
  if (t.width <= 0 || t.height <= 0 ||
      t.rgb.size() < static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 3)
    return false;
  // Rows are stored top first and v runs up: the row coordinate is -v, repeating.
  int64_t fx = 0, fy = 0;
  if (!ToFixed(uv.x, t.width, fx) || !ToFixed(-uv.y, t.height, fy)) return false;
  const uint32_t ax = static_cast<uint32_t>(fx & 255), ay = static_cast<uint32_t>(fy & 255);
  const int xa = WrapTexel(fx >> 8, t.width), ya = WrapTexel(fy >> 8, t.height);
  const int x1 = xa + 1 < t.width ? xa + 1 : 0, y1 = ya + 1 < t.height ? ya + 1 : 0;
  const size_t row = static_cast<size_t>(t.width) * 3;
  const uint8_t* r0 = t.rgb.data() + static_cast<size_t>(ya) * row;
  const uint8_t* r1 = t.rgb.data() + static_cast<size_t>(y1) * row;
  const size_t c0 = static_cast<size_t>(xa) * 3, c1 = static_cast<size_t>(x1) * 3;
  const uint32_t w00 = (256 - ax) * (256 - ay), w10 = ax * (256 - ay), w01 = (256 - ax) * ay,
                 w11 = ax * ay;
  auto mix = [&](size_t k) {
    return static_cast<uint8_t>(
        (r0[c0 + k] * w00 + r0[c1 + k] * w10 + r1[c0 + k] * w01 + r1[c1 + k] * w11 + 32768) >> 16);
  };
  out[0] = mix(0);
  out[1] = mix(1);
  out[2] = mix(2);
  return true;
}

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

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

void Home::Build() {
  if (scene_ != nullptr) return;
  if (triangleMaterial.size() != triangleCount())
    throw std::runtime_error("Home: one material per triangle is required");
  for (const uint16_t m : triangleMaterial)
    if (m >= materials.size()) throw std::runtime_error("Home: a triangle names no material");
  light_.resize(triangleCount());
  plane_.resize(triangleCount());
  // A textured material whose texels need no multiplying: white factor, white corners.
  plainTexture_.assign(materials.size(), 0);
  for (size_t m = 0; m < materials.size(); ++m) {
    const Color32 b = materials[m].base;
    plainTexture_[m] =
        materials[m].pattern == Pattern::Texture && b.r == 255 && b.g == 255 && b.b == 255;
  }
  const bool colors = vertexColors.size() == vertices.size();
  for (size_t t = 0; t < triangleCount() && colors; ++t)
    for (int k = 0; k < 3; ++k) {
      const Color32 c = vertexColors[indices[3 * t + static_cast<size_t>(k)]];
      if (c.r != 255 || c.g != 255 || c.b != 255) plainTexture_[triangleMaterial[t]] = 0;
    }
  for (size_t t = 0; t < triangleCount(); ++t) {
    const Vector3 a = vertices[indices[3 * t]], b = vertices[indices[3 * t + 1]],
                  c = vertices[indices[3 * t + 2]];
    const Vector3 n = engine::Cross(b - a, c - a);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    plane_[t] = (ay >= ax && ay >= az) ? 0 : (ax >= az ? 1 : 2);
    // Two-sided: the brighter side of the surface faces the light.
    light_[t] = 0.62f + 0.38f * std::fabs(engine::Dot(engine::Normalized(n), kLight));
  }
  auto dev = rtcNewDevice(nullptr);
  device_ = dev;
  auto scene = rtcNewScene(dev);
  rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
  rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
  if (!indices.empty()) {
    RTCGeometry g = engine::embree::NewTriangleGeometry(dev, vertices, indices);
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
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

Color32 Home::Albedo(uint32_t tri, const Vector3& p, float u, float v) const {
  const Material& m = materials[triangleMaterial[tri]];
  const uint32_t i0 = indices[3 * tri], i1 = indices[3 * tri + 1], i2 = indices[3 * tri + 2];
  const float w = 1.0f - u - v;
  if (m.pattern == Pattern::Texture || m.pattern == Pattern::VertexColors) {
    uint8_t t[3] = {255, 255, 255};
    const bool sampled = m.pattern == Pattern::Texture && m.texture >= 0 &&
                         static_cast<size_t>(m.texture) < textures.size() &&
                         uvs.size() == vertices.size() &&
                         SampleBilinear(textures[static_cast<size_t>(m.texture)],
                                        uvs[i0] * w + uvs[i1] * u + uvs[i2] * v, t);
    // Most textured surfaces have neither vertex colours nor a factor: the texel is the colour.
    if (sampled && plainTexture_[triangleMaterial[tri]]) return {t[0], t[1], t[2], 255};
    float c[3] = {1.0f, 1.0f, 1.0f};
    if (vertexColors.size() == vertices.size()) {
      const Color32 a = vertexColors[i0], b = vertexColors[i1], d = vertexColors[i2];
      c[0] = w * float(a.r) + u * float(b.r) + v * float(d.r);
      c[1] = w * float(a.g) + u * float(b.g) + v * float(d.g);
      c[2] = w * float(a.b) + u * float(b.b) + v * float(d.b);
    } else {
      c[0] = c[1] = c[2] = 255.0f;
    }
    auto channel = [](uint8_t tex, float vertex, uint8_t factor) {
      return ToByte(static_cast<float>(tex) * vertex * static_cast<float>(factor) *
                    (1.0f / (255.0f * 255.0f)));
    };
    return {channel(t[0], c[0], m.base.r), channel(t[1], c[1], m.base.g),
            channel(t[2], c[2], m.base.b), 255};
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
      return ((FloorDiv(s, m.scale) + FloorDiv(t, m.scale)) & 1) ? m.second : m.base;
    case Pattern::Stripes:
      return (FloorDiv(s, m.scale) & 1) ? m.second : m.base;
    case Pattern::Planks: {
      // Rows of planks along s with staggered seams; the seams are dark lines.
      const int row = FloorDiv(t, m.scale);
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
  if (!materials[triangleMaterial[tri]].bakedLight) return a;
  const float f = light_[tri];
  return {Shade(a.r, f), Shade(a.g, f), Shade(a.b, f), 255};
}

// The hit must come from this home, because its triangle number is looked up in this home's
// arrays.
Color32 Home::ColorAt(const HomeHit& hit) const {
  return ColorAt(hit.triangle, hit.point, hit.u, hit.v);
}

}  // namespace sim

#include "sim/SensorRenderer.h"

#include <embree3/rtcore.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr Color32 kMissColor{24, 24, 28, 255};

uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

// Roughly normal noise with unit deviation from a hash: sum of four uniforms.
float Gauss(uint64_t seed, uint64_t i) {
  uint64_t h = Mix(seed ^ (i * 0x9E3779B97F4A7C15ull));
  float s = 0.0f;
  for (int k = 0; k < 4; ++k) {
    s += static_cast<float>(h & 0xFFFF) / 65535.0f;
    h >>= 16;
  }
  return (s - 2.0f) * 1.7320508f;
}

struct Basis {
  Vector3 x, y, z;
};

Basis MakeBasis(const engine::Quaternion& q) {
  return {engine::Rotate(q, engine::vec::Right), engine::Rotate(q, engine::vec::Up),
          engine::Rotate(q, engine::vec::Forward)};
}

// Camera-space direction (z = 1) of the centre of output pixel (c, r).
struct PixelMap {
  const SensorView& v;
  const engine::ArConversionParams& p;
  float Dx(int r) const {
    const int h = p.outputDimensions.y;
    const int rs = p.transformation == engine::ArImageTransformation::MirrorX ? h - 1 - r : r;
    const float wn = (static_cast<float>(p.inputRect.y) +
                      (static_cast<float>(rs) + 0.5f) * static_cast<float>(p.inputRect.height) /
                          static_cast<float>(h)) /
                     static_cast<float>(v.sensorHeight);
    return (1.0f - 2.0f * wn) * v.tanHalfLong * v.shortScale;
  }
  float Dy(int c) const {
    const int w = p.outputDimensions.x;
    const int cs = p.transformation == engine::ArImageTransformation::MirrorY ? w - 1 - c : c;
    const float un = (static_cast<float>(p.inputRect.x) +
                      (static_cast<float>(cs) + 0.5f) * static_cast<float>(p.inputRect.width) /
                          static_cast<float>(w)) /
                     static_cast<float>(v.sensorWidth);
    const float u = 1.0f - un;  // the sensor's columns are mirrored
    return (2.0f * u - 1.0f) * v.tanHalfLong;
  }
};

struct Caster {
  RTCScene scene;
  bool Cast(const Vector3& o, const Vector3& d, float tfar, RTCRayHit& rh) const {
    rh.ray.org_x = o.x;
    rh.ray.org_y = o.y;
    rh.ray.org_z = o.z;
    rh.ray.dir_x = d.x;
    rh.ray.dir_y = d.y;
    rh.ray.dir_z = d.z;
    rh.ray.tnear = 0.0f;
    rh.ray.tfar = tfar;
    rh.ray.mask = 0xFFFFFFFFu;
    rh.ray.flags = 0;
    rh.ray.time = 0.0f;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    rtcIntersect1(scene, &ctx, &rh);
    return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
  }
};

}  // namespace

void SensorRenderer::RenderColor(const Home& home, const SensorView& view,
                                 const engine::ArConversionParams& p, const ColorRenderSettings& s,
                                 uint8_t* out) {
  const int w = p.outputDimensions.x, h = p.outputDimensions.y;
  const Basis b = MakeBasis(view.pose.rotation);
  const PixelMap map{view, p};
  const Caster caster{static_cast<RTCScene>(home.nativeScene())};
  const Vector3 o = view.pose.position;
  tbb::parallel_for(tbb::blocked_range<int>(0, h, 4), [&](const tbb::blocked_range<int>& rr) {
    std::vector<float> dys(static_cast<size_t>(w));
    for (int c = 0; c < w; ++c) dys[static_cast<size_t>(c)] = map.Dy(c);
    for (int r = rr.begin(); r != rr.end(); ++r) {
      const float dx = map.Dx(r);
      uint8_t* row = out + static_cast<size_t>(r) * static_cast<size_t>(w) * 3;
      for (int c = 0; c < w; ++c) {
        const Vector3 d = engine::Normalized(b.x * dx + b.y * dys[static_cast<size_t>(c)] + b.z);
        RTCRayHit rh;
        Color32 col = kMissColor;
        if (caster.Cast(o, d, 1e30f, rh)) col = home.ColorAt(rh.hit.primID, o + d * rh.ray.tfar, rh.hit.u, rh.hit.v);
        uint8_t* px = row + static_cast<size_t>(c) * 3;
        if (s.noiseSigma > 0.0f) {
          const uint64_t i = (static_cast<uint64_t>(r) * static_cast<uint64_t>(w) +
                              static_cast<uint64_t>(c)) * 3;
          const uint8_t ch[3] = {col.r, col.g, col.b};
          for (int k = 0; k < 3; ++k) {
            const float v = static_cast<float>(ch[k]) + s.noiseSigma * Gauss(s.noiseSeed, i + static_cast<uint64_t>(k));
            px[k] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
          }
        } else {
          px[0] = col.r;
          px[1] = col.g;
          px[2] = col.b;
        }
      }
    }
  });
}

void SensorRenderer::RenderDepth(const Home& home, const SensorView& view,
                                 const engine::ArConversionParams& p, const DepthRenderSettings& s,
                                 float* out) {
  const int w = p.outputDimensions.x, h = p.outputDimensions.y;
  const Basis b = MakeBasis(view.pose.rotation);
  const PixelMap map{view, p};
  const Caster caster{static_cast<RTCScene>(home.nativeScene())};
  const Vector3 o = view.pose.position;
  const float cosGrazing = std::cos(s.grazingDegrees * engine::kDeg2Rad);
  tbb::parallel_for(tbb::blocked_range<int>(0, h, 2), [&](const tbb::blocked_range<int>& rr) {
    for (int r = rr.begin(); r != rr.end(); ++r) {
      const float dx = map.Dx(r);
      for (int c = 0; c < w; ++c) {
        const Vector3 dc{dx, map.Dy(c), 1.0f};
        const float len = engine::Magnitude(dc);
        const Vector3 d = (b.x * dc.x + b.y * dc.y + b.z) / len;
        float value = 0.0f;
        RTCRayHit rh;
        if (caster.Cast(o, d, 1e30f, rh)) {
          const float range = rh.ray.tfar;
          value = s.mode == DepthMode::Range ? range : range / len;
          if (s.holes) {
            const Vector3 n = engine::Normalized(Vector3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z});
            if (range > s.maxRange || std::fabs(engine::Dot(n, d)) < cosGrazing) value = 0.0f;
          }
          if (value > 0.0f && s.noiseSigmaAtOneMetre > 0.0f) {
            const uint64_t i = static_cast<uint64_t>(r) * static_cast<uint64_t>(w) + static_cast<uint64_t>(c);
            value += s.noiseSigmaAtOneMetre * value * value * Gauss(s.noiseSeed, i);
          }
        }
        out[static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)] = value;
      }
    }
  });
}

void SensorRenderer::RenderDisplay(const Home& home, const CameraPose& pose, float tanHalfVertical,
                                   int width, int height, uint8_t* out) {
  const Basis b = MakeBasis(pose.rotation);
  const Caster caster{static_cast<RTCScene>(home.nativeScene())};
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  tbb::parallel_for(tbb::blocked_range<int>(0, height, 4), [&](const tbb::blocked_range<int>& rr) {
    for (int py = rr.begin(); py != rr.end(); ++py) {
      const float vy = 1.0f - 2.0f * (static_cast<float>(py) + 0.5f) / static_cast<float>(height);
      for (int px = 0; px < width; ++px) {
        const float vx = 2.0f * (static_cast<float>(px) + 0.5f) / static_cast<float>(width) - 1.0f;
        const Vector3 d = engine::Normalized(b.x * (vx * tanHalfVertical * aspect) +
                                             b.y * (vy * tanHalfVertical) + b.z);
        RTCRayHit rh;
        Color32 col = kMissColor;
        if (caster.Cast(pose.position, d, 1e30f, rh))
          col = home.ColorAt(rh.hit.primID, pose.position + d * rh.ray.tfar, rh.hit.u, rh.hit.v);
        uint8_t* o = out + (static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)) * 3;
        o[0] = col.r;
        o[1] = col.g;
        o[2] = col.b;
      }
    }
  });
}

}  // namespace sim

/*
 * Casts one ray per output pixel from a camera pose into the home's Embree scene and turns the
 * hits into colour bytes or depth values. RenderColor and RenderDepth map pixels through the input
 * rectangle and mirroring to camera-space directions with PixelMap, rotate them into the world
 * with the Basis axes and trace them in groups of eight with Cast8; RenderDisplay builds its own
 * directions and traces single rays. TBB workers write separate rows of the output. Noise is
 * hashed from a seed and a pixel index, so it does not depend on how rows are shared out.
 */
#include "sim/SensorRenderer.h"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "engine/physics/EmbreeUtil.h"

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
  // Multiplying by an odd constant spreads neighbouring indices before mixing; the loop then
  // spends the hash's 64 bits as four 16-bit uniforms.
  uint64_t h = Mix(seed ^ (i * 0x9E3779B97F4A7C15ull));
  float s = 0.0f;
  for (int k = 0; k < 4; ++k) {
    s += static_cast<float>(h & 0xFFFF) / 65535.0f;
    h >>= 16;
  }
  // Four uniforms on 0 to 1 add up to mean 2 and variance 4/12, so a factor of sqrt(3) brings the
  // deviation to 1. Results stay within about 3.46 either way.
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
  // Rows run along the camera's x axis. With the default view, a full input rectangle and 480
  // unmirrored rows, row 0 has wn = 1.5 / 1440, about 0.001, so the result is 0.998 * 0.577 *
  // 0.75, about 0.43: the right edge.
  float Dx(int r) const {
    const int h = p.outputDimensions.y;
    const int rs = p.transformation == engine::ArImageTransformation::MirrorX ? h - 1 - r : r;
    const float wn = (static_cast<float>(p.inputRect.y) +
                      (static_cast<float>(rs) + 0.5f) * static_cast<float>(p.inputRect.height) /
                          static_cast<float>(h)) /
                     static_cast<float>(v.sensorHeight);
    return (1.0f - 2.0f * wn) * v.tanHalfLong * v.shortScale;
  }
  // Columns run along the camera's y axis. For a full input rectangle, column 0 unmirrored has u
  // near 1 and looks up; with MirrorY it has u near 0 and looks down.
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
    rh = engine::embree::MakeRayHit(o, d, tfar);
    return engine::embree::Intersect1(scene, rh);
  }
};

// Eight neighbouring pixels at once: their rays are coherent, which packets traverse faster.
struct PacketHit {
  bool ok;
  // Distance in multiples of the direction's length, hence metres for the unit vectors the callers
  // pass. This and the fields below mean something only when ok is true.
  float t;
  unsigned prim;
  float u, v;
  Vector3 ng;
};

void Cast8(RTCScene scene, const Vector3& o, const Vector3* d, int n, PacketHit* out) {
  alignas(32) int valid[8];
  RTCRayHit8 rh;
  for (int i = 0; i < 8; ++i) {
    // Lanes past n are switched off in valid and get a copy of the first direction, since the
    // callers fill only n entries of d.
    const Vector3& di = d[i < n ? i : 0];
    valid[i] = i < n ? -1 : 0;
    rh.ray.org_x[i] = o.x;
    rh.ray.org_y[i] = o.y;
    rh.ray.org_z[i] = o.z;
    rh.ray.dir_x[i] = di.x;
    rh.ray.dir_y[i] = di.y;
    rh.ray.dir_z[i] = di.z;
    rh.ray.tnear[i] = 0.0f;
    rh.ray.tfar[i] = 1e30f;
    rh.ray.time[i] = 0.0f;
    rh.ray.mask[i] = 0xFFFFFFFFu;
    rh.ray.id[i] = static_cast<unsigned>(i);
    rh.ray.flags[i] = 0;
    // Embree writes geomID only on a hit, so the value set here is what marks a miss below.
    rh.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
  }
  RTCIntersectContext ctx;
  rtcInitIntersectContext(&ctx);
  ctx.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
  rtcIntersect8(valid, scene, &ctx, &rh);
  for (int i = 0; i < n; ++i) {
    out[i].ok = rh.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID;
    out[i].t = rh.ray.tfar[i];
    out[i].prim = rh.hit.primID[i];
    out[i].u = rh.hit.u[i];
    out[i].v = rh.hit.v[i];
    out[i].ng = {rh.hit.Ng_x[i], rh.hit.Ng_y[i], rh.hit.Ng_z[i]};
  }
}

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
    // A column's y component is the same in every row, so it is worked out once per chunk of rows.
    std::vector<float> dys(static_cast<size_t>(w));
    for (int c = 0; c < w; ++c) dys[static_cast<size_t>(c)] = map.Dy(c);
    for (int r = rr.begin(); r != rr.end(); ++r) {
      const float dx = map.Dx(r);
      uint8_t* row = out + static_cast<size_t>(r) * static_cast<size_t>(w) * 3;
      for (int c0 = 0; c0 < w; c0 += 8) {
        const int n = std::min(8, w - c0);
        Vector3 dirs[8];
        PacketHit hits[8];
        for (int k = 0; k < n; ++k)
          dirs[k] = engine::Normalized(b.x * dx + b.y * dys[static_cast<size_t>(c0 + k)] + b.z);
        Cast8(caster.scene, o, dirs, n, hits);
        for (int k = 0; k < n; ++k) {
          const int c = c0 + k;
          Color32 col = kMissColor;
          if (hits[k].ok)
            col = home.ColorAt(hits[k].prim, o + dirs[k] * hits[k].t, hits[k].u, hits[k].v);
          uint8_t* px = row + static_cast<size_t>(c) * 3;
          if (s.noiseSigma > 0.0f) {
            // Three indices per pixel give each channel its own noise: at width 640, row 2, column
            // 5 uses 3855 to 3857.
            const uint64_t i =
                (static_cast<uint64_t>(r) * static_cast<uint64_t>(w) + static_cast<uint64_t>(c)) *
                3;
            const uint8_t ch[3] = {col.r, col.g, col.b};
            for (int q = 0; q < 3; ++q) {
              const float v = static_cast<float>(ch[q]) +
                              s.noiseSigma * Gauss(s.noiseSeed, i + static_cast<uint64_t>(q));
              // Without the clamp a noisy 259 would wrap to 3 in the byte.
              px[q] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
          } else {
            px[0] = col.r;
            px[1] = col.g;
            px[2] = col.b;
          }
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
      for (int c0 = 0; c0 < w; c0 += 8) {
        const int n = std::min(8, w - c0);
        Vector3 dirs[8];
        float lens[8];
        PacketHit hits[8];
        for (int k = 0; k < n; ++k) {
          const Vector3 dc{dx, map.Dy(c0 + k), 1.0f};
          // Rotation keeps lengths, so this one also holds in world space. It turns range along
          // the ray into depth: for (0.3, 0.4, 1) it is 1.118, and a range of 2.236 m is a depth
          // of 2 m.
          lens[k] = engine::Magnitude(dc);
          dirs[k] = (b.x * dc.x + b.y * dc.y + b.z) / lens[k];
        }
        Cast8(caster.scene, o, dirs, n, hits);
        for (int k = 0; k < n; ++k) {
          const int c = c0 + k;
          float value = 0.0f;
          if (hits[k].ok) {
            const float range = hits[k].t;
            value = s.mode == DepthMode::Range ? range : range / lens[k];
            if (s.holes) {
              // The limit applies to the range along the ray in both modes. fabs accepts triangles
              // facing either way.
              const Vector3 nrm = engine::Normalized(hits[k].ng);
              if (range > s.maxRange || std::fabs(engine::Dot(nrm, dirs[k])) < cosGrazing)
                value = 0.0f;
            }
            // Holes stay exactly 0 because noise is skipped for them. A deviation of 0.01 at 1 m
            // becomes 0.04 at 2 m.
            if (value > 0.0f && s.noiseSigmaAtOneMetre > 0.0f) {
              const uint64_t i =
                  static_cast<uint64_t>(r) * static_cast<uint64_t>(w) + static_cast<uint64_t>(c);
              value += s.noiseSigmaAtOneMetre * value * value * Gauss(s.noiseSeed, i);
            }
          }
          out[static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)] = value;
        }
      }
    }
  });
}

void SensorRenderer::RenderDisplay(const Home& home, const CameraPose& pose, float tanHalfVertical,
                                   int width, int height, uint8_t* out) {
  const Basis b = MakeBasis(pose.rotation);
  const Caster caster{static_cast<RTCScene>(home.nativeScene())};
  // tanHalfVertical covers the height, and the width is scaled from it; height must not be 0.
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
        // After a hit Embree leaves the distance in ray.tfar, which is in metres because d has
        // unit length.
        if (caster.Cast(pose.position, d, 1e30f, rh))
          col = home.ColorAt(rh.hit.primID, pose.position + d * rh.ray.tfar, rh.hit.u, rh.hit.v);
        uint8_t* o =
            out +
            (static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)) * 3;
        o[0] = col.r;
        o[1] = col.g;
        o[2] = col.b;
      }
    }
  });
}

}  // namespace sim

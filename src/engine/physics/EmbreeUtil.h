#pragma once
// Shared plumbing for code that talks to Embree directly: the physics world and the simulator's
// sensor renderer. Include from .cpp files only, since it pulls in Embree's header.

#include <cstdint>
#include <span>

#include <embree3/rtcore.h>

#include "engine/core/Math.h"

namespace engine::embree {

// One ray from `origin` along the unit `direction` up to `tfar`, hit cleared, ready for
// rtcIntersect1. Debian's Embree has ray masks on: a mask of 0 hits nothing.
inline RTCRayHit MakeRayHit(const Vector3& origin, const Vector3& direction, float tfar,
                            unsigned mask = 0xFFFFFFFFu) {
  RTCRayHit rh{};
  rh.ray.org_x = origin.x;
  rh.ray.org_y = origin.y;
  rh.ray.org_z = origin.z;
  rh.ray.dir_x = direction.x;
  rh.ray.dir_y = direction.y;
  rh.ray.dir_z = direction.z;
  rh.ray.tnear = 0.0f;
  rh.ray.tfar = tfar;
  rh.ray.mask = mask;
  rh.ray.flags = 0;
  rh.ray.time = 0.0f;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  return rh;
}

// Traces `rh` against `scene`; true when it hit something (then rh.ray.tfar is the distance).
inline bool Intersect1(RTCScene scene, RTCRayHit& rh) {
  RTCIntersectContext ctx;
  rtcInitIntersectContext(&ctx);
  rtcIntersect1(scene, &ctx, &rh);
  return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
}

// A committed triangle geometry of `indices.size() / 3` triangles; the caller attaches and
// releases it.
inline RTCGeometry NewTriangleGeometry(RTCDevice device, std::span<const Vector3> vertices,
                                       std::span<const uint32_t> indices) {
  RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  auto* vb = static_cast<float*>(rtcSetNewGeometryBuffer(
      g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertices.size()));
  for (size_t i = 0; i < vertices.size(); ++i) {
    vb[3 * i] = vertices[i].x;
    vb[3 * i + 1] = vertices[i].y;
    vb[3 * i + 2] = vertices[i].z;
  }
  const size_t triangles = indices.size() / 3;
  auto* ib = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
      g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), triangles));
  for (size_t i = 0; i < triangles * 3; ++i) ib[i] = indices[i];
  return g;
}

}  // namespace engine::embree

#pragma once
// A captured frame's projection and camera, each value in all four lanes, and the projection of
// four positions to normalised image coordinates with the facing term of the front test: the
// float operations of CameraHelper::WorldToScreen and IsScreenPointInCameraViewFront in their
// order, so that the four-wide paths give the floats of the one-at-a-time ones. Internal to
// scanning.

#include <emmintrin.h>

#include "engine/core/Math.h"

namespace havrelo {

struct FourWideView {
  __m128 m[4][4];
  __m128 camera[3];
  __m128 forward[3];
  FourWideView(const engine::Matrix4x4& world2Screen, const engine::Vector3& cameraPosition,
               const engine::Vector3& cameraForward) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = _mm_set1_ps(world2Screen(r, c));
    for (int a = 0; a < 3; ++a) {
      camera[a] = _mm_set1_ps(cameraPosition[a]);
      forward[a] = _mm_set1_ps(cameraForward[a]);
    }
  }
};

struct ProjectedFour {
  __m128 sx, sy;  // normalised image position
  __m128 facing;  // forward . (position - camera); in front when > 0
};

inline ProjectedFour ProjectFour(const FourWideView& v, __m128 x, __m128 y, __m128 z) {
  auto row = [&](int r) {
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(v.m[r][0], x), _mm_mul_ps(v.m[r][1], y)),
                                 _mm_mul_ps(v.m[r][2], z)),
                      v.m[r][3]);
  };
  const __m128 cw = row(3);
  const __m128 vx = _mm_div_ps(row(0), cw);
  const __m128 vy = _mm_div_ps(row(1), cw);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  return {_mm_mul_ps(_mm_add_ps(vy, one), half),
          _mm_sub_ps(one, _mm_mul_ps(_mm_add_ps(vx, one), half)),
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.forward[0], _mm_sub_ps(x, v.camera[0])),
                                _mm_mul_ps(v.forward[1], _mm_sub_ps(y, v.camera[1]))),
                     _mm_mul_ps(v.forward[2], _mm_sub_ps(z, v.camera[2])))};
}

}  // namespace havrelo

#pragma once
// The observation's arithmetic, shared by the one-at-a-time and the frame paths so that both give
// the same floats and pixels: the edge weight and colour blend, the SSE2 four-wide projection and
// pixel addressing of a frame's candidates, and the update of an existing point they feed. Inline:
// it runs once per candidate. Internal to scanning.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include <emmintrin.h>

#include "scanning/FourWideView.h"
#include "scanning/MeshPoint.h"
#include "scanning/PointsManager.h"

namespace havrelo::observation {

using engine::Color32;
using engine::Vector2;
using engine::Vector3;

// NaN counts as 0 so that a broken sample position leaves the colour as it was.
inline float ClampWeight(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

// The edge-weighted blend, here so that the observation's hot loop inlines it: the weight of the
// new colour at a screen position, half in the central 60 % of the image and falling to 0 at its
// border, then the blend itself.
inline float EdgeWeight(const Vector2& screenPoint) {
  const float x = screenPoint.x;
  const float y = screenPoint.y;
  float t = 0.5f;
  if (y < 0.2f) t = y / 0.2f * 0.5f;
  if (y > 0.8f) t = (1.0f - y) / 0.2f * 0.5f;
  if (x < 0.2f) t = std::min(t, x / 0.2f * 0.5f);
  if (x > 0.8f) t = std::min(t, (1.0f - x) / 0.2f * 0.5f);
  return ClampWeight(t);
}

// The same weight for four positions, with the same float operations lane by lane.
inline __m128 EdgeWeightFour(__m128 x, __m128 y) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 low = _mm_set1_ps(0.2f);
  const __m128 high = _mm_set1_ps(0.8f);
  const __m128 half = _mm_set1_ps(0.5f);
  auto ramp = [&](__m128 v) { return _mm_mul_ps(_mm_div_ps(v, low), half); };
  auto choose = [](__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
  };
  __m128 t = half;
  t = choose(_mm_cmplt_ps(y, low), ramp(y), t);
  t = choose(_mm_cmpgt_ps(y, high), ramp(_mm_sub_ps(one, y)), t);
  // std::min(t, v) is v < t ? v : t, which is what minps gives for (v, t).
  t = choose(_mm_cmplt_ps(x, low), _mm_min_ps(ramp(x), t), t);
  t = choose(_mm_cmpgt_ps(x, high), _mm_min_ps(ramp(_mm_sub_ps(one, x)), t), t);
  // Clamped to [0, 1], NaN to 0.
  return _mm_and_ps(_mm_cmpgt_ps(t, _mm_setzero_ps()), _mm_min_ps(t, one));
}

// The four channels go side by side, each e + (v - e) t in float and truncated: t is in [0, 1], so
// the result stays in [0, 255] and the saturating packs change nothing.
inline Color32 BlendWithWeight(Color32 colorToSet, Color32 existingColor, float t) {
  const __m128i zero = _mm_setzero_si128();
  auto channels = [&](Color32 c) {
    const __m128i bytes = _mm_cvtsi32_si128(std::bit_cast<int32_t>(c));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
  };
  const __m128 e = channels(existingColor);
  const __m128 v = _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(channels(colorToSet), e), _mm_set1_ps(t)));
  const __m128i n = _mm_cvttps_epi32(v);  // towards zero
  return std::bit_cast<Color32>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(n, n), zero)));
}

// SSE2 has no 32-bit multiply: the low halves of two 64-bit products, twice.
inline __m128i MultiplyLow(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The frame's projection, camera and image sizes, each value in all four lanes: what the
// four-wide observation multiplies and compares with, set up once per frame.
struct FourWideFrame : FourWideView {
  // Pixel addresses are computed in 32-bit lanes, so only for images whose every address the
  // tests can produce fits: positive sizes, well below 2^31 values. Any other frame goes one
  // candidate at a time.
  bool addressable = false;
  __m128 depthSize[2];
  __m128 imageSize[2];
  __m128i depthWidth;
  __m128i imageWidth;
  __m128i depthValues;  // in the buffer, as far as an int32 counts
  __m128i lastPixel;    // the last offset with three bytes in the buffer (negative: none)
  __m128 screenWidth;
  __m128 cropShift;
  __m128 adjustedWidth;
  explicit FourWideFrame(const PointsManager::CameraFrame& frame)
      : FourWideView(frame.world2Screen, frame.cameraPosition, frame.cameraForward) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    const int64_t dw = frame.depthImageSize.x, dh = frame.depthImageSize.y;
    const int64_t iw = frame.imageSize.x, ih = frame.imageSize.y;
    // A coordinate in (0, 1) times a size rounds to at most the size: a column up to the width,
    // a row up to the height.
    addressable = dw > 0 && dh > 0 && iw > 0 && ih > 0 && dw < (1 << 24) && iw < (1 << 24) &&
                  dh < (1 << 24) && ih < (1 << 24) && dw * (dh + 1) <= kMax &&
                  3 * iw * (ih + 1) <= kMax;
    for (int a = 0; a < 2; ++a) {
      depthSize[a] = _mm_set1_ps(static_cast<float>(frame.depthImageSize[a]));
      imageSize[a] = _mm_set1_ps(static_cast<float>(frame.imageSize[a]));
    }
    depthWidth = _mm_set1_epi32(frame.depthImageSize.x);
    imageWidth = _mm_set1_epi32(frame.imageSize.x);
    depthValues = _mm_set1_epi32(static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(frame.depthImageInMeters.size()), kMax)));
    lastPixel = _mm_set1_epi32(static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(frame.imageBuffer.size()), kMax) - 3));
    screenWidth = _mm_set1_ps(frame.screenWidth);
    cropShift = _mm_set1_ps((frame.imageAdjustedWidth - frame.screenWidth) * 0.5f);
    adjustedWidth = _mm_set1_ps(frame.imageAdjustedWidth);
  }
};

// Four positions (coordinate arrays) through every test of the depth-tested observation but the
// depth comparison itself, with the operations of the one-at-a-time observation in its order (so
// the same floats and pixels): projection and front test, the depth pixel in the buffer, the
// distance, the crop-corrected image pixel in the buffer. Bit i of the result: position i passed;
// its depth along the optical axis (what the depth image holds), depth index, pixel offset and
// blend weight are stored.
inline int ViewFour(const FourWideFrame& f, const float* xs, const float* ys, const float* zs,
                    float* alongAxis, int32_t* depthIndex, int32_t* pixel, float* weight) {
  const __m128 x = _mm_loadu_ps(xs);
  const __m128 y = _mm_loadu_ps(ys);
  const __m128 z = _mm_loadu_ps(zs);
  const ProjectedFour p = ProjectFour(f, x, y, z);
  const __m128 sx = p.sx;
  const __m128 sy = p.sy;
  const __m128 facing = p.facing;
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 zero = _mm_setzero_ps();
  auto inside = [&](__m128 v) { return _mm_and_ps(_mm_cmpgt_ps(v, zero), _mm_cmplt_ps(v, one)); };
  const __m128 front = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(facing, zero), inside(sx)), inside(sy));
  // The distance from the camera: (camera - position), squared and summed in that order.
  const __m128 dx = _mm_sub_ps(f.camera[0], x);
  const __m128 dy = _mm_sub_ps(f.camera[1], y);
  const __m128 dz = _mm_sub_ps(f.camera[2], z);
  const __m128 d = _mm_sqrt_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
  const __m128 near =
      _mm_andnot_ps(_mm_cmpgt_ps(d, _mm_set1_ps(MeshPoint::FilterPointsFartherThan)),
                    _mm_castsi128_ps(_mm_set1_epi32(-1)));
  // Lanes that failed the front test compute nonsense addresses below; they are masked out.
  const __m128i depthAt =
      _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(sx, f.depthSize[0])),
                    MultiplyLow(_mm_cvttps_epi32(_mm_mul_ps(sy, f.depthSize[1])), f.depthWidth));
  const __m128i minusOne = _mm_set1_epi32(-1);
  const __m128 depthInBuffer = _mm_castsi128_ps(
      _mm_and_si128(_mm_cmpgt_epi32(depthAt, minusOne), _mm_cmpgt_epi32(f.depthValues, depthAt)));
  const __m128 imageY =
      _mm_div_ps(_mm_add_ps(_mm_mul_ps(sy, f.screenWidth), f.cropShift), f.adjustedWidth);
  const __m128i line =
      _mm_add_epi32(MultiplyLow(_mm_cvttps_epi32(_mm_mul_ps(imageY, f.imageSize[1])), f.imageWidth),
                    _mm_cvttps_epi32(_mm_mul_ps(sx, f.imageSize[0])));
  const __m128i pixelAt = _mm_add_epi32(_mm_add_epi32(line, line), line);
  const __m128 pixelInBuffer = _mm_castsi128_ps(
      _mm_andnot_si128(_mm_cmpgt_epi32(pixelAt, f.lastPixel), _mm_cmpgt_epi32(pixelAt, minusOne)));
  const __m128 passed =
      _mm_and_ps(_mm_and_ps(_mm_and_ps(front, near), _mm_and_ps(depthInBuffer, inside(imageY))),
                 pixelInBuffer);
  _mm_storeu_ps(alongAxis, facing);
  _mm_storeu_ps(weight, EdgeWeightFour(sx, sy));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(depthIndex), depthAt);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), pixelAt);
  return _mm_movemask_ps(passed);
}

}  // namespace havrelo::observation

namespace havrelo {

inline void PointsManager::UpdateExistingLocked(MeshPoint& point, const engine::Vector3& position,
                                                const Sample& sample, PendingQueues* pending) {
  ++changes_;
  engine::Color32 color = sample.color;
  if (point.IsActive) {
    color = observation::BlendWithWeight(sample.color, point.VertexValue.color, sample.weight);
  } else {
    // Seen again after a removal: it starts over, and it is part of the floor's totals again.
    point.IsActive = true;
    point.Observations = 0;
    if (point.IsDensityPoint)
      ++numberOfDensityPoints_;
    else
      ++numberOfRegularPoints_;
  }
  point.VertexValue = MeshPoint::Vertex(position, color);
  point.Observations += 1;
  if (point.PointCloud != nullptr) {
    if (pending != nullptr)
      pending->updated.push_back(&point);
    else
      updatedMeshPointsToRender_.Enqueue(&point);
  }
}

}  // namespace havrelo

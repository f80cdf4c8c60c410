/*
 * Projects mesh vertices four at a time, keeps those in front of the camera and strictly inside
 * the image, and appends their grid positions in input order. Each group of four yields a bit mask
 * of visible lanes, which then governs the snapping. Groups whose scaled coordinates are too large
 * for the fast rounding are snapped one by one, and the last one to three vertices take the scalar
 * test as well. Both routes have to agree bit for bit, so a change to MeshPoint's rounding or
 * CameraHelper's test must be repeated here.
 */
#include "scanning/VerticesInView.h"

#include <emmintrin.h>

#include "scanning/CameraHelper.h"
#include "scanning/FourWideView.h"
#include "scanning/MeshPoint.h"

namespace havrelo {

using engine::Vector3;

namespace {

// Takes a where the mask is set and b elsewhere. It works bit by bit, so each mask lane must be
// all ones or all zeros, as the SSE comparisons produce.
__m128 Choose(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// MeshPoint's rounding of v = coordinate x precision, lane by lane, for |v| < 2^22 (the caller
// checks): truncation, the exact halves to the even neighbour, the rest away from zero through
// v +- 0.5 in float, and zero keeping the sign of a negative v.
__m128 RoundToCellFour(__m128 v) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 one = _mm_set1_ps(1.0f);
  // Truncates towards zero: 2.7 gives 2 and -2.7 gives -2, so the fraction keeps the sign of v.
  const __m128i wholeBits = _mm_cvttps_epi32(v);
  const __m128 whole = _mm_cvtepi32_ps(wholeBits);
  const __m128 fraction = _mm_sub_ps(v, whole);
  const __m128 nonNegative = _mm_cmpge_ps(v, zero);
  const __m128 isHalf = _mm_or_ps(_mm_cmpeq_ps(fraction, half),
                                  _mm_cmpeq_ps(fraction, _mm_set1_ps(-0.5f)));
  // The lowest bit marks odd numbers for negatives too in two's complement: -3 & 1 is 1.
  const __m128 odd = _mm_castsi128_ps(
      _mm_cmpeq_epi32(_mm_and_si128(wholeBits, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
  // Moves an odd whole part one further from zero and leaves an even one: 3.5 becomes 4, -3.5
  // becomes -4, and 2.5 stays at 2.
  const __m128 step = _mm_and_ps(odd, Choose(nonNegative, one, _mm_set1_ps(-1.0f)));
  const __m128 even = _mm_add_ps(whole, step);
  // For lanes that are not exact halves: 2.7 becomes 3.2 and truncates to 3, and -2.7 becomes -3.2
  // and truncates to -3.
  const __m128 shifted = Choose(nonNegative, _mm_add_ps(v, half), _mm_sub_ps(v, half));
  const __m128 nearest = _mm_cvtepi32_ps(_mm_cvttps_epi32(shifted));
  const __m128 n = Choose(isHalf, even, nearest);
  // The trip through integers loses the sign of zero, so -0.3 would come out as +0. The sign bit
  // is put back for v below zero; a v of -0 is not below zero and gives +0.
  const __m128 negativeZero = _mm_and_ps(_mm_cmpeq_ps(n, zero), _mm_cmplt_ps(v, zero));
  return _mm_or_ps(n, _mm_and_ps(negativeZero, _mm_set1_ps(-0.0f)));
}

// The fast rounding's range (as MeshPoint's): beyond it, or for NaN, the scalar path decides.
bool AllInFastRange(__m128 a, __m128 b, __m128 c) {
  // Clearing the sign bit gives the absolute value. A NaN fails the comparison, so it counts as
  // out of range.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(4194304.0f);
  const __m128 ok = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(a, magnitude), limit),
                                          _mm_cmplt_ps(_mm_and_ps(b, magnitude), limit)),
                               _mm_cmplt_ps(_mm_and_ps(c, magnitude), limit));
  return _mm_movemask_ps(ok) == 0xf;
}

void AppendOne(const Vector3& v, const engine::Matrix4x4& world2Screen,
               const Vector3& cameraPosition, const Vector3& cameraForward,
               std::vector<Vector3>& out) {
  if (CameraHelper::IsWorldPointInCameraViewFront(v, world2Screen, cameraPosition, cameraForward))
    out.push_back(MeshPoint::SnapToGrid(v));
}

}  // namespace

// Appends without clearing `out`. `vertices` must not view `out` itself, since push_back may move
// its memory.
void AppendSnappedVerticesInView(std::span<const Vector3> vertices,
                                 const engine::Matrix4x4& world2Screen,
                                 const Vector3& cameraPosition, const Vector3& cameraForward,
                                 std::vector<Vector3>& out) {
  const FourWideView view(world2Screen, cameraPosition, cameraForward);
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 precision = _mm_set1_ps(MeshPoint::SNAP_PRECISION_1cm);
  const size_t n = vertices.size();
  size_t i = 0;
  // Holds the coordinates on the way in and the snapped ones on the way out. The aligned loads and
  // stores require 16-byte alignment.
  alignas(16) float xs[4], ys[4], zs[4];
  // Written as i + 4 <= n because n - 4 would wrap for fewer than four vertices. With n = 10 the
  // groups start at 0 and 4, and the last loop takes 8 and 9.
  for (; i + 4 <= n; i += 4) {
    for (int k = 0; k < 4; ++k) {
      xs[k] = vertices[i + k].x;
      ys[k] = vertices[i + k].y;
      zs[k] = vertices[i + k].z;
    }
    const __m128 x = _mm_load_ps(xs);
    const __m128 y = _mm_load_ps(ys);
    const __m128 z = _mm_load_ps(zs);
    const ProjectedFour p = ProjectFour(view, x, y, z);
    auto inside = [&](__m128 s) { return _mm_and_ps(_mm_cmpgt_ps(s, zero), _mm_cmplt_ps(s, one)); };
    // Not "<= 0" rather than "> 0": a NaN facing goes on to the image test, as one at a time.
    int seen = _mm_movemask_ps(
        _mm_and_ps(_mm_and_ps(_mm_cmpnle_ps(p.facing, zero), inside(p.sx)), inside(p.sy)));
    // Bit k of `seen` stands for vertex i + k; with none set, the snapping is saved.
    if (seen == 0) continue;
    const __m128 px = _mm_mul_ps(x, precision);
    const __m128 py = _mm_mul_ps(y, precision);
    const __m128 pz = _mm_mul_ps(z, precision);
    // One large coordinate sends the whole group this way, even if it belongs to a vertex that is
    // not seen.
    if (!AllInFastRange(px, py, pz)) {
      for (int k = 0; k < 4; ++k)
        if (seen & (1 << k)) out.push_back(MeshPoint::SnapToGrid(vertices[i + k]));
      continue;
    }
    _mm_store_ps(xs, _mm_div_ps(RoundToCellFour(px), precision));
    _mm_store_ps(ys, _mm_div_ps(RoundToCellFour(py), precision));
    _mm_store_ps(zs, _mm_div_ps(RoundToCellFour(pz), precision));
    for (int k = 0; k < 4; ++k)
      if (seen & (1 << k)) out.push_back({xs[k], ys[k], zs[k]});
  }
  for (; i < n; ++i) AppendOne(vertices[i], world2Screen, cameraPosition, cameraForward, out);
}

}  // namespace havrelo

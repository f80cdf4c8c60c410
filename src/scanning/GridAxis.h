#pragma once
// Where coordinates fall on the 2 cm grid and in its 10 cm bricks, four at a time in SSE2 (the
// baseline target). Shared by the point map and the frame grouping so that both agree bit for bit.

#include <cstdint>

#include <emmintrin.h>

#include "scanning/MeshPoint.h"

namespace havrelo::grid_axis {

// Cells beyond this many from the origin (about 21 km) go to the side table: up to here a
// coordinate times 50 is within a few ulps of its integer, so rounding it finds the cell.
constexpr float kCellLimit = 1048576.0f;

// Four coordinates (one axis of four positions, or the three axes of one): whether each is on the
// grid, and if so its brick (as an integer and as its key's float bits) and the cell's offset in
// it.
struct AxisOfFour {
  __m128 onGrid;
  __m128i offset;  // 0 .. 4
  __m128i brick;   // b: the brick covers cells 5 b - 2 .. 5 b + 2
  __m128 bucket;   // b / 10 as the snap to 10 cm computes it
};

// Cell n is at n / 50 in float, and bucket b at b / 10, as the snap divides. Where a division's
// latency would show, computed as a product in double rounded once more to float, which is the
// same float (n / 50 and b / 10 never lie within a few double ulps of a float midpoint; a test
// checks every n in range).
inline __m128 TimesDouble(__m128i i, double f) {
  return _mm_movelh_ps(
      _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(i), _mm_set1_pd(f))),
      _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(i, 0xee)), _mm_set1_pd(f))));
}

inline AxisOfFour AxisOf(__m128 p) {
  AxisOfFour a;
  const __m128 v = _mm_mul_ps(p, _mm_set1_ps(MeshPoint::SNAP_PRECISION_1cm));
  const __m128 inRange =
      _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), v), _mm_set1_ps(kCellLimit));
  // The nearest whole number (the default rounding): for a coordinate n / 50, v is within a few
  // ulps of n. Any other coordinate fails the test below whatever n it gets, and so does one out
  // of range or NaN (where the conversion gives the "indefinite" integer).
  const __m128i n = _mm_cvtps_epi32(v);
  const __m128 nf = _mm_cvtepi32_ps(n);
  // On the grid exactly when the coordinate is n / 50 as the snap divides.
  a.onGrid = _mm_and_ps(
      inRange, _mm_cmpeq_ps(_mm_div_ps(nf, _mm_set1_ps(MeshPoint::SNAP_PRECISION_1cm)), p));
  // Bucket b = floor((n + 2) / 5). q = (n + 2.5) / 5 lies 0.1, 0.3, 0.5, 0.7 or 0.9 above b
  // (give or take the product's rounding, far less than 0.1 in range), so q - 0.5 rounds to b.
  const __m128 q = _mm_mul_ps(_mm_add_ps(nf, _mm_set1_ps(2.5f)), _mm_set1_ps(0.2f));
  const __m128i b = _mm_cvtps_epi32(_mm_sub_ps(q, _mm_set1_ps(0.5f)));
  a.offset =
      _mm_add_epi32(_mm_sub_epi32(n, _mm_add_epi32(_mm_slli_epi32(b, 2), b)), _mm_set1_epi32(2));
  a.brick = b;
  a.bucket = TimesDouble(b, 0.1);
  return a;
}

// offset x + 5 (offset y + 5 offset z): the cell within the brick, in 32-bit lanes without SSE4's
// multiply.
inline __m128i CellOf(const AxisOfFour& x, const AxisOfFour& y, const AxisOfFour& z) {
  auto times5 = [](__m128i v) { return _mm_add_epi32(_mm_slli_epi32(v, 2), v); };
  return _mm_add_epi32(x.offset, times5(_mm_add_epi32(y.offset, times5(z.offset))));
}

}  // namespace havrelo::grid_axis

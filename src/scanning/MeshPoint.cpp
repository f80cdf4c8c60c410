#include "scanning/MeshPoint.h"

#include <charconv>
#include <cmath>

namespace havrelo {

using engine::Vector3;

MeshPoint::MeshPoint(const Vector3& position, engine::Color32 color, bool isDensityPoint)
    : VertexValue(position, color), IsDensityPoint(isDensityPoint) {}

namespace {

// The rounding below in plain float arithmetic: round half away from zero as floor(v + 0.5) and
// ceil(v - 0.5), except that exact halves (seen in double) go to the even neighbour. Zero keeps
// the sign of v.
float RoundToCell(float v) {
  const double wide = static_cast<double>(v);
  const double integral = std::trunc(wide);
  const double fraction = wide - integral;  // carries the sign of v
  if (v >= 0.0f && fraction == 0.5)
    return std::fmod(integral, 2.0) == 0.0 ? static_cast<float>(integral)
                                           : static_cast<float>(integral + 1.0);
  if (v < 0.0f && fraction == -0.5)
    return std::fmod(integral, 2.0) == 0.0 ? static_cast<float>(integral)
                                           : static_cast<float>(integral - 1.0);
  if (v >= 0.0f) return std::floor(v + 0.5f);
  return std::ceil(v - 0.5f);
}

// The same result without the library calls (the build targets plain SSE2, where floor, ceil
// and trunc are calls): integer truncation is floor for the positive sums and ceil for the
// negative differences, exact while |v| is far below 2^31.
float RoundToCellFast(float v) {
  if (!(std::fabs(v) < 4194304.0f)) return RoundToCell(v);  // huge, infinite or NaN
  const auto whole = static_cast<int32_t>(v);                 // trunc
  const float fraction = v - static_cast<float>(whole);       // exact: same binade or smaller
  float n;
  if (fraction == 0.5f || fraction == -0.5f)
    n = static_cast<float>((whole & 1) == 0 ? whole : whole + (v >= 0.0f ? 1 : -1));
  else if (v >= 0.0f)
    n = static_cast<float>(static_cast<int32_t>(v + 0.5f));
  else
    n = static_cast<float>(static_cast<int32_t>(v - 0.5f));
  return n == 0.0f && v < 0.0f ? -0.0f : n;
}

}  // namespace

float MeshPoint::SnapCoordinate(float coordinate, float snapPrecision) {
  return RoundToCellFast(coordinate * snapPrecision) / snapPrecision;
}

Vector3 MeshPoint::SnapToGrid(const Vector3& point, float snapPrecision) {
  return {SnapCoordinate(point.x, snapPrecision), SnapCoordinate(point.y, snapPrecision),
          SnapCoordinate(point.z, snapPrecision)};
}

Vector3 MeshPoint::SnapToGrid(const Vector3& point) {
  return SnapToGrid(point, SNAP_PRECISION_1cm);
}
Vector3 MeshPoint::SnapToMeterCube(const Vector3& point) {
  return SnapToGrid(point, SNAP_PRECISION_1meter);
}

Vector3 MeshPoint::GetNormal(const Vector3& a, const Vector3& b, const Vector3& c) {
  const Vector3 n = engine::Cross(b - a, c - a);
  const float length = engine::Magnitude(n);
  if (length <= 0.00001f) return engine::vec::Zero;
  return n / length;
}

Vector3 MeshPoint::GetCentroidOfTriangle(const Vector3& p1, const Vector3& p2, const Vector3& p3) {
  return {(p1.x + p2.x + p3.x) / 3.0f, (p1.y + p2.y + p3.y) / 3.0f, (p1.z + p2.z + p3.z) / 3.0f};
}

namespace {

// Six fixed decimals of the exact value, with the invariant names for the non-finite values.
void AppendF6(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
    return;
  }
  char buf[64];  // the largest float has 39 integer digits
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  out.append(buf, result.ptr);
}

}  // namespace

std::string MeshPoint::ToString() const {
  const Vector3& p = VertexValue.position;
  const engine::Color32& c = VertexValue.color;
  std::string s = " Position: (";
  AppendF6(s, p.x);
  s += ", ";
  AppendF6(s, p.y);
  s += ", ";
  AppendF6(s, p.z);
  s += "), Color: RGBA(";
  AppendF6(s, c.r);
  s += ", ";
  AppendF6(s, c.g);
  s += ", ";
  AppendF6(s, c.b);
  s += ", ";
  AppendF6(s, c.a);
  s += "), Observations: ";
  s += std::to_string(Observations);
  return s;
}

}  // namespace havrelo

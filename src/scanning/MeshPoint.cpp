#include "scanning/MeshPoint.h"

#include <charconv>
#include <cmath>

namespace havrelo {

using engine::Vector3;

MeshPoint::MeshPoint(const Vector3& position, engine::Color32 color, bool isDensityPoint)
    : VertexValue(position, color), IsDensityPoint(isDensityPoint) {}

float MeshPoint::SnapCoordinate(float coordinate, float snapPrecision) {
  const float v = coordinate * snapPrecision;
  const double wide = static_cast<double>(v);
  const double integral = std::trunc(wide);
  const double fraction = wide - integral;  // carries the sign of v
  float n;
  if (v >= 0.0f && fraction == 0.5) {
    n = std::fmod(integral, 2.0) == 0.0 ? static_cast<float>(integral)
                                        : static_cast<float>(integral + 1.0);
  } else if (v < 0.0f && fraction == -0.5) {
    n = std::fmod(integral, 2.0) == 0.0 ? static_cast<float>(integral)
                                        : static_cast<float>(integral - 1.0);
  } else if (v >= 0.0f) {
    n = std::floor(v + 0.5f);
  } else {
    n = std::ceil(v - 0.5f);
  }
  return n / snapPrecision;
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

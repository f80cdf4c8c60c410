/*
 * Provides the vector, quaternion, matrix, ray, plane, bounds and colour arithmetic of the engine,
 * largely on top of glm. Public angles are in degrees and converted to radians at the
 * trigonometric calls. Matrices act on column vectors and are indexed (row, column), while the glm
 * storage beneath is indexed column first. Degenerate input mostly yields a fixed fallback such as
 * a zero vector or the identity rotation, and several functions test for exactly that result.
 */
#include "engine/core/Math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

namespace engine {

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float SqrMagnitude(const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
float Magnitude(const Vector3& v) { return std::sqrt(SqrMagnitude(v)); }

float Distance(const Vector3& a, const Vector3& b) {
  const Vector3 d{a.x - b.x, a.y - b.y, a.z - b.z};
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

Vector3 Normalized(const Vector3& v) {
  const float m = Magnitude(v);
  // Vectors of length 1e-5 or less become exactly zero. AngleAxis and LookRotation compare with
  // that zero to detect an unusable direction.
  if (m > 1e-5f) return v / m;
  return vec::Zero;
}

Vector3 MoveTowards(const Vector3& p, const Vector3& q, float d) {
  const Vector3 delta{q.x - p.x, q.y - p.y, q.z - p.z};
  const float sq = delta.x * delta.x + delta.y * delta.y + delta.z * delta.z;
  if (sq == 0.0f) return q;
  const float dist = std::sqrt(sq);
  // The target is never overshot. From (0,0,0) towards (10,0,0), d = 3 gives (3,0,0) and d = 12
  // gives the target; a negative d = -3 skips this return and moves away, to (-3,0,0).
  if (d >= 0.0f && dist <= d) return q;
  return {p.x + delta.x / dist * d, p.y + delta.y / dist * d, p.z + delta.z / dist * d};
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
  t = Clamp01(t);
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

float Angle(const Vector3& from, const Vector3& to) {
  const float denominator = std::sqrt(SqrMagnitude(from) * SqrMagnitude(to));
  if (denominator < 1e-15f) return 0.0f;
  // Rounding can push the cosine slightly past 1, where acos would return NaN.
  const float dot = Clamp(Dot(from, to) / denominator, -1.0f, 1.0f);
  return std::acos(dot) * kRad2Deg;
}

float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
  const float unsignedAngle = Angle(from, to);
  const Vector3 c = Cross(from, to);
  // The sign is positive when the cross product points to the same side as the axis. Parallel or
  // opposite vectors have a zero cross product and keep the unsigned angle.
  const float s = Dot(axis, c);
  return s < 0.0f ? -unsignedAngle : unsignedAngle;
}

Vector3 ProjectOnPlane(const Vector3& v, const Vector3& n) {
  const float sq = Dot(n, n);
  // A zero normal defines no plane, so v comes back unchanged. Otherwise dividing by sq below
  // means n need not have unit length.
  if (sq < 1.1754944e-38f) return v;
  const float d = Dot(v, n);
  return {v.x - n.x * d / sq, v.y - n.y * d / sq, v.z - n.z * d / sq};
}

Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

std::string ToString(const Vector3& v, int decimals) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.*f, %.*f, %.*f)", decimals, static_cast<double>(v.x), decimals,
                static_cast<double>(v.y), decimals, static_cast<double>(v.z));
  return buf;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
float LerpF(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
// The result is the clamped fraction of the way from a to b: 15 between 10 and 20 gives 0.5. Equal
// ends give 0 instead of a division by zero.
float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }

bool Approximately(float a, float b) {
  const float scale = std::max(std::fabs(a), std::fabs(b));
  // The tolerance grows with the larger magnitude, about 0.001 for values near 1000. The tiny
  // floor keeps it above zero, so two zeros compare equal under the strict test.
  return std::fabs(b - a) < std::max(1e-6f * scale, 1.1754944e-38f * 8.0f);
}

// The glm constructor used here takes w first, so the order changes.
Quaternion MakeQuaternion(float x, float y, float z, float w) { return Quaternion(w, x, y, z); }

Quaternion AngleAxis(float degrees, const Vector3& axis) {
  const Vector3 n = Normalized(axis);
  if (n == vec::Zero) return quat::Identity;
  const float half = degrees * kDeg2Rad * 0.5f;
  const float s = std::sin(half);
  return MakeQuaternion(n.x * s, n.y * s, n.z * s, std::cos(half));
}

Quaternion Euler(float x, float y, float z) {
  // Roll about z first, then pitch about x, then yaw about y: q = qy * qx * qz.
  return AngleAxis(y, vec::Up) * AngleAxis(x, vec::Right) * AngleAxis(z, vec::Forward);
}
Quaternion Euler(const Vector3& d) { return Euler(d.x, d.y, d.z); }

static float WrapDegrees(float a) {
  // fmod keeps the sign of its input, so -90 stays -90 and becomes 270 below.
  a = std::fmod(a, 360.0f);
  if (a < 0.0f) a += 360.0f;
  // Adding 360 to a tiny negative value can round to exactly 360; this keeps the result below 360.
  if (a >= 360.0f) a -= 360.0f;
  return a;
}

Vector3 ToEuler(const Quaternion& qIn) {
  const Quaternion q = Normalize(qIn);
  const glm::mat3 r = glm::mat3_cast(q);  // r[col][row]
  // For the yaw * pitch * roll order built by Euler, this element equals minus the sine of the
  // pitch.
  const float r12 = r[2][1];
  const float sx = Clamp(-r12, -1.0f, 1.0f);
  float x = std::asin(sx);
  float y = 0.0f;
  float z = 0.0f;
  // Within about 0.26 degrees of straight up or down, the elements read here shrink towards zero
  // and no longer separate yaw from roll.
  if (std::fabs(sx) < 0.99999f) {
    y = std::atan2(r[2][0], r[2][2]);
    z = std::atan2(r[0][1], r[1][1]);
  } else {
    // Gimbal lock: all of the turn about the vertical goes into yaw.
    y = std::atan2(-r[0][2], r[0][0]);
  }
  return {WrapDegrees(x * kRad2Deg), WrapDegrees(y * kRad2Deg), WrapDegrees(z * kRad2Deg)};
}

Quaternion LookRotation(const Vector3& forward, const Vector3& up) {
  const Vector3 f = Normalized(forward);
  if (f == vec::Zero) return quat::Identity;
  Vector3 right = Normalized(Cross(up, f));
  if (right == vec::Zero) {
    // Up parallel to forward: pick any perpendicular as the right axis.
    right = Normalized(Cross(std::fabs(f.x) < 0.9f ? vec::Right : vec::Forward, f));
    right = Normalized(Cross(f, right));
  }
  // f and right are perpendicular unit vectors, so u already has unit length. The columns below
  // send local x to right, y to u and z to f.
  const Vector3 u = Cross(f, right);
  const glm::mat3 m(right, u, f);  // columns
  return Normalize(glm::quat_cast(m));
}

Quaternion Inverse(const Quaternion& q) { return glm::inverse(q); }

Quaternion Normalize(const Quaternion& q) {
  const float m = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (m < 1e-12f) return quat::Identity;
  return MakeQuaternion(q.x / m, q.y / m, q.z / m, q.w / m);
}

Vector3 Rotate(const Quaternion& q, const Vector3& v) { return q * v; }

float AngleBetween(const Quaternion& a, const Quaternion& b) {
  // q and -q describe the same rotation, so the sign of the dot product is dropped.
  const float d = std::fabs(glm::dot(a, b));
  // Near 1 acos magnifies rounding errors, so angles below roughly 0.16 degrees are returned as 0.
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(std::min(d, 1.0f)) * 2.0f * kRad2Deg;
}

Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
  return glm::slerp(a, b, Clamp01(t));
}

Matrix4x4 Matrix4x4::Identity() { return Matrix4x4{}; }
Matrix4x4 Matrix4x4::Zero() {
  Matrix4x4 m;
  m.g = glm::mat4(0.0f);
  return m;
}

Matrix4x4 Matrix4x4::Translate(const Vector3& t) {
  Matrix4x4 m;
  m(0, 3) = t.x;
  m(1, 3) = t.y;
  m(2, 3) = t.z;
  return m;
}

Matrix4x4 Matrix4x4::Rotate(const Quaternion& r) {
  Matrix4x4 m;
  m.g = glm::mat4_cast(Normalize(r));
  return m;
}

Matrix4x4 Matrix4x4::Scale(const Vector3& s) {
  Matrix4x4 m;
  m(0, 0) = s.x;
  m(1, 1) = s.y;
  m(2, 2) = s.z;
  return m;
}

Matrix4x4 Matrix4x4::TRS(const Vector3& t, const Quaternion& r, const Vector3& s) {
  Matrix4x4 m = Rotate(r);
  // Scaling the rotation's columns gives the same matrix as translate * rotate * scale, without
  // the extra multiplications.
  for (int row = 0; row < 3; ++row) {
    m(row, 0) *= s.x;
    m(row, 1) *= s.y;
    m(row, 2) *= s.z;
  }
  m(0, 3) = t.x;
  m(1, 3) = t.y;
  m(2, 3) = t.z;
  return m;
}

Matrix4x4 Matrix4x4::Perspective(float fovYDegrees, float aspect, float n, float f) {
  // OpenGL convention: view space looks along -z; a world-to-camera matrix flips z to match.
  Matrix4x4 m = Zero();
  const float cot = 1.0f / std::tan(fovYDegrees * kDeg2Rad * 0.5f);
  m(0, 0) = cot / aspect;
  m(1, 1) = cot;
  // Together with the next two elements this maps depth to -1 at the near plane and +1 at the far
  // one. With n = 1 and f = 3 the elements are -2 and -3: z = -1 gives -1 / 1 = -1, and z = -3
  // gives 3 / 3 = 1.
  m(2, 2) = -(f + n) / (f - n);
  m(2, 3) = -(2.0f * f * n) / (f - n);
  m(3, 2) = -1.0f;
  return m;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  // glm sums each element's four products in the same order as the textbook loop.
  Matrix4x4 r;
  r.g = g * o.g;
  return r;
}

Vector4 Matrix4x4::operator*(const Vector4& v) const {
  const Matrix4x4& m = *this;
  return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z + m(0, 3) * v.w,
          m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z + m(1, 3) * v.w,
          m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z + m(2, 3) * v.w,
          m(3, 0) * v.x + m(3, 1) * v.y + m(3, 2) * v.z + m(3, 3) * v.w};
}

Vector3 Matrix4x4::MultiplyPoint(const Vector3& p) const {
  const Vector4 r = (*this) * Vector4(p, 1.0f);
  // This divide is what makes projection matrices work. MultiplyPoint3x4 leaves it out and suits
  // matrices whose last row is (0, 0, 0, 1).
  const float w = 1.0f / r.w;
  return {r.x * w, r.y * w, r.z * w};
}

Vector3 Matrix4x4::MultiplyPoint3x4(const Vector3& p) const {
  const Matrix4x4& m = *this;
  return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3),
          m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3),
          m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3)};
}

// Leaves out the translation column, as directions have no position.
Vector3 Matrix4x4::MultiplyVector(const Vector3& v) const {
  const Matrix4x4& m = *this;
  return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z,
          m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
          m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}

Matrix4x4 Matrix4x4::Inverse() const {
  Matrix4x4 r;
  r.g = glm::inverse(g);
  return r;
}

Matrix4x4 Matrix4x4::Transpose() const {
  Matrix4x4 r;
  r.g = glm::transpose(g);
  return r;
}

Vector4 Matrix4x4::GetColumn(int c) const { return g[c]; }
Vector4 Matrix4x4::GetRow(int r) const { return {g[0][r], g[1][r], g[2][r], g[3][r]}; }
Vector3 Matrix4x4::GetPosition() const { return {g[3][0], g[3][1], g[3][2]}; }

// The unit direction makes the argument of GetPoint a true distance along the ray.
Ray::Ray(const Vector3& o, const Vector3& d) : origin(o), direction(Normalized(d)) {}
Vector3 Ray::GetPoint(float d) const { return origin + direction * d; }

// Points on the plane satisfy Dot(normal, p) + distance = 0; normal (0,1,0) through (0,2,0) gives
// distance -2. The initializer of distance reads normal, so normal must be declared before it.
Plane::Plane(const Vector3& inNormal, const Vector3& point)
    : normal(Normalized(inNormal)), distance(-Dot(normal, point)) {}

bool Plane::Raycast(const Ray& ray, float& enter) const {
  const float vdot = Dot(ray.direction, normal);
  const float ndot = -Dot(ray.origin, normal) - distance;
  if (Approximately(vdot, 0.0f)) {
    enter = 0.0f;
    return false;
  }
  // For that plane, a ray from (0,5,0) pointing down has vdot -1 and ndot -3, so enter is 3. A
  // plane behind the origin returns false but still leaves its negative distance in enter.
  enter = ndot / vdot;
  return enter > 0.0f;
}

Vector3 Plane::ClosestPointOnPlane(const Vector3& p) const {
  const float d = Dot(normal, p) + distance;
  return p - normal * d;
}

float Plane::GetDistanceToPoint(const Vector3& p) const { return Dot(normal, p) + distance; }
bool Plane::GetSide(const Vector3& p) const { return Dot(normal, p) + distance > 0.0f; }

void Bounds::SetMinMax(const Vector3& mn, const Vector3& mx) {
  extents = (mx - mn) * 0.5f;
  center = mn + extents;
}

void Bounds::Encapsulate(const Vector3& p) { SetMinMax(glm::min(Min(), p), glm::max(Max(), p)); }

void Bounds::Encapsulate(const Bounds& b) {
  // Two opposite corners are enough because the boxes are axis-aligned.
  Encapsulate(b.center - b.extents);
  Encapsulate(b.center + b.extents);
}

bool Bounds::Contains(const Vector3& p) const {
  const Vector3 mn = Min(), mx = Max();
  return p.x >= mn.x && p.x <= mx.x && p.y >= mn.y && p.y <= mx.y && p.z >= mn.z && p.z <= mx.z;
}

Color Color::FromColor32(Color32 c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

Color32 Color::ToColor32() const {
  // Clamping first keeps the value within a byte, and lround takes halves upward here: 0.5 becomes
  // 127.5, then 128.
  auto ch = [](float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); };
  return {ch(r), ch(g), ch(b), ch(a)};
}

}  // namespace engine

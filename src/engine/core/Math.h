#pragma once
// Math in the engine's conventions: metres, y up, left-handed (x right, y up, z forward); a camera
// looks along +z. Euler angles are degrees (x = pitch, y = yaw, z = roll) and compose as roll about
// z, then pitch about x, then yaw about y. Matrices are float 4x4 addressed m(row, col) and act on
// column vectors. Everything is 32-bit float and evaluated in the order written, so results are
// reproducible bit for bit (the build uses -ffp-contract=off).

#include <cstdint>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace engine {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Vector2Int = glm::ivec2;

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

namespace vec {
inline constexpr Vector3 Zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 One{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Up{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Down{0.0f, -1.0f, 0.0f};
inline constexpr Vector3 Right{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Left{-1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Forward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Back{0.0f, 0.0f, -1.0f};
}  // namespace vec

float Dot(const Vector3& a, const Vector3& b);
Vector3 Cross(const Vector3& a, const Vector3& b);
float Magnitude(const Vector3& v);
float SqrMagnitude(const Vector3& v);
float Distance(const Vector3& a, const Vector3& b);
// Unit vector, or zero when the length is 1e-5 or less.
Vector3 Normalized(const Vector3& v);
// p moved towards q by d: q when p equals q or when d >= 0 and |q - p| <= d; otherwise
// p + (q - p) / |q - p| * d. A negative d moves away from q.
Vector3 MoveTowards(const Vector3& p, const Vector3& q, float d);
Vector3 Lerp(const Vector3& a, const Vector3& b, float t);
// Unsigned angle in degrees between two directions (0 when either is near zero).
float Angle(const Vector3& from, const Vector3& to);
// Angle in degrees from `from` to `to`, signed by the rotation sense about `axis`.
float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis);
Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal);
Vector3 Scale(const Vector3& a, const Vector3& b);
std::string ToString(const Vector3& v, int decimals = 2);

float Clamp(float v, float lo, float hi);
float Clamp01(float v);
float LerpF(float a, float b, float t);
float InverseLerp(float a, float b, float v);
int RoundToInt(float v);  // ties to even
bool Approximately(float a, float b);

// Unit quaternion (x, y, z, w) in glm's layout.
using Quaternion = glm::quat;
namespace quat {
inline const Quaternion Identity{1.0f, 0.0f, 0.0f,
                                 0.0f};  // glm's constructor order is (w, x, y, z)
}
Quaternion Euler(const Vector3& degrees);
Quaternion Euler(float x, float y, float z);
// Euler angles in degrees, each in [0, 360), the inverse of Euler().
Vector3 ToEuler(const Quaternion& q);
Quaternion AngleAxis(float degrees, const Vector3& axis);
// Rotation that turns +z onto forward with +y as close to up as possible.
Quaternion LookRotation(const Vector3& forward, const Vector3& up = vec::Up);
Quaternion Inverse(const Quaternion& q);
Quaternion Normalize(const Quaternion& q);
Vector3 Rotate(const Quaternion& q, const Vector3& v);
float AngleBetween(const Quaternion& a, const Quaternion& b);  // degrees
Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
Quaternion MakeQuaternion(float x, float y, float z, float w);

// 4x4 float matrix, m(row, col), acting on column vectors (p' = M * p).
struct Matrix4x4 {
  glm::mat4 g{1.0f};  // column-major underneath: g[col][row]

  float& operator()(int row, int col) { return g[col][row]; }
  float operator()(int row, int col) const { return g[col][row]; }

  static Matrix4x4 Identity();
  static Matrix4x4 Zero();
  static Matrix4x4 TRS(const Vector3& t, const Quaternion& r, const Vector3& s);
  static Matrix4x4 Translate(const Vector3& t);
  static Matrix4x4 Rotate(const Quaternion& r);
  static Matrix4x4 Scale(const Vector3& s);
  // Projection of a camera looking along +z into clip space with the depth range -1..1.
  static Matrix4x4 Perspective(float fovYDegrees, float aspect, float nearClip, float farClip);

  Matrix4x4 operator*(const Matrix4x4& o) const;
  Vector4 operator*(const Vector4& v) const;
  bool operator==(const Matrix4x4& o) const { return g == o.g; }

  // Full projective transform with the divide by w.
  Vector3 MultiplyPoint(const Vector3& p) const;
  // Affine transform, ignoring the last row.
  Vector3 MultiplyPoint3x4(const Vector3& p) const;
  Vector3 MultiplyVector(const Vector3& v) const;
  Matrix4x4 Inverse() const;
  Matrix4x4 Transpose() const;
  Vector4 GetColumn(int c) const;
  Vector4 GetRow(int r) const;
  Vector3 GetPosition() const;
};

struct Ray {
  Vector3 origin{};
  Vector3 direction{0.0f, 0.0f, 1.0f};  // normalised by the constructor
  Ray() = default;
  Ray(const Vector3& o, const Vector3& d);
  Vector3 GetPoint(float distance) const;
};

struct Plane {
  Vector3 normal{0.0f, 1.0f, 0.0f};
  float distance = 0.0f;  // signed distance of the origin along -normal
  Plane() = default;
  // Plane through `point` with the (normalised) `inNormal`.
  Plane(const Vector3& inNormal, const Vector3& point);
  // True with the distance along the ray when the ray meets the plane in front of its origin.
  bool Raycast(const Ray& ray, float& enter) const;
  Vector3 ClosestPointOnPlane(const Vector3& p) const;
  float GetDistanceToPoint(const Vector3& p) const;
  bool GetSide(const Vector3& p) const;
};

// Axis-aligned box by centre and half size.
struct Bounds {
  Vector3 center{};
  Vector3 extents{};
  Bounds() = default;
  Bounds(const Vector3& c, const Vector3& size) : center(c), extents(size * 0.5f) {}
  Vector3 Size() const { return extents * 2.0f; }
  Vector3 Min() const { return center - extents; }
  Vector3 Max() const { return center + extents; }
  void SetMinMax(const Vector3& mn, const Vector3& mx);
  void Encapsulate(const Vector3& p);
  void Encapsulate(const Bounds& b);
  bool Contains(const Vector3& p) const;
  bool operator==(const Bounds& o) const { return center == o.center && extents == o.extents; }
};

struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 0;  // byte offsets 0, 1, 2, 3
  constexpr Color32() = default;
  constexpr Color32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
  bool operator==(const Color32&) const = default;
};
static_assert(sizeof(Color32) == 4);

// Floating colour 0..1 per channel.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  static Color FromColor32(Color32 c);
  Color32 ToColor32() const;  // rounds to nearest and clamps
};

}  // namespace engine

#include "engine/render/Mesh.h"

#include <cmath>

namespace engine {
namespace {
void AddQuad(Mesh& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 n) {
  const auto base = static_cast<uint32_t>(m.vertices.size());
  for (const Vector3& v : {a, b, c, d}) {
    m.vertices.push_back(v);
    m.normals.push_back(n);
  }
  // Clockwise seen from outside in a left-handed frame is the same index order as
  // counter-clockwise in a right-handed one; the backend does not cull, so either works.
  m.triangles.insert(m.triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}
// The on-screen diameter up to which a circle drawn as a polygon of n sides stays within half a
// pixel of the round outline: the polygon falls short of the circle by r (1 - cos(pi / n)).
float PolygonHolds(int sides) {
  return 1.0f / (1.0f - std::cos(kPi / static_cast<float>(sides)));
}
}  // namespace

Bounds Mesh::bounds() const {
  Bounds b;
  if (vertices.empty()) return b;
  // Starting from the first vertex keeps the origin out of the box when the mesh lies away from
  // it. An empty mesh returns a default Bounds.
  b.SetMinMax(vertices[0], vertices[0]);
  for (const Vector3& v : vertices) b.Encapsulate(v);
  return b;
}

// Six separate faces give 24 vertices and 36 indices.
std::shared_ptr<Mesh> Mesh::Box() {
  auto m = std::make_shared<Mesh>();
  const float h = 0.5f;
  AddQuad(*m, {h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}, vec::Right);
  AddQuad(*m, {-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-h, -h, -h}, vec::Left);
  AddQuad(*m, {-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}, vec::Up);
  AddQuad(*m, {-h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}, vec::Down);
  AddQuad(*m, {h, -h, h}, {h, h, h}, {-h, h, h}, {-h, -h, h}, vec::Forward);
  AddQuad(*m, {-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}, vec::Back);
  return m;
}

std::shared_ptr<Mesh> Mesh::Sphere(int segments, int rings) {
  auto m = std::make_shared<Mesh>();
  for (int r = 0; r <= rings; ++r) {
    const float phi = kPi * static_cast<float>(r) / static_cast<float>(rings);
    for (int s = 0; s <= segments; ++s) {
      const float theta = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
      const Vector3 n(std::sin(phi) * std::cos(theta), std::cos(phi),
                      std::sin(phi) * std::sin(theta));
      m->vertices.push_back(n * 0.5f);
      m->normals.push_back(n);
    }
  }
  const auto row = static_cast<uint32_t>(segments + 1);
  for (uint32_t r = 0; r < static_cast<uint32_t>(rings); ++r)
    for (uint32_t s = 0; s < static_cast<uint32_t>(segments); ++s) {
      const uint32_t a = r * row + s, b = a + row;
      m->triangles.insert(m->triangles.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  // One level only: below a dozen sides the shading of the few large facets shows.
  if (segments >= 24 && rings >= 16) {
    m->coarser = Sphere(segments / 2, rings / 2);
    m->coarserBelowPixels = PolygonHolds(segments / 2);
  }
  return m;
}

std::shared_ptr<Mesh> Mesh::Cylinder(int segments) {
  auto m = std::make_shared<Mesh>();
  const float r = 0.5f;
  for (int s = 0; s < segments; ++s) {
    const float t0 = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
    const float t1 = 2.0f * kPi * static_cast<float>(s + 1) / static_cast<float>(segments);
    const Vector3 a(std::cos(t0) * r, 0.0f, std::sin(t0) * r);
    const Vector3 b(std::cos(t1) * r, 0.0f, std::sin(t1) * r);
    const Vector3 n =
        Normalized(Vector3(std::cos((t0 + t1) * 0.5f), 0.0f, std::sin((t0 + t1) * 0.5f)));
    AddQuad(*m, a + Vector3(0, -1, 0), a + Vector3(0, 1, 0), b + Vector3(0, 1, 0),
            b + Vector3(0, -1, 0), n);
    for (float y : {1.0f, -1.0f}) {
      const auto base = static_cast<uint32_t>(m->vertices.size());
      for (const Vector3& v : {Vector3(0, y, 0), a + Vector3(0, y, 0), b + Vector3(0, y, 0)}) {
        m->vertices.push_back(v);
        m->normals.push_back(Vector3(0, y, 0));
      }
      m->triangles.insert(m->triangles.end(), {base, base + 1, base + 2});
    }
  }
  if (segments >= 24) {
    m->coarser = Cylinder(segments / 2);
    m->coarserBelowPixels = PolygonHolds(segments / 2);
  }
  return m;
}

std::shared_ptr<Mesh> Mesh::Plane() {
  auto m = std::make_shared<Mesh>();
  const float h = 0.5f;
  AddQuad(*m, {-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}, vec::Up);
  return m;
}

}  // namespace engine

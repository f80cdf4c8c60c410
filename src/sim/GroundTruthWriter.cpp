/*
 * Turns simulator data into files: the home's triangles, sampled scene meshes, camera poses and
 * images. The PLY and CSV writers first build or format their data, stream it to a name ending in
 * ".tmp", then flush and check the stream before Commit gives it the final name, so a reader never
 * meets a half-written file there. Images take the same route through WritePng, with WriteDepthPng
 * only converting depths to grey first, while EncodePng stays in memory. No state is kept between
 * calls; failures come back as false plus a message in `error`.
 */
#include "sim/GroundTruthWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace sim {
namespace {

// The message is composed before the clean-up, because remove() reuses `ec` and would overwrite
// the reason the rename failed.
bool Commit(const std::string& tmp, const std::string& path, std::string& error) {
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    error = "cannot rename " + tmp + " to " + path + ": " + ec.message();
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace

// Cuts each triangle until no edge exceeds maxEdge, then colours every corner through
// Home::ColorAt. The home must have been through Build, which fills the per-triangle tables that
// ColorAt reads. Corners are not shared between triangles, so each piece keeps its own colours
// along a border.
bool GroundTruthWriter::WriteHomePly(const Home& home, const std::string& path, float maxEdge,
                                     std::string& error) {
  struct V {
    Vector3 p;
    Color32 c;
  };
  std::vector<V> verts;
  const float me2 = maxEdge * maxEdge;
  std::vector<std::array<Vector3, 3>> stack;
  for (uint32_t t = 0; t < home.triangleCount(); ++t) {
    stack.push_back({home.vertices[home.indices[3 * t]], home.vertices[home.indices[3 * t + 1]],
                     home.vertices[home.indices[3 * t + 2]]});
    // Copies of the uncut triangle's origin and edges: the loop below pops and replaces it, yet
    // colours are looked up by position within the original.
    const Vector3 o = stack.back()[0], e1 = stack.back()[1] - o, e2 = stack.back()[2] - o;
    while (!stack.empty()) {
      auto tri = stack.back();
      stack.pop_back();
      const float l0 = engine::SqrMagnitude(tri[1] - tri[0]),
                  l1 = engine::SqrMagnitude(tri[2] - tri[1]),
                  l2 = engine::SqrMagnitude(tri[0] - tri[2]);
      const float lm = std::max({l0, l1, l2});
      // Lengths are compared squared. Halving the longest edge each time avoids slivers: with
      // maxEdge 0.3, a 1 m edge becomes 0.5, then 0.25.
      if (lm > me2) {
        // Edge e runs from corner e to corner (e + 1) % 3. Exact comparison works because lm is a
        // copy of one of the three values.
        const int e = lm == l0 ? 0 : (lm == l1 ? 1 : 2);
        const Vector3 p = tri[static_cast<size_t>(e)], q = tri[static_cast<size_t>((e + 1) % 3)],
                      r = tri[static_cast<size_t>((e + 2) % 3)];
        const Vector3 m = (p + q) * 0.5f;
        // Both halves keep the corner order of the parent, so faces keep their orientation.
        stack.push_back({p, m, r});
        stack.push_back({m, q, r});
        continue;
      }
      for (const Vector3& p : tri) {
        // Barycentric position of the corner in the original triangle, for colour lookups.
        const Vector3 d = p - o;
        // Solves d = u * e1 + v * e2 by least squares. A triangle without area gives den 0 and
        // falls back to u = v = 0, its first corner.
        const float d00 = engine::Dot(e1, e1), d01 = engine::Dot(e1, e2), d11 = engine::Dot(e2, e2);
        const float d20 = engine::Dot(d, e1), d21 = engine::Dot(d, e2);
        const float den = d00 * d11 - d01 * d01;
        const float u = den != 0.0f ? (d11 * d20 - d01 * d21) / den : 0.0f;
        const float v = den != 0.0f ? (d00 * d21 - d01 * d20) / den : 0.0f;
        // Sample a hair inside the triangle so pattern edges on its border pick its own side.
        const Vector3 centroid = (tri[0] + tri[1] + tri[2]) / 3.0f;
        // Only the lookup point is shifted, not the stored vertex. With checks of 0.5 m, a corner
        // at x = 1.0 whose centroid is at 0.9 is looked up at 0.999: check 1, not check 2.
        verts.push_back({p, home.ColorAt(t, p + (centroid - p) * 0.01f, u, v)});
      }
    }
  }
  // The stream lives in the inner block so that it is closed before Commit renames the file; some
  // systems refuse to rename an open one.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    if (!f) {
      error = "cannot write " + tmp;
      return false;
    }
    f << "ply\nformat binary_little_endian 1.0\ncomment simulated home " << home.name
      << "\nelement vertex " << verts.size()
      << "\nproperty float x\nproperty float y\nproperty float z\n"
      << "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face "
      << verts.size() / 3 << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const V& v : verts) {
      // Written field by field, so padding in V cannot reach the file: 15 bytes per vertex, as the
      // header declares.
      f.write(reinterpret_cast<const char*>(&v.p.x), 4);
      f.write(reinterpret_cast<const char*>(&v.p.y), 4);
      f.write(reinterpret_cast<const char*>(&v.p.z), 4);
      f.put(static_cast<char>(v.c.r)).put(static_cast<char>(v.c.g)).put(static_cast<char>(v.c.b));
    }
    // Corners were pushed in threes, so face i / 3 is simply i, i + 1, i + 2.
    for (int32_t i = 0; i < static_cast<int32_t>(verts.size()); i += 3) {
      f.put(3);
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t idx = i + k;
        f.write(reinterpret_cast<const char*>(&idx), 4);
      }
    }
    // Without the flush, an error on data still buffered would go unnoticed until after the check.
    f.flush();
    if (!f) {
      error = "write failed: " + tmp;
      return false;
    }
  }
  return Commit(tmp, path, error);
}

bool GroundTruthWriter::WriteMeshSamplesPly(const std::vector<const engine::ArMesh*>& meshes,
                                            const std::string& path, float spacing,
                                            std::string& error) {
  std::vector<Vector3> points;
  for (const engine::ArMesh* m : meshes) {
    if (m == nullptr) continue;
    const size_t n = m->vertices.size();
    // An incomplete triple at the end of the index list is ignored.
    for (size_t t = 0; t + 2 < m->triangles.size(); t += 3) {
      const int32_t ia = m->triangles[t], ib = m->triangles[t + 1], ic = m->triangles[t + 2];
      // One bad index drops only its own triangle.
      if (ia < 0 || ib < 0 || ic < 0 || static_cast<size_t>(ia) >= n ||
          static_cast<size_t>(ib) >= n || static_cast<size_t>(ic) >= n)
        continue;
      const Vector3 a = m->vertices[static_cast<size_t>(ia)];
      const Vector3 ab = m->vertices[static_cast<size_t>(ib)] - a;
      const Vector3 ac = m->vertices[static_cast<size_t>(ic)] - a;
      const float longest =
          std::max({engine::Magnitude(ab), engine::Magnitude(ac), engine::Magnitude(ac - ab)});
      // The longest edge sets the grid for the whole triangle: 0.25 m at spacing 0.1 gives 3
      // steps, hence 10 points. At least 1 step keeps the corners of a degenerate triangle; the
      // cap of 1000 limits memory, so gigantic triangles are sampled more coarsely than `spacing`.
      const int steps = std::clamp(static_cast<int>(std::ceil(longest / spacing)), 1, 1000);
      for (int i = 0; i <= steps; ++i)
        for (int j = 0; i + j <= steps; ++j)
          points.push_back(a + ab * (static_cast<float>(i) / static_cast<float>(steps)) +
                           ac * (static_cast<float>(j) / static_cast<float>(steps)));
    }
  }
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    if (!f) {
      error = "cannot write " + tmp;
      return false;
    }
    f << "ply\nformat binary_little_endian 1.0\ncomment simulated scene meshes\nelement vertex "
      << points.size() << "\nproperty float x\nproperty float y\nproperty float z\n"
      << "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
    for (const Vector3& p : points) {
      // Relies on x, y and z being adjacent floats in Vector3.
      f.write(reinterpret_cast<const char*>(&p.x), 12);
      f.put(static_cast<char>(255)).put(static_cast<char>(255)).put(static_cast<char>(255));
    }
    f.flush();
    if (!f) {
      error = "write failed: " + tmp;
      return false;
    }
  }
  return Commit(tmp, path, error);
}

bool GroundTruthWriter::WritePathCsv(const std::vector<PathSample>& path, const std::string& file,
                                     std::string& error) {
  const std::string tmp = file + ".tmp";
  {
    std::ofstream f(tmp);
    if (!f) {
      error = "cannot write " + tmp;
      return false;
    }
    f << "time,x,y,z,qx,qy,qz,qw\n";
    char line[256];
    for (const PathSample& s : path) {
      // snprintf takes the decimal point from the C locale; one that prints a comma would split
      // the columns.
      std::snprintf(line, sizeof line, "%.4f,%.5f,%.5f,%.5f,%.6f,%.6f,%.6f,%.6f\n", s.time,
                    s.pose.position.x, s.pose.position.y, s.pose.position.z, s.pose.rotation.x,
                    s.pose.rotation.y, s.pose.rotation.z, s.pose.rotation.w);
      f << line;
    }
    f.flush();
    if (!f) {
      error = "write failed: " + tmp;
      return false;
    }
  }
  return Commit(tmp, file, error);
}

// Expects rows packed without gaps, 3 bytes per pixel, top row first.
bool GroundTruthWriter::WritePng(const std::string& path, int width, int height, const uint8_t* rgb,
                                 std::string& error) {
  const std::string tmp = path + ".tmp";
  if (stbi_write_png(tmp.c_str(), width, height, 3, rgb, width * 3) == 0) {
    error = "cannot write " + tmp;
    return false;
  }
  return Commit(tmp, path, error);
}

std::vector<uint8_t> GroundTruthWriter::EncodePng(int width, int height, const uint8_t* rgb) {
  std::vector<uint8_t> out;
  // Captures nothing, so it converts to the plain function pointer stb expects; the output vector
  // travels through `context`.
  const auto append = [](void* context, void* data, int size) {
    auto* o = static_cast<std::vector<uint8_t>*>(context);
    const auto* b = static_cast<const uint8_t*>(data);
    o->insert(o->end(), b, b + size);
  };
  if (stbi_write_png_to_func(append, &out, width, height, 3, rgb, width * 3) == 0) out.clear();
  return out;
}

bool GroundTruthWriter::WriteDepthPng(const std::string& path, int width, int height,
                                      const float* depth, float maxMetres, std::string& error) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) {
    const float d = depth[i];
    uint8_t g = 0;
    // Missing depth, including NaN, fails this test and stays black. The floor of 16 keeps far
    // surfaces distinct from it: with maxMetres 5, 1 m gives 204, and 5 m or more gives 16.
    if (d > 0.0f)
      g = static_cast<uint8_t>(std::clamp(255.0f * (1.0f - d / maxMetres), 16.0f, 255.0f));
    rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = g;
  }
  return WritePng(path, width, height, rgb.data(), error);
}

}  // namespace sim

/*
 * Builds one small room as a list of flat rectangles, writes it as a PLY, OBJ or GLB, and works
 * out from the same list which colour the file shows at a point. The constructor fills rects_ and
 * images_ once; Write and ColorAt only read them, so the file and the expected colours share one
 * source. Write picks the writer by kind, and the writers turn each rectangle into four corners of
 * its own, passed through ToFile for the file's axes and units. Colours are held as sRGB bytes and
 * converted only where they meet glTF's linear factors.
 */
#include "sim/SampleHome.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/GroundTruthWriter.h"

namespace sim {
namespace {

constexpr float kWidth = 6.0f, kDepth = 5.0f, kHeight = 2.5f;
// kImage has to stay a multiple of kBlock: the colour functions get block numbers 0..3 from x /
// kBlock, and TextureColor relies on the repeat seam falling on a block edge.
constexpr int kImage = 64, kBlock = 16;  // texels; textures are 4 x 4 blocks of one colour

float SrgbToLinear(float s) {
  return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}
// Clamping first keeps pow away from negative input, which would give NaN.
float LinearToSrgb(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}
// Rounds before it clamps, so 254.6 becomes 255, and 300 saturates instead of wrapping round in
// the cast.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }
float Len(const Vector3& v) { return engine::Magnitude(v); }

// Positions as a file that needs `w` to load writes them.
Vector3 ToFile(const Vector3& p, const MeshFileOptions& w) {
  // A quarter turn about x, not a mirror, so triangles keep their winding: the point (0, 2.5, 1),
  // 2.5 m up, is written as (0, -1, 2.5).
  const Vector3 q = w.up == UpAxis::Z ? Vector3{p.x, -p.z, p.y} : p;
  // With a scale of 0.01 a 6 m wall is written 600 units long, and multiplying by the scale gives
  // metres again. The scale must not be zero.
  return q / w.scale;
}

// The result is false in all cases, so that a writer can set the message and leave in one return
// statement.
bool Fail(std::string& error, const std::string& what) {
  error = "cannot write " + what;
  return false;
}

// Copies the value's bytes in the machine's own order, while both binary formats written here are
// little endian. T must be plain data without padding, because its whole size goes into the file.
template <typename T>
void Put(std::string& out, const T& v) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));
}

}  // namespace

const char* SampleHome::FileName(SampleHomeKind kind) {
  switch (kind) {
    case SampleHomeKind::VertexColoredPly:
      return "sample_room.ply";
    case SampleHomeKind::TexturedObj:
      return "sample_room.obj";
    case SampleHomeKind::EmbeddedGlb:
      return "sample_room.glb";
  }
  return "sample_room";
}

void SampleHome::Add(Rect r) { rects_.push_back(std::move(r)); }

// Each face is a copy of `look` with only its origin and edges replaced. Leave `bottom` off for a
// box that stands on the floor: its underside would lie in the floor's plane, and ColorAt gives no
// colour where two rectangles cover a point.
void SampleHome::Box(const Vector3& mn, const Vector3& mx, const Rect& look, bool bottom) {
  const Vector3 d = mx - mn;
  auto face = [&](Vector3 o, Vector3 u, Vector3 v) {
    Rect r = look;
    r.origin = o;
    r.u = u;
    r.v = v;
    Add(r);
  };
  face(mn, {d.x, 0, 0}, {0, d.y, 0});                  // -z
  face({mn.x, mn.y, mx.z}, {d.x, 0, 0}, {0, d.y, 0});  // +z
  face(mn, {0, 0, d.z}, {0, d.y, 0});                  // -x
  face({mx.x, mn.y, mn.z}, {0, 0, d.z}, {0, d.y, 0});  // +x
  face({mn.x, mx.y, mn.z}, {d.x, 0, 0}, {0, 0, d.z});  // top
  if (bottom) face(mn, {d.x, 0, 0}, {0, 0, d.z});
}

SampleHome::SampleHome(SampleHomeKind kind) : kind_(kind) {
  using A = SampleAppearance;
  if (kind == SampleHomeKind::VertexColoredPly) {
    Rect r;
    r.appearance = A::FaceColors;
    // 12 x 10 tiles of 0.5 m cover the 6 x 5 m floor. Each tile is a rectangle with corners of its
    // own, so neighbouring colours don't blend along the joints.
    for (int x = 0; x < 12; ++x)
      for (int z = 0; z < 10; ++z) {
        r.origin = {0.5f * x, 0, 0.5f * z};
        r.u = {0.5f, 0, 0};
        r.v = {0, 0, 0.5f};
        r.color = (x + z) % 2 ? Color32{80, 55, 40, 255} : Color32{205, 185, 150, 255};
        Add(r);
      }
    const Color32 stripes[3] = {{200, 40, 40, 255}, {40, 160, 60, 255}, {230, 200, 40, 255}};
    for (int x = 0; x < 12; ++x) {
      r.origin = {0.5f * x, 0, 0};
      r.u = {0.5f, 0, 0};
      r.v = {0, kHeight, 0};
      // The colours repeat every third stripe, so x = 0, 3, 6 and 9 are the first one.
      r.color = stripes[x % 3];
      Add(r);
    }
    for (int z = 0; z < 5; ++z) {
      r.origin = {kWidth, 0, 1.0f * z};
      r.u = {0, 0, 1.0f};
      r.v = {0, kHeight, 0};
      r.color = z % 2 ? Color32{235, 235, 235, 255} : Color32{50, 80, 190, 255};
      Add(r);
    }
    // Gradients: the fourth corner's colour keeps each one affine over the whole rectangle.
    Rect g;
    g.appearance = A::VertexGradient;
    g.origin = {0, 0, kDepth};
    g.u = {kWidth, 0, 0};
    g.v = {0, kHeight, 0};
    // Pick the three colours so that colorU + colorV - color stays within 0..255 in each channel.
    // WritePly clamps the fourth corner, and a clamped one would no longer agree with the mix in
    // ColorAt. Here the corner comes to 220 + 40 - 40 = 220, 60 + 200 - 60 = 200 and 40 + 200 -
    // 200 = 40.
    g.color = {40, 60, 200, 255};
    g.colorU = {220, 60, 40, 255};
    g.colorV = {40, 200, 200, 255};
    Add(g);
    // `v` still holds the wall height from the rectangle before; it changes only for the ceiling.
    g.origin = {0, 0, 0};
    g.u = {0, 0, kDepth};
    g.color = {230, 150, 40, 255};
    g.colorU = {40, 150, 230, 255};
    g.colorV = {200, 220, 60, 255};
    Add(g);
    g.origin = {0, kHeight, 0};
    g.u = {kWidth, 0, 0};
    g.v = {0, 0, kDepth};
    g.color = {250, 245, 235, 255};
    g.colorU = {200, 210, 250, 255};
    g.colorV = {245, 200, 200, 255};
    Add(g);
    // A table and two boxes.
    r.color = {150, 100, 60, 255};
    // The table top hangs free, so it needs its underside. The tops of the legs lie in that same
    // plane at 0.72 m, and ColorAt answers none there.
    Box({2.0f, 0.72f, 2.0f}, {3.4f, 0.76f, 2.8f}, r, true);
    r.color = {90, 60, 35, 255};
    for (const float x : {2.05f, 3.3f})
      for (const float z : {2.05f, 2.7f}) Box({x, 0, z}, {x + 0.05f, 0.72f, z + 0.05f}, r, false);
    r.color = {60, 140, 200, 255};
    Box({4.3f, 0, 0.6f}, {4.9f, 0.5f, 1.1f}, r, false);
    r.color = {230, 120, 40, 255};
    Box({0.8f, 0, 3.6f}, {1.4f, 0.4f, 4.4f}, r, false);
    // This kind has no textures, so images_ stays empty and Rect::image stays -1.
    return;
  }

  // Textures: 4 x 4 blocks, every block its own colour, so a flip or a shift shows.
  auto image = [&](const char* name, auto colour) {
    Image im;
    im.name = name;
    im.size = kImage;
    im.rgb.resize(static_cast<size_t>(kImage) * kImage * 3);
    for (int y = 0; y < kImage; ++y)
      for (int x = 0; x < kImage; ++x) {
        const Color32 c = colour(x / kBlock, y / kBlock);
        uint8_t* p = &im.rgb[(static_cast<size_t>(y) * kImage + static_cast<size_t>(x)) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
    images_.push_back(std::move(im));
    // The index returned goes into Rect::image. WriteGlb also uses it as the glTF texture number,
    // so images_ must keep this order.
    return static_cast<int>(images_.size()) - 1;
  };
  // Red follows the column and green the row, so a block's colour tells where it sits: column 3,
  // row 0 is (215, 70, 66). The wallpaper has the two the other way round.
  const int floorImage = image("textures/floor.png", [](int bx, int by) {
    return Color32{Byte(110.0f + 35.0f * bx), Byte(70.0f + 28.0f * by),
                   Byte(30.0f + 12.0f * (bx + by)), 255};
  });
  const int wallImage = image("textures/wallpaper.png", [](int bx, int by) {
    return Color32{Byte(210.0f - 45.0f * by), Byte(110.0f + 35.0f * bx),
                   Byte(150.0f + 25.0f * by - 15.0f * bx), 255};
  });
  const bool glb = kind == SampleHomeKind::EmbeddedGlb;
  const A texture = glb ? A::EmbeddedTexture : A::FileTexture;
  Rect t;
  t.appearance = texture;
  t.image = floorImage;
  t.material = "floor";
  t.origin = {0, 0, 0};
  t.u = {kWidth, 0, 0};
  t.v = {0, 0, kDepth};
  // One repeat per metre makes a floor block 0.25 m wide. On the walls a repeat is 1.25 m, so the
  // height of 2.5 m takes exactly two and the 6 m width 4.8.
  t.tileU = t.tileV = 1.0f;
  Add(t);
  t.image = wallImage;
  t.material = "wallpaper";
  t.u = {kWidth, 0, 0};
  t.v = {0, kHeight, 0};
  t.tileU = t.tileV = 1.25f;
  Add(t);
  t.origin = {0, 0, kDepth};
  // This wall runs from z = 5 back to z = 0, so its texture starts at the far corner.
  t.u = {0, 0, -kDepth};
  if (glb) {
    // The tint needs a material name of its own, because WriteGlb takes the factor from the first
    // rectangle of each material and would otherwise tint both walls or neither.
    t.material = "wallpaper_tinted";
    t.factor[0] = 1.0f;
    t.factor[1] = 0.75f;
    t.factor[2] = 0.55f;
  }
  Add(t);
  // Leaves `image` at -1, which is how the writers and ColorAt tell a plain material from a
  // textured one.
  auto solid = [&](const char* material, Color32 c, Vector3 o, Vector3 u, Vector3 v) {
    Rect r;
    r.appearance = A::MaterialColor;
    r.material = material;
    r.color = c;
    r.origin = o;
    r.u = u;
    r.v = v;
    Add(r);
  };
  solid("sage", {120, 170, 110, 255}, {0, 0, kDepth}, {kWidth, 0, 0}, {0, kHeight, 0});
  solid("rose", {200, 120, 150, 255}, {kWidth, 0, 0}, {0, 0, kDepth}, {0, kHeight, 0});
  solid("ceiling", {245, 245, 240, 255}, {0, kHeight, 0}, {kWidth, 0, 0}, {0, 0, kDepth});
  Rect box;
  box.appearance = A::MaterialColor;
  box.material = "orange";
  box.color = {230, 120, 40, 255};
  Box({4.3f, 0, 3.8f}, {4.9f, 0.6f, 4.4f}, box, false);
}

// Repeats the texture as a renderer would and reads one texel, without filtering. `nearEdge` tells
// the caller that filtering could have mixed in another block there, so the colour should not be
// relied on.
Color32 SampleHome::TextureColor(const Rect& r, float s, float t, bool& nearEdge) const {
  const Image& im = images_[static_cast<size_t>(r.image)];
  // Counts in repeats, by the same formula the writers use for texture coordinates. Halfway along
  // a 6 m wall with 1.25 m tiles, u is 3 / 1.25 = 2.4, the fraction 0.4 and x = 25.6, in block 1.
  const float u = s * Len(r.u) / r.tileU, v = t * Len(r.v) / r.tileV;
  const float x = (u - std::floor(u)) * static_cast<float>(im.size);
  // Rows are stored top first while v grows upwards, hence the flip. A fraction of exactly 0 gives
  // y = 64, one past the last row, which the clamp below brings back to 63.
  const float y = (1.0f - (v - std::floor(v))) * static_cast<float>(im.size);
  // Filtering mixes the blocks within a texel and a half of their edges.
  auto edge = [](float c) {
    // The place within a 16-texel block: x = 25.6 gives 9.6, well inside 1.5..14.5.
    const float m = c - std::floor(c / kBlock) * kBlock;
    return m < 1.5f || m > kBlock - 1.5f;
  };
  nearEdge = edge(x) || edge(y);
  const int ix = std::clamp(static_cast<int>(x), 0, im.size - 1);
  const int iy = std::clamp(static_cast<int>(y), 0, im.size - 1);
  const uint8_t* p = &im.rgb[(static_cast<size_t>(iy) * im.size + static_cast<size_t>(ix)) * 3];
  Color32 c{p[0], p[1], p[2], 255};
  // Without a tint the texel's bytes are returned untouched, with no rounding on the way through
  // linear light.
  if (r.factor[0] < 1.0f || r.factor[1] < 1.0f || r.factor[2] < 1.0f) {
    const uint8_t ch[3] = {c.r, c.g, c.b};
    uint8_t o[3];
    for (int k = 0; k < 3; ++k)
      o[k] = Byte(255.0f * LinearToSrgb(r.factor[k] * SrgbToLinear(ch[k] / 255.0f)));
    c = {o[0], o[1], o[2], 255};
  }
  return c;
}

// Goes through all rectangles even after a match, since a second one at the same point makes the
// colour ambiguous and the answer none.
std::optional<SampleColor> SampleHome::ColorAt(const Vector3& p, float margin) const {
  std::optional<SampleColor> found;
  for (const Rect& r : rects_) {
    const Vector3 n = engine::Normalized(engine::Cross(r.u, r.v));
    // `n` has unit length, so this is the distance from the plane in metres: a point up to 3 mm
    // off still counts as on it.
    if (std::fabs(engine::Dot(p - r.origin, n)) > 0.003f) continue;
    const float lu = Len(r.u), lv = Len(r.v);
    // Distances in metres along the two edges. Projecting on each edge separately is right only
    // while u and v are perpendicular, as they are in every rectangle made here.
    const float su = engine::Dot(p - r.origin, r.u) / lu, sv = engine::Dot(p - r.origin, r.v) / lv;
    // The margin widens the rectangle here and narrows it in the next test. At 0.01, a point 5 mm
    // outside an edge passes this line and then ends as none, while one 2 cm outside goes on to
    // the next rectangle.
    if (su < -margin || sv < -margin || su > lu + margin || sv > lv + margin) continue;
    // On this rectangle, or near enough to its edge that another one may be what was seen.
    if (found.has_value() || su < margin || sv < margin || su > lu - margin || sv > lv - margin)
      return std::nullopt;
    const float s = su / lu, t = sv / lv;
    Color32 c = r.color;
    if (r.appearance == SampleAppearance::VertexGradient) {
      auto mix = [&](uint8_t a, uint8_t b, uint8_t d) {
        // The same plane through three corner colours that the PLY's two triangles interpolate.
        // Red on the first gradient wall at s = t = 0.5 is 40 + 0.5 * 180 + 0.5 * 0 = 130.
        return Byte(float(a) + s * (float(b) - float(a)) + t * (float(d) - float(a)));
      };
      c = {mix(r.color.r, r.colorU.r, r.colorV.r), mix(r.color.g, r.colorU.g, r.colorV.g),
           mix(r.color.b, r.colorU.b, r.colorV.b), 255};
    } else if (r.image >= 0) {
      bool nearEdge = false;
      c = TextureColor(r, s, t, nearEdge);
      if (nearEdge) return std::nullopt;
    }
    found = SampleColor{c, r.appearance};
  }
  return found;
}

// `path` is set before the writer runs, so it can name a file that is incomplete or absent when
// the result is false. A folder that exists already is no error.
bool SampleHome::Write(const std::string& folder, std::string& path, std::string& error,
                       const MeshFileOptions& written) const {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Fail(error, folder + ": " + ec.message());
  path = (std::filesystem::path(folder) / FileName(kind_)).string();
  switch (kind_) {
    case SampleHomeKind::VertexColoredPly:
      return WritePly(path, written, error);
    case SampleHomeKind::TexturedObj:
      return WriteObj(folder, path, written, error);
    case SampleHomeKind::EmbeddedGlb:
      return WriteGlb(path, written, error);
  }
  return false;
}

// Builds the body in memory, all vertices before all faces, in the order the header announces
// them. Rectangles share no vertices, so the counts are 4 and 2 per rectangle.
bool SampleHome::WritePly(const std::string& path, const MeshFileOptions& w,
                          std::string& error) const {
  std::string body;
  for (const Rect& r : rects_) {
    const Vector3 corners[4] = {r.origin, r.origin + r.u, r.origin + r.u + r.v, r.origin + r.v};
    Color32 cols[4] = {r.color, r.color, r.color, r.color};
    if (r.appearance == SampleAppearance::VertexGradient) {
      // The corner opposite the origin, b + d - a, is the value that makes both triangles lie on
      // one colour plane; with another one the diagonal would show as a crease.
      auto far = [](uint8_t a, uint8_t b, uint8_t d) {
        return static_cast<uint8_t>(std::clamp(int(b) + int(d) - int(a), 0, 255));
      };
      cols[1] = r.colorU;
      cols[3] = r.colorV;
      cols[2] = {far(r.color.r, r.colorU.r, r.colorV.r), far(r.color.g, r.colorU.g, r.colorV.g),
                 far(r.color.b, r.colorU.b, r.colorV.b), 255};
    }
    for (int k = 0; k < 4; ++k) {
      const Vector3 q = ToFile(corners[k], w);
      // Written field by field to match the header's properties: three floats and three bytes, 15
      // bytes a vertex, with no padding between them.
      Put(body, q.x);
      Put(body, q.y);
      Put(body, q.z);
      Put(body, cols[k].r);
      Put(body, cols[k].g);
      Put(body, cols[k].b);
    }
  }
  for (size_t i = 0; i < rects_.size(); ++i) {
    const auto b = static_cast<int32_t>(4 * i);
    // Both triangles share the diagonal from corner 0 to corner 2. Rectangle 2 owns vertices 8..11
    // and gives (8, 9, 10) and (8, 10, 11).
    const int32_t tris[2][3] = {{b, b + 1, b + 2}, {b, b + 2, b + 3}};
    for (const auto& t : tris) {
      // The list length comes first, as the one byte the header declares, then three 32-bit
      // indices.
      Put(body, static_cast<uint8_t>(3));
      for (int k = 0; k < 3; ++k) Put(body, t[k]);
    }
  }
  std::ofstream f(path, std::ios::binary);
  f << "ply\nformat binary_little_endian 1.0\ncomment written by havrelo's sample homes\n"
    << "element vertex " << 4 * rects_.size()
    << "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
       "property uchar green\nproperty uchar blue\nelement face "
    << 2 * rects_.size() << "\nproperty list uchar int vertex_indices\nend_header\n";
  f.write(body.data(), static_cast<std::streamsize>(body.size()));
  // Closing flushes the buffer, so a write that fails only at the end still shows in the stream's
  // state on the next line.
  f.close();
  return f ? true : Fail(error, path);
}

// Writes the textures, then the MTL, then the OBJ, and stops at the first failure, leaving the
// files already written in place.
bool SampleHome::WriteObj(const std::string& folder, const std::string& path,
                          const MeshFileOptions& w, std::string& error) const {
  const std::filesystem::path dir(folder);
  for (const Image& im : images_) {
    std::error_code ec;
    std::filesystem::create_directories((dir / im.name).parent_path(), ec);
    if (!GroundTruthWriter::WritePng((dir / im.name).string(), im.size, im.size, im.rgb.data(),
                                     error))
      return false;
  }
  // The OBJ names its MTL, and the MTL its textures, relative to the model, so the folder can be
  // moved as a whole.
  const std::string mtlName = std::filesystem::path(path).stem().string() + ".mtl";
  std::ostringstream mtl, obj;
  obj << "# written by havrelo's sample homes\nmtllib " << mtlName << "\n";
  std::map<std::string, bool> declared;
  // OBJ counts vertices from 1 and through the whole file, so this runs on across the rectangles.
  int vertex = 1;
  for (const Rect& r : rects_) {
    // Looking up a new name inserts false, so a material is defined once, at its first use, from
    // that rectangle's image or colour.
    if (!declared[r.material]) {
      declared[r.material] = true;
      mtl << "newmtl " << r.material << "\n";
      if (r.image >= 0) {
        // As modelling programs write it: a grey Kd beside the texture.
        mtl << "Kd 0.8 0.8 0.8\nmap_Kd " << images_[static_cast<size_t>(r.image)].name << "\n";
      } else {
        char kd[96];
        // Kd is the sRGB byte over 255 with no conversion to linear, unlike the factors in
        // WriteGlb: 120 becomes 0.470588.
        std::snprintf(kd, sizeof kd, "Kd %.6f %.6f %.6f\n", r.color.r / 255.0, r.color.g / 255.0,
                      r.color.b / 255.0);
        mtl << kd;
      }
    }
    const Vector3 corners[4] = {r.origin, r.origin + r.u, r.origin + r.u + r.v, r.origin + r.v};
    const float su = Len(r.u) / r.tileU, sv = Len(r.v) / r.tileV;
    // Coordinates past 1 rely on the texture repeating: the floor goes to (6, 5). Here v points
    // up, so it isn't flipped as in the GLB.
    const float uv[4][2] = {{0, 0}, {su, 0}, {su, sv}, {0, sv}};
    for (int k = 0; k < 4; ++k) {
      const Vector3 q = ToFile(corners[k], w);
      obj << "v " << q.x << " " << q.y << " " << q.z << "\n";
      obj << "vt " << uv[k][0] << " " << uv[k][1] << "\n";
    }
    obj << "usemtl " << r.material << "\n";
    // One quad. Positions and texture coordinates are written in pairs and share their number, so
    // the second rectangle gives 5/5 6/6 7/7 8/8.
    obj << "f " << vertex << "/" << vertex << " " << vertex + 1 << "/" << vertex + 1 << " "
        << vertex + 2 << "/" << vertex + 2 << " " << vertex + 3 << "/" << vertex + 3 << "\n";
    vertex += 4;
  }
  std::ofstream m((dir / mtlName).string());
  m << mtl.str();
  m.close();
  if (!m) return Fail(error, (dir / mtlName).string());
  std::ofstream o(path);
  o << obj.str();
  o.close();
  return o ? true : Fail(error, path);
}

bool SampleHome::WriteGlb(const std::string& path, const MeshFileOptions& w,
                          std::string& error) const {
  // One primitive per material: positions, texture coordinates (v down, as glTF has them) and
  // indices in the binary chunk, then the PNG images.
  std::string bin;
  // Run before each offset is taken: float and 32-bit index data must start at a multiple of four,
  // and a PNG can end anywhere.
  auto align = [&] {
    while (bin.size() % 4 != 0) bin.push_back('\0');
  };
  std::ostringstream views, accessors, prims, materials, images, textures;
  int viewCount = 0, accessorCount = 0, materialCount = 0;
  // Returns the number of the view just written. The counter and the JSON list grow together, so a
  // view added in any other way would shift all later numbers.
  auto view = [&](size_t offset, size_t length) {
    views << (viewCount ? "," : "") << "{\"buffer\":0,\"byteOffset\":" << offset
          << ",\"byteLength\":" << length << "}";
    return viewCount++;
  };
  std::map<std::string, std::vector<const Rect*>> byMaterial;
  // The map sorts by name, so this list keeps the order of first use. The pointers stay good
  // because rects_ doesn't change in this method.
  std::vector<std::string> order;
  for (const Rect& r : rects_) {
    if (byMaterial[r.material].empty()) order.push_back(r.material);
    byMaterial[r.material].push_back(&r);
  }
  for (size_t i = 0; i < images_.size(); ++i) {
    const Image& im = images_[i];
    const std::vector<uint8_t> png = GroundTruthWriter::EncodePng(im.size, im.size, im.rgb.data());
    if (png.empty()) return Fail(error, "the PNG of " + im.name);
    align();
    const size_t at = bin.size();
    bin.append(reinterpret_cast<const char*>(png.data()), png.size());
    images << (i ? "," : "") << "{\"bufferView\":" << view(at, png.size())
           << ",\"mimeType\":\"image/png\"}";
    // Texture i shows image i, which lets Rect::image serve as the texture index in the materials
    // below.
    textures << (i ? "," : "") << "{\"source\":" << i << ",\"sampler\":0}";
  }
  for (const std::string& name : order) {
    const std::vector<const Rect*>& rs = byMaterial[name];
    // Speaks for the whole material: rectangles that share a name must also share image, factor
    // and colour.
    const Rect& first = *rs.front();
    // glTF requires the bounds of the positions. The range starts inside out, so the first vertex
    // sets both ends, and it is taken after ToFile, in the file's own units.
    Vector3 mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
    std::string pos, uvs, idx;
    uint32_t n = 0;
    for (const Rect* r : rs) {
      const Vector3 corners[4] = {r->origin, r->origin + r->u, r->origin + r->u + r->v,
                                  r->origin + r->v};
      const float su = Len(r->u) / r->tileU, sv = Len(r->v) / r->tileV;
      const float uv[4][2] = {{0, 0}, {su, 0}, {su, sv}, {0, sv}};
      for (int k = 0; k < 4; ++k) {
        const Vector3 q = ToFile(corners[k], w);
        mn = {std::min(mn.x, q.x), std::min(mn.y, q.y), std::min(mn.z, q.z)};
        mx = {std::max(mx.x, q.x), std::max(mx.y, q.y), std::max(mx.z, q.z)};
        Put(pos, q.x);
        Put(pos, q.y);
        Put(pos, q.z);
        Put(uvs, uv[k][0]);
        // glTF measures v downwards from the top of the image. A wall two repeats high runs from 1
        // down to -1, which the repeating sampler accepts.
        Put(uvs, 1.0f - uv[k][1]);
      }
      // Two triangles per rectangle, counted within this material: the second rectangle gives 4 5
      // 6 and 4 6 7.
      for (const uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) Put(idx, n + k);
      n += 4;
    }
    auto chunk = [&](const std::string& data) {
      align();
      const size_t at = bin.size();
      bin += data;
      return view(at, data.size());
    };
    char range[256];
    // Nine significant digits bring a float back exactly, so the bounds agree with the stored
    // positions.
    std::snprintf(range, sizeof range, "\"min\":[%.9g,%.9g,%.9g],\"max\":[%.9g,%.9g,%.9g]", mn.x,
                  mn.y, mn.z, mx.x, mx.y, mx.z);
    const int posView = chunk(pos);
    accessors << (accessorCount ? "," : "") << "{\"bufferView\":" << posView
              << ",\"componentType\":5126,\"count\":" << n << ",\"type\":\"VEC3\"," << range << "}";
    const int posAcc = accessorCount++;
    int uvAcc = -1;
    // Without an image the coordinates are dropped, and -1 keeps TEXCOORD_0 out of the primitive.
    if (first.image >= 0) {
      accessors << ",{\"bufferView\":" << chunk(uvs) << ",\"componentType\":5126,\"count\":" << n
                << ",\"type\":\"VEC2\"}";
      uvAcc = accessorCount++;
    }
    accessors << ",{\"bufferView\":" << chunk(idx)
              << ",\"componentType\":5125,\"count\":" << 6 * rs.size() << ",\"type\":\"SCALAR\"}";
    const int idxAcc = accessorCount++;
    prims << (materialCount ? "," : "") << "{\"attributes\":{\"POSITION\":" << posAcc;
    if (uvAcc >= 0) prims << ",\"TEXCOORD_0\":" << uvAcc;
    prims << "},\"indices\":" << idxAcc << ",\"material\":" << materialCount << "}";
    float f[3] = {first.factor[0], first.factor[1], first.factor[2]};
    // Base colour factors are linear, so the sRGB byte is converted: 120 becomes about 0.188.
    if (first.image < 0) {
      f[0] = SrgbToLinear(first.color.r / 255.0f);
      f[1] = SrgbToLinear(first.color.g / 255.0f);
      f[2] = SrgbToLinear(first.color.b / 255.0f);
    }
    char factor[128];
    std::snprintf(factor, sizeof factor, "[%.9g,%.9g,%.9g,1]", f[0], f[1], f[2]);
    materials << (materialCount ? "," : "") << "{\"name\":\"" << name
              << "\",\"pbrMetallicRoughness\":{\"baseColorFactor\":" << factor;
    if (first.image >= 0) materials << ",\"baseColorTexture\":{\"index\":" << first.image << "}";
    materials << ",\"metallicFactor\":0,\"roughnessFactor\":1}}";
    ++materialCount;
  }
  align();
  std::ostringstream json;
  json << "{\"asset\":{\"version\":\"2.0\",\"generator\":\"havrelo sample homes\"},"
       << "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
       << "\"meshes\":[{\"primitives\":[" << prims.str() << "]}],"
       << "\"materials\":[" << materials.str() << "],"
       << "\"samplers\":[{\"magFilter\":9729,\"minFilter\":9729,\"wrapS\":10497,\"wrapT\":10497}],"
       << "\"images\":[" << images.str() << "],\"textures\":[" << textures.str() << "],"
       << "\"accessors\":[" << accessors.str() << "],\"bufferViews\":[" << views.str() << "],"
       << "\"buffers\":[{\"byteLength\":" << bin.size() << "}]}";
  // The JSON is padded with spaces, which a parser skips. Both chunks must have their final size
  // before the lengths below are written.
  std::string js = json.str();
  while (js.size() % 4 != 0) js.push_back(' ');
  std::string out;
  Put(out, uint32_t{0x46546C67});
  Put(out, uint32_t{2});
  // The total counts the 12-byte file header and an 8-byte header for each of the two chunks,
  // besides their data.
  Put(out, static_cast<uint32_t>(12 + 8 + js.size() + 8 + bin.size()));
  Put(out, static_cast<uint32_t>(js.size()));
  Put(out, uint32_t{0x4E4F534A});
  out += js;
  Put(out, static_cast<uint32_t>(bin.size()));
  Put(out, uint32_t{0x004E4942});
  out += bin;
  std::ofstream f(path, std::ios::binary);
  f.write(out.data(), static_cast<std::streamsize>(out.size()));
  f.close();
  return f ? true : Fail(error, path);
}

}  // namespace sim

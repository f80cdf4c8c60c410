/*
 * Flattens a home into one byte record and rebuilds it from such a record. The fields follow each
 * other without names or tags, so Encode and Decode must handle them in the same order, and a
 * change to one needs the same change in the other. Decode fills the home's plain arrays first,
 * then tests how they refer to each other, and returns the home only once the last test has
 * passed; a failed test leaves by exception through Check.
 */
#include "sim/HomeSerializer.h"

#include <stdexcept>
#include <string>

#include "engine/core/ByteStream.h"

namespace sim {
namespace {

constexpr uint32_t kMagic = 0x484d4831;  // "HMH1"

// The sizes add up without hidden gaps: 4 + 4 + 4 + 4 + 1 + 3 = 20. Naming the last three bytes
// lets Encode set them to zero instead of leaving them undefined.
struct WireMaterial {
  Color32 base, second;
  float scale;
  int32_t texture;
  uint8_t pattern;
  uint8_t pad[3];
};
static_assert(sizeof(WireMaterial) == 20);

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

std::vector<uint8_t> HomeSerializer::Encode(const Home& home) {
  engine::ByteWriter o;
  o.U32(kMagic);
  o.Text(home.name);
  o.Array(home.vertices);
  o.Array(home.indices);
  o.Array(home.triangleMaterial);
  std::vector<WireMaterial> materials;
  for (const Material& m : home.materials)
    materials.push_back(
        {m.base, m.second, m.scale, m.texture, static_cast<uint8_t>(m.pattern), {}});
  o.Array(materials);
  o.Array(home.vertexColors);
  o.Array(home.uvs);
  o.U32(static_cast<uint32_t>(home.textures.size()));
  for (const Texture& t : home.textures) {
    o.Value<int32_t>(t.width);
    o.Value<int32_t>(t.height);
    o.Array(t.rgb);
  }
  return std::move(o.bytes);
}

std::unique_ptr<Home> HomeSerializer::Decode(std::string_view bytes, const MeshFileLimits& limits) {
  engine::ByteReader in(bytes);
  Check(in.U32() == kMagic, "not a home record");
  auto home = std::make_unique<Home>();
  home->name = in.Text();
  home->vertices = in.Array<Vector3>();
  home->indices = in.Array<uint32_t>();
  home->triangleMaterial = in.Array<uint16_t>();
  const std::vector<WireMaterial> materials = in.Array<WireMaterial>();
  home->vertexColors = in.Array<Color32>();
  home->uvs = in.Array<Vector2>();
  const size_t textures = in.Count(12);
  size_t textureBytes = 0;
  for (size_t i = 0; i < textures; ++i) {
    Texture t;
    t.width = in.Value<int32_t>();
    t.height = in.Value<int32_t>();
    t.rgb = in.Array<uint8_t>();
    // The signs are tested first, since a negative size cast to size_t would become huge. A 2 by 3
    // texture must bring exactly 18 bytes.
    Check(t.width > 0 && t.height > 0 &&
              t.rgb.size() == static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 3,
          "a texture's size does not match its pixels");
    textureBytes += t.rgb.size();
    home->textures.push_back(std::move(t));
  }
  Check(in.AtEnd(), "bytes after the home");
  Check(textureBytes <= limits.maxTextureBytes, "the textures are too large");
  Check(home->vertices.size() <= limits.maxVertices, "too many vertices");
  const size_t triangles = home->indices.size() / 3;
  // The division rounds down, so the remainder is tested as well: 7 indices would otherwise pass
  // as 2 triangles.
  Check(home->indices.size() % 3 == 0 && triangles <= limits.maxTriangles,
        "the triangles are not whole or too many");
  Check(home->triangleMaterial.size() == triangles, "a triangle without its material");
  Check(home->vertexColors.size() == home->vertices.size() &&
            home->uvs.size() == home->vertices.size(),
        "vertex colours or texture coordinates do not match the vertices");
  for (uint32_t i : home->indices) Check(i < home->vertices.size(), "an index past the vertices");
  for (const WireMaterial& w : materials) {
    // Tested while still a plain byte, before the cast to Pattern below. A texture of -1 means
    // none.
    Check(w.pattern <= static_cast<uint8_t>(Pattern::Texture), "an unknown material pattern");
    Check(w.texture >= -1 && w.texture < static_cast<int32_t>(home->textures.size()),
          "a material names a texture there is not");
    home->materials.push_back(
        {w.base, w.second, static_cast<Pattern>(w.pattern), w.scale, w.texture});
  }
  // Has to follow the loop above, which fills the home's materials; before it, every reference
  // would fail.
  for (uint16_t m : home->triangleMaterial)
    Check(m < home->materials.size(), "a triangle names a material there is not");
  return home;
}

}  // namespace sim

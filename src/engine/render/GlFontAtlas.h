#pragma once
// The 3D texts' font: Latin-1 glyphs baked once into a GL texture, any other character baked into
// its free rows the first time a text shows it (from the main font, else from the installed font
// fontconfig finds for it), and the layout of a text into textured quads in the text's own units
// (x right, y up, anchored as asked). Frame thread, with the renderer's context current.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <stb_truetype.h>

#include "engine/render/GlApi.h"
#include "engine/render/TextMesh.h"

namespace engine {

class GlFontAtlas {
 public:
  GlFontAtlas();
  GlFontAtlas(const GlFontAtlas&) = delete;
  GlFontAtlas& operator=(const GlFontAtlas&) = delete;
  ~GlFontAtlas();

  // False (logged) when the file is missing or cannot be baked; texts are then not drawn.
  bool Load(const std::filesystem::path& file);
  GLuint texture() const { return texture_; }

  // Six vertices (x, y, z, s, t) per glyph into `out`, which is emptied first.
  void Layout(const std::u32string& text, float characterSize, TextAnchor anchor,
              std::vector<float>& out) const;

 private:
  // The glyph of a character: Latin-1 from the first bake, others baked on first use; '?' when
  // no font has it or the atlas is full.
  const stbtt_bakedchar& Glyph(char32_t c) const;
  bool BakeExtra(char32_t c, stbtt_bakedchar& out) const;

  std::vector<stbtt_bakedchar> glyphs_;
  GLuint texture_ = 0;
  float ascent_;
  std::vector<unsigned char> mainData_;
  mutable std::unordered_map<char32_t, stbtt_bakedchar> extra_;
  mutable std::map<std::string, std::vector<unsigned char>> faces_;  // file -> bytes
  mutable int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;  // the free rows' packing
};

}  // namespace engine

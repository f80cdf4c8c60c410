#pragma once
// The 3D texts' font: Latin-1 glyphs baked once into a GL texture, and the layout of a text into
// textured quads in the text's own units (x right, y up, anchored as asked). Frame thread, with the
// renderer's context current.

#include <cstdint>
#include <filesystem>
#include <string>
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
  std::vector<stbtt_bakedchar> glyphs_;
  GLuint texture_ = 0;
  float ascent_;
};

}  // namespace engine

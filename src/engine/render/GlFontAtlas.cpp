/*
 * Turns UTF-32 text into textured triangles, using one 1024 x 1024 single-channel texture of
 * 48-pixel glyphs. Load bakes the Latin-1 range at the top and keeps the font's bytes; Layout then
 * measures and places text, asking Glyph for each character. On the first use of a character
 * outside that range, Glyph has BakeExtra render it from the main font or a fallback face and
 * upload it further down. So Layout, though const, can rebind GL_TEXTURE_2D and needs the GL
 * context current, as Load does.
 */
#include "engine/render/GlFontAtlas.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "engine/core/HostLog.h"
#include "engine/render/FontFallback.h"
#include "engine/render/GlyphImage.h"

namespace engine {
namespace {

constexpr float kFontPixels = 48.0f;
constexpr int kAtlasSize = 1024;
constexpr int kFirstGlyph = 32;
constexpr int kGlyphCount = 224;  // Latin-1 without the control block

// True for U+0020 to U+00FF (32 + 224 - 1 = 255), the characters that index glyphs_ directly.
bool Latin1(char32_t c) { return c >= kFirstGlyph && c < kFirstGlyph + kGlyphCount; }

}  // namespace

// 48 x 0.76 = 36.48 pixels serves until Load reads the font's own ascent.
GlFontAtlas::GlFontAtlas() : ascent_(kFontPixels * 0.76f) {}

GlFontAtlas::~GlFontAtlas() {
  if (texture_) glDeleteTextures(1, &texture_);
}

bool GlFontAtlas::Load(const std::filesystem::path& file) {
  const std::string path = file.string();
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
  if (!GlyphImage::Readable(data, 0)) {
    HostLog::Error("GlRenderer: no font at " + path +
                   " (missing or cut short); 3D texts are not drawn");
    return false;
  }
  glyphs_.resize(kGlyphCount);
  std::vector<unsigned char> bitmap(static_cast<size_t>(kAtlasSize) * kAtlasSize);
  // A positive result is the first unused row; zero or less means the glyphs did not all fit, and
  // the load fails.
  const int used = stbtt_BakeFontBitmap(data.data(), 0, kFontPixels, bitmap.data(), kAtlasSize,
                                        kAtlasSize, kFirstGlyph, kGlyphCount, glyphs_.data());
  if (used <= 0) {
    HostLog::Error("GlRenderer: font " + path + " could not be baked");
    return false;
  }
  shelfY_ = used + 1;  // other characters go into the rows below
  stbtt_fontinfo info;
  if (stbtt_InitFont(&info, data.data(), 0) != 0) {
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &asc, &desc, &gap);
    const float s = stbtt_ScaleForPixelHeight(&info, kFontPixels);
    ascent_ = static_cast<float>(asc) * s;
  }
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasSize, kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE,
               bitmap.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Kept because BakeExtra searches these bytes before any fallback face.
  mainData_ = std::move(data);
  return true;
}

const stbtt_bakedchar& GlFontAtlas::Glyph(char32_t c) const {
  if (Latin1(c)) return glyphs_[static_cast<size_t>(c) - kFirstGlyph];
  const stbtt_bakedchar& unknown = glyphs_['?' - kFirstGlyph];
  if (c == U'\r' || texture_ == 0) return unknown;
  auto it = extra_.find(c);
  if (it == extra_.end()) {
    stbtt_bakedchar g = unknown;
    if (!BakeExtra(c, g)) g = unknown;
    it = extra_.emplace(c, g).first;  // also a miss, so it is tried once
  }
  return it->second;
}

bool GlFontAtlas::BakeExtra(char32_t c, stbtt_bakedchar& out) const {
  std::optional<GlyphImage> g = GlyphImage::Render(mainData_, 0, c, kFontPixels);
  if (!g) {
    const std::optional<FontFace> face = FontFallback::FaceWith(c);
    if (!face) return false;
    // A fallback file's bytes stay for later characters; a failed read leaves the entry empty, so
    // the next character needing that file reads it again.
    std::vector<unsigned char>& bytes = faces_[face->file.string()];
    if (bytes.empty()) {
      std::ifstream in(face->file, std::ios::binary | std::ios::ate);
      bytes.resize(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())));
      in.seekg(0);
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!in) bytes.clear();
    }
    g = GlyphImage::Render(bytes, face->index, c, kFontPixels);
    if (!g) return false;
  }
  const int w = g->width, h = g->height;
  // With shelfX_ at 1000, a glyph 30 wide needs 1031 columns, so it starts a new row below the
  // tallest glyph of this one. The spare pixel keeps linear filtering from picking up a neighbour.
  if (shelfX_ + w + 1 > kAtlasSize) {  // the next row
    shelfX_ = 0;
    shelfY_ += shelfH_ + 1;
    shelfH_ = 0;
  }
  if (w > kAtlasSize || shelfY_ + h + 1 > kAtlasSize) {
    HostLog::Warning("GlRenderer: the 3D text atlas is full; more characters show as ?");
    return false;
  }
  if (w > 0 && h > 0) {
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Under GL's default alignment of 4, a 13-pixel row would be read as 16 bytes and the glyph
    // would come out sheared.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, shelfX_, shelfY_, w, h, GL_RED, GL_UNSIGNED_BYTE,
                    g->coverage.data());
  }
  out.x0 = static_cast<unsigned short>(shelfX_);
  out.y0 = static_cast<unsigned short>(shelfY_);
  out.x1 = static_cast<unsigned short>(shelfX_ + w);
  out.y1 = static_cast<unsigned short>(shelfY_ + h);
  out.xoff = static_cast<float>(g->left);
  out.yoff = static_cast<float>(g->top);
  out.xadvance = g->advance;
  shelfX_ += w + 1;
  shelfH_ = std::max(shelfH_, h);
  return true;
}

// Replaces out with six vertices per character, each x, y, z = 0, s, t; a newline adds none. Lines
// are characterSize apart.
void GlFontAtlas::Layout(const std::u32string& text, float characterSize, TextAnchor anchor,
                         std::vector<float>& out) const {
  out.clear();
  if (texture_ == 0) return;
  const float scale = characterSize / kFontPixels;
  // Line widths for the anchor.
  std::vector<float> widths(1, 0.0f);
  for (char32_t c : text) {
    if (c == U'\n') {
      widths.push_back(0.0f);
      continue;
    }
    widths.back() += Glyph(c).xadvance;
  }
  const float lineH = kFontPixels;
  const float blockH = lineH * static_cast<float>(widths.size());
  float top = 0.0f;
  // Two lines make blockH 96: the block's top edge lies at 0, 48 or 96 above the anchor.
  switch (anchor) {
    case TextAnchor::UpperLeft:
    case TextAnchor::UpperCenter:
      top = 0.0f;
      break;
    case TextAnchor::MiddleLeft:
    case TextAnchor::MiddleCenter:
      top = blockH * 0.5f;
      break;
    case TextAnchor::LowerCenter:
      top = blockH;
      break;
  }
  const bool centred = anchor != TextAnchor::UpperLeft && anchor != TextAnchor::MiddleLeft;
  size_t line = 0;
  float x = centred ? -widths[0] * 0.5f : 0.0f;
  float y = 0.0f;  // baked quads are in pixels with y down from the baseline
  const float baseline0 = top - ascent_;
  for (char32_t c : text) {
    if (c == U'\n') {
      ++line;
      x = centred ? -widths[line] * 0.5f : 0.0f;
      y += lineH;
      continue;
    }
    stbtt_aligned_quad q;
    // Advances x by the glyph's advance and snaps the quad to whole atlas pixels.
    stbtt_GetBakedQuad(&Glyph(c), kAtlasSize, kAtlasSize, 0, &x, &y, &q, 1);
    const float x0 = q.x0 * scale, x1 = q.x1 * scale;
    // Subtracting flips y to point up: with top 0 and ascent 36.48, the second line's baseline is
    // at -84.48 before scaling.
    const float y0 = (baseline0 - q.y0) * scale, y1 = (baseline0 - q.y1) * scale;
    const float quad[6][5] = {{x0, y0, 0, q.s0, q.t0}, {x1, y0, 0, q.s1, q.t0},
                              {x1, y1, 0, q.s1, q.t1}, {x0, y0, 0, q.s0, q.t0},
                              {x1, y1, 0, q.s1, q.t1}, {x0, y1, 0, q.s0, q.t1}};
    for (const auto& v : quad) out.insert(out.end(), std::begin(v), std::end(v));
  }
}

}  // namespace engine

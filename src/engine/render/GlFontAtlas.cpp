/*
 * Bakes one block of glyphs at a fixed pixel size into a single-channel texture and turns strings
 * into triangles that sample it. Loading fills the glyph table, the ascent and the texture, and a
 * nonzero texture name marks that it succeeded: layout yields nothing while it is 0. Layout walks
 * the text twice, first to measure the lines for centring, then to emit quads, so both walks must
 * map characters to glyphs the same way.
 */
#include "engine/render/GlFontAtlas.h"

#include <fstream>
#include <iterator>

#include "engine/core/HostLog.h"

namespace engine {
namespace {

constexpr float kFontPixels = 48.0f;
constexpr int kAtlasSize = 1024;
constexpr int kFirstGlyph = 32;
constexpr int kGlyphCount = 224;  // Latin-1 without the control block

// Anything outside 32..255 becomes '?', so the result always fits the baked table; 'A' (65) gives
// 33.
int GlyphIndex(char32_t c) {
  return (c >= kFirstGlyph && c < kFirstGlyph + kGlyphCount) ? static_cast<int>(c) - kFirstGlyph
                                                             : '?' - kFirstGlyph;
}

}  // namespace

// An estimate that stands until Load reads the font's own metrics.
GlFontAtlas::GlFontAtlas() : ascent_(kFontPixels * 0.76f) {}

GlFontAtlas::~GlFontAtlas() {
  if (texture_) glDeleteTextures(1, &texture_);
}

bool GlFontAtlas::Load(const std::filesystem::path& file) {
  const std::string path = file.string();
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
  if (data.empty()) {
    HostLog::Error("GlRenderer: no font at " + path + "; 3D texts are not drawn");
    return false;
  }
  glyphs_.resize(kGlyphCount);
  std::vector<unsigned char> bitmap(static_cast<size_t>(kAtlasSize) * kAtlasSize);
  if (stbtt_BakeFontBitmap(data.data(), 0, kFontPixels, bitmap.data(), kAtlasSize, kAtlasSize,
                           kFirstGlyph, kGlyphCount, glyphs_.data()) == 0) {
    HostLog::Error("GlRenderer: font " + path + " could not be baked");
    return false;
  }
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
  return true;
}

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
    // Widths stay in font pixels, one entry per line even for empty text; the scale is applied
    // when the quads are written.
    widths.back() += glyphs_[static_cast<size_t>(GlyphIndex(c))].xadvance;
  }
  const float lineH = kFontPixels;
  const float blockH = lineH * static_cast<float>(widths.size());
  float top = 0.0f;
  switch (anchor) {
    case TextAnchor::UpperLeft:
    case TextAnchor::UpperCenter:
      top = 0.0f;
      break;
    case TextAnchor::MiddleLeft:
    case TextAnchor::MiddleCenter:
      // Two lines make a block of 96 pixels, so the first line's top sits 48 above the anchor.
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
    stbtt_GetBakedQuad(glyphs_.data(), kAtlasSize, kAtlasSize, GlyphIndex(c), &x, &y, &q, 1);
    const float x0 = q.x0 * scale, x1 = q.x1 * scale;
    // Subtracting flips y to point up. With an ascent of 36 and an upper anchor, baseline0 is -36;
    // a glyph edge 30 above the baseline has q.y0 = -30 and lands at -6, just under the anchor.
    const float y0 = (baseline0 - q.y0) * scale, y1 = (baseline0 - q.y1) * scale;
    const float quad[6][5] = {{x0, y0, 0, q.s0, q.t0}, {x1, y0, 0, q.s1, q.t0},
                              {x1, y1, 0, q.s1, q.t1}, {x0, y0, 0, q.s0, q.t0},
                              {x1, y1, 0, q.s1, q.t1}, {x0, y1, 0, q.s0, q.t1}};
    for (const auto& v : quad) out.insert(out.end(), std::begin(v), std::end(v));
  }
}

}  // namespace engine

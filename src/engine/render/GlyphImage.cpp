#include "engine/render/GlyphImage.h"

#include <stb_truetype.h>

namespace engine {
namespace {

uint32_t U16(const unsigned char* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t U32(const unsigned char* p) { return U16(p) << 16 | U16(p + 2); }

}  // namespace

// stb_truetype follows the offsets in the file without knowing its size, so a font cut short (a
// partial copy) would be read past its end: the collection header, the face's table directory
// and every table it lists must lie within the bytes.
bool GlyphImage::Readable(std::span<const unsigned char> font, int faceIndex) {
  const uint64_t size = font.size();
  const unsigned char* d = font.data();
  if (size < 12 || faceIndex < 0) return false;
  if (d[0] == 't' && d[1] == 't' && d[2] == 'c' && d[3] == 'f' &&
      12 + 4 * (static_cast<uint64_t>(faceIndex) + 1) > size)
    return false;
  const int offset = stbtt_GetFontOffsetForIndex(d, faceIndex);
  if (offset < 0 || static_cast<uint64_t>(offset) + 12 > size) return false;
  const uint64_t tables = U16(d + offset + 4);
  if (static_cast<uint64_t>(offset) + 12 + 16 * tables > size) return false;
  for (uint64_t i = 0; i < tables; ++i) {
    const unsigned char* record = d + offset + 12 + 16 * i;
    if (static_cast<uint64_t>(U32(record + 8)) + U32(record + 12) > size) return false;
  }
  return true;
}

namespace {

// The outline of a simple TrueType glyph lies within the file (its place comes from the index
// table, which a damaged font may point anywhere).
bool OutlineInside(const stbtt_fontinfo& info, int glyph, uint64_t size) {
  if (info.glyf == 0) return true;  // outlines of another kind
  if (glyph >= info.numGlyphs) return false;
  const unsigned char* loca = info.data + info.loca;
  const auto g = static_cast<uint64_t>(glyph);
  const uint64_t end = info.indexToLocFormat == 0 ? 2u * U16(loca + 2 * (g + 1))
                                                  : U32(loca + 4 * (g + 1));
  return static_cast<uint64_t>(info.glyf) + end <= size;
}

}  // namespace

std::optional<GlyphImage> GlyphImage::Render(std::span<const unsigned char> font, int faceIndex,
                                             char32_t codepoint, float pixelHeight) {
  if (font.empty() || pixelHeight <= 0.0f || !Readable(font, faceIndex)) return std::nullopt;
  const unsigned char* bytes = font.data();
  const int offset = stbtt_GetFontOffsetForIndex(bytes, faceIndex);
  stbtt_fontinfo info;
  if (offset < 0 || stbtt_InitFont(&info, bytes, offset) == 0) return std::nullopt;
  const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(codepoint));
  if (glyph == 0 || !OutlineInside(info, glyph, font.size())) return std::nullopt;
  const float scale = stbtt_ScaleForPixelHeight(&info, pixelHeight);
  GlyphImage out;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
  out.advance = static_cast<float>(advance) * scale;
  if (x1 > x0 && y1 > y0) {
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.left = x0;
    out.top = y0;
    out.coverage.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    stbtt_MakeGlyphBitmap(&info, out.coverage.data(), out.width, out.height, out.width, scale,
                          scale, glyph);
  } else if (stbtt_IsGlyphEmpty(&info, glyph) == 0) {
    return std::nullopt;  // an outline too small to show, or none the rasteriser can read
  }
  return out;
}

}  // namespace engine

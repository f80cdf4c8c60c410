#include "engine/render/GlyphImage.h"

#include <stb_truetype.h>

namespace engine {

std::optional<GlyphImage> GlyphImage::Render(std::span<const unsigned char> font, int faceIndex,
                                             char32_t codepoint, float pixelHeight) {
  if (font.empty() || pixelHeight <= 0.0f) return std::nullopt;
  const unsigned char* bytes = font.data();
  const int offset = stbtt_GetFontOffsetForIndex(bytes, faceIndex);
  stbtt_fontinfo info;
  if (offset < 0 || stbtt_InitFont(&info, bytes, offset) == 0) return std::nullopt;
  const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(codepoint));
  if (glyph == 0) return std::nullopt;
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

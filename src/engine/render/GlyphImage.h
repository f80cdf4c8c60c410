#pragma once
// One character of a TrueType face rasterised as coverage bytes, for atlases that cannot look the
// character up themselves (the 2D pages' library keeps characters in 16 bits, so emoji and other
// characters beyond the basic plane are drawn from images made here). Sized as that library sizes
// its faces: the face's whole height (ascent less descent) is `pixelHeight`. Any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

struct GlyphImage {
  int width = 0, height = 0;      // pixels; 0 for a character that draws nothing (a space)
  int left = 0;                   // from the pen position to the image's left edge
  int top = 0;                    // from the baseline to the image's top row, downwards (negative)
  float advance = 0.0f;           // where the next character's pen goes
  std::vector<uint8_t> coverage;  // width x height, rows top first

  // None when the face (of a collection: `faceIndex`) cannot be read or has no such character,
  // and for a file cut short. Faces whose glyphs are bitmaps only (colour emoji) have no outline
  // to rasterise: none too.
  // Whether the face's tables lie within the bytes: false for a file cut short, which font
  // readers that follow its offsets blindly (this one, the pages' library) would read past.
  static bool Readable(std::span<const unsigned char> font, int faceIndex);

  static std::optional<GlyphImage> Render(std::span<const unsigned char> font, int faceIndex,
                                          char32_t codepoint, float pixelHeight);
};

}  // namespace engine

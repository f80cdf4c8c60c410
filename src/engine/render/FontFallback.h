#pragma once
// Where a character the main font lacks can be drawn from: the face fontconfig picks for it among
// the system's fonts (Noto for Chinese, Japanese, Korean and many other scripts, when installed).
// Answers are cached per character; without fontconfig, or when no font has the character, there
// is none. Frame thread only.

#include <filesystem>
#include <optional>

namespace engine {

struct FontFace {
  std::filesystem::path file;
  int index = 0;  // the face within a collection (.ttc)
  bool operator==(const FontFace&) const = default;
};

class FontFallback {
 public:
  static std::optional<FontFace> FaceWith(char32_t codepoint);
  // Whether the face has a glyph for the character (false without fontconfig).
  static bool Has(const FontFace& face, char32_t codepoint);
};

}  // namespace engine

#include "engine/render/FontFallback.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include <fontconfig/fontconfig.h>

#include "engine/core/HostLog.h"

namespace engine {

namespace {
bool Ready() {
  static const bool ready = [] {
    if (FcInit() != FcTrue) return false;
    std::atexit(FcFini);  // its caches go with the process, not as leaks
    return true;
  }();
  return ready;
}
}  // namespace

bool FontFallback::Has(const FontFace& face, char32_t codepoint) {
  // Asked once per character (the callers remember the answer). The character set is not kept:
  // fontconfig links its parts by offsets, which leak checkers cannot follow.
  if (!Ready()) return false;
  int count = 0;
  FcPattern* p = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(face.file.c_str()), face.index,
                                 nullptr, &count);
  if (p == nullptr) return false;
  FcCharSet* set = nullptr;
  const bool has = FcPatternGetCharSet(p, FC_CHARSET, 0, &set) == FcResultMatch &&
                   FcCharSetHasChar(set, static_cast<FcChar32>(codepoint));
  FcPatternDestroy(p);
  return has;
}

std::optional<FontFace> FontFallback::FaceWith(char32_t codepoint) {
  static std::unordered_map<char32_t, std::optional<FontFace>> cache;
  const bool ready = Ready();
  if (const auto it = cache.find(codepoint); it != cache.end()) return it->second;
  std::optional<FontFace> face;
  if (ready) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, static_cast<FcChar32>(codepoint));
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    // The best match is some font even when none has the character: it must really have it.
    FcCharSet* has = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (match != nullptr && FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
        FcCharSetHasChar(has, static_cast<FcChar32>(codepoint)) &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      face = FontFace{reinterpret_cast<const char*>(file), index};
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
  }
  if (!face)
    HostLog::Info("Font: no installed font has U+" + [codepoint] {
      char text[16];
      std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(codepoint));
      return std::string(text);
    }());
  cache.emplace(codepoint, face);
  return face;
}

}  // namespace engine

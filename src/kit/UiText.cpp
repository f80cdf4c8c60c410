/*
 * Steps through UTF-8 text by code point and checks or formats short strings. Decode does the
 * stepping for Trim, CutToUtf16Units and Utf16Units; it advances by at least one byte, so their
 * loops end on malformed input too. ParseInt32 and IsGuid trim first and then judge everything
 * that is left.
 */
#include "kit/UiText.h"

#include <charconv>

namespace havrelo::uitext {
namespace {

// Decodes one UTF-8 sequence at `i`; returns its length in bytes (1 for an invalid byte) and the
// code point in `cp` (the byte itself when invalid).
size_t Decode(std::string_view s, size_t i, uint32_t& cp) {
  // The caller must make sure that i is inside the text; only the following bytes are
  // bounds-checked, by cont.
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k])); };
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // Lead bytes C0 and C1 could only spell values below 0x80 in a longer form, so they are refused.
  // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
  if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && cont(1)) {
    cp = ((b0 & 0x1Fu) << 6) | (byte(1) & 0x3F);
    return 2;
  }
  if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    cp = ((b0 & 0x0Fu) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    // Overlong forms and surrogates fall through to the single-byte result: ED A0 80 would be
    // 0xD800, so ED is returned alone.
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return 3;
  }
  if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    cp = ((b0 & 0x07u) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
         (byte(3) & 0x3F);
    if (cp >= 0x10000 && cp <= 0x10FFFF) return 4;
  }
  cp = b0;
  return 1;
}

bool IsSpace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool AllHex(std::string_view s) {
  for (char c : s)
    if (!IsHex(c)) return false;
  return true;
}

bool IsGroupedGuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    // Groups of 8-4-4-4-12 put the hyphens at 8, 13, 18 and 23.
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? s[i] != '-' : !IsHex(s[i])) return false;
  }
  return true;
}

}  // namespace

std::string Trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    uint32_t cp = 0;
    const size_t n = Decode(text, begin, cp);
    if (!IsSpace(cp)) break;
    begin += n;
  }
  // Walk forward remembering where the last non-space character ended.
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    uint32_t cp = 0;
    const size_t n = Decode(text, i, cp);
    i += n;
    if (!IsSpace(cp)) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string CutToUtf16Units(std::string_view text, size_t units) {
  size_t used = 0;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    const size_t n = Decode(text, i, cp);
    const size_t need = cp >= 0x10000 ? 2 : 1;
    // With two units allowed, "a" followed by an emoji stops after "a": the emoji would bring the
    // count to 3.
    if (used + need > units) break;
    used += need;
    i += n;
  }
  return std::string(text.substr(0, i));
}

size_t Utf16Units(std::string_view text) {
  size_t used = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    i += Decode(text, i, cp);
    used += cp >= 0x10000 ? 2 : 1;
  }
  return used;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  const std::string t = Trim(text);
  // The view points into t, which must stay alive while s is used.
  std::string_view s = t;
  // from_chars reads a minus sign but not a plus, so a plus is dropped first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // "12.5" stops at the dot and 2147483648 reports out of range; both give nullopt.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

bool IsGuid(std::string_view text) {
  const std::string t = Trim(text);
  std::string_view s = t;
  if (s.size() == 32) return AllHex(s);
  // 38 is the 36 grouped characters plus a matching pair of brackets.
  if (s.size() == 38 &&
      ((s.front() == '{' && s.back() == '}') || (s.front() == '(' && s.back() == ')')))
    s = s.substr(1, 36);
  return IsGroupedGuid(s);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string GroupedCount(size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: for 1234567, before the 2 and
    // before the 5. The test on i prevents a leading comma for 123.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace havrelo::uitext

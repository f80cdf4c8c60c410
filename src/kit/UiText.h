#pragma once
// Text rules the screens share: trimming as the platform's string trim does, cutting a text to a
// number of UTF-16 code units without splitting a character, decimal integers, and the GUID test
// of the service onboarding and the scan page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace havrelo::uitext {

// Without leading and trailing white space (ASCII and the Unicode space characters).
std::string Trim(std::string_view text);

// The longest prefix of `text` (UTF-8) that is at most `units` UTF-16 code units long. A
// character that needs two units is kept whole or left out, never halved. Invalid UTF-8 bytes
// count as one unit each and are kept as they are.
std::string CutToUtf16Units(std::string_view text, size_t units);

// The length of `text` (UTF-8) in UTF-16 code units, counted as CutToUtf16Units counts them.
size_t Utf16Units(std::string_view text);

// A trimmed decimal int32 with an optional sign; nullopt for anything else (empty, a fraction,
// out of range).
std::optional<int32_t> ParseInt32(std::string_view text);

// Whether the text is a GUID in one of its standard forms: 32 hexadecimal digits, either plain or
// grouped 8-4-4-4-12 with hyphens, the grouped form optionally in braces or parentheses.
// Surrounding white space is allowed.
bool IsGuid(std::string_view text);

// A count with its thousands grouped by commas: 1234567 -> "1,234,567".
std::string GroupedCount(size_t n);

// Case-insensitive equality for ASCII letters; other bytes must match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace havrelo::uitext

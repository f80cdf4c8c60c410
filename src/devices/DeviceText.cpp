/*
 * Compares, formats and encodes text held as UTF-8 strings. Collate orders by the user's language
 * through one ICU collator, built on first use and shared under a mutex; ResetLocale discards it
 * so that the next Collate reads the environment again. The other functions keep no state.
 */
#include "devices/DeviceText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace havrelo {
namespace {

// The ICU locale of the environment's collation setting; the root locale for C, POSIX or none.
icu::Locale UserLocale() {
  // The first variable that is set and not empty decides, so LC_ALL=C gives the root locale even
  // with LANG=de_DE.
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    const std::string_view value(v);
    // Cuts off the encoding and modifier: de_DE.UTF-8 becomes de_DE.
    const std::string_view name = value.substr(0, value.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") break;
    return icu::Locale(std::string(name).c_str());
  }
  return icu::Locale::getRoot();
}

// Get does not lock: callers hold mutex until they finish with the returned pointer, which
// ResetLocale would free.
struct CollatorHolder {
  std::mutex mutex;
  std::unique_ptr<icu::Collator> collator;

  icu::Collator* Get() {
    if (!collator) {
      UErrorCode status = U_ZERO_ERROR;
      const icu::Locale locale = UserLocale();
      collator.reset(icu::Collator::createInstance(locale, status));
      if (U_FAILURE(status) || !collator) {
        // ICU calls do nothing when handed a failed status, so it is cleared before the retry.
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
      }
    }
    return collator.get();
  }
};

CollatorHolder& Holder() {
  static CollatorHolder holder;
  return holder;
}

icu::UnicodeString FromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

}  // namespace

// Gives a negative, zero or positive result, falling back to byte order when no collator can be
// made or ICU reports an error.
int DeviceText::Collate(std::string_view a, std::string_view b) {
  auto& holder = Holder();
  std::lock_guard lock(holder.mutex);
  icu::Collator* c = holder.Get();
  if (c == nullptr) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                     icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a.compare(b);
  return static_cast<int>(r);
}

// Uses full Unicode case folding, not tied to a locale: "Straße" equals "STRASSE".
bool DeviceText::EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return FromUtf8(a).caseCompare(FromUtf8(b), U_FOLD_CASE_DEFAULT) == 0;
}

bool DeviceText::Contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

std::string DeviceText::LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Replaces {n} by argument n, counting from 0: "{1} of {0}" with 5 and 2 gives "2 of 5".
// Placeholders without an argument are copied as they stand, and inserted text is not scanned
// again.
std::string DeviceText::Format(std::string_view pattern,
                               std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 64);
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      const size_t close = pattern.find('}', i);
      if (close != std::string_view::npos && close > i + 1) {
        const std::string_view digits = pattern.substr(i + 1, close - i - 1);
        // At most two digits count as a number, so a long run of digits cannot wrap round to a
        // valid index.
        bool numeric = digits.size() <= 2;
        size_t index = 0;
        for (char d : digits) {
          if (d < '0' || d > '9') numeric = false;
          index = index * 10 + static_cast<size_t>(d - '0');
        }
        if (numeric && index < args.size()) {
          out += *(args.begin() + index);
          i = close;
          continue;
        }
      }
    }
    out += pattern[i];
  }
  return out;
}

// Works byte by byte, so a UTF-8 character can become several escapes: "a/é" gives "a%2F%C3%A9".
std::string DeviceText::EncodePathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  // "." and ".." are dot segments that a peer would resolve away.
  if (out == "." || out == "..") {
    std::string dots;
    for (size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

void DeviceText::ResetLocale() {
  auto& holder = Holder();
  std::lock_guard lock(holder.mutex);
  holder.collator.reset();
}

}  // namespace havrelo

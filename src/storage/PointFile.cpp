/*
 * Converts points to and from text lines without using the locale. Writing puts digits straight
 * into a stack buffer and appends the finished line once. Reading first tries a fast path for
 * plain short numbers; whatever that declines is split into fields and parsed again by a stricter
 * route that can name the error. The separator is given when writing and recognised in each field
 * when reading.
 */
#include "storage/PointFile.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fast_float/fast_float.h>

namespace havrelo {

namespace {

bool ParseFloatField(std::string_view field, float& out) {
  const char* first = field.data();
  const char* last = first + field.size();
  if (first != last && *first == '+') ++first;  // the parser does not take a plus sign
  if (first == last) return false;
  // A comma anywhere in the field makes it the decimal separator: "-1,25" reads as -1.25, while
  // "1.234,5" stops at the period and is refused.
  const char separator =
      std::memchr(first, ',', static_cast<size_t>(last - first)) != nullptr ? ',' : '.';
  const fast_float::parse_options options(fast_float::chars_format::fixed, separator);
  auto res = fast_float::from_chars_advanced(first, last, out, options);
  // The whole field must be used up, so "1.5x" fails. The parser also knows words such as "inf"
  // and "nan", which the last test refuses.
  return res.ec == std::errc() && res.ptr == last && std::isfinite(out);
}

bool ParseByteField(std::string_view field, uint8_t& out) {
  unsigned v = 0;
  // For an unsigned target from_chars takes no sign, so "-1" and "+1" fail, as does an empty
  // field.
  auto res = std::from_chars(field.data(), field.data() + field.size(), v);
  if (res.ec != std::errc() || res.ptr != field.data() + field.size() || v > 255) return false;
  out = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

namespace {

char* PutUInt(char* q, uint64_t v) {
  char tmp[24];
  int n = 0;
  // The digits come out lowest first and are then copied in reverse. The loop runs at least once,
  // so 0 gives "0"; the longest 64-bit value has 20 digits.
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *q++ = tmp[--n];
  return q;
}

// Room for the longest value: sign, 39 integer digits, separator, two decimals.
constexpr size_t kMaxFixed2 = 48;

char* PutFixed2(char* q, float value, char separator) {
  // A float has 24 significant bits, so value * 100 is exact in double, and so is adding one half
  // below 2^52: truncating that is exactly the two-decimal rounding of the float (halves away
  // from zero).
  const double scaled = static_cast<double>(value) * 100.0;
  // Values this large are whole numbers in a float, so the general conversion has nothing to
  // round. It puts a period, which is then exchanged for the wanted separator.
  if (!(std::fabs(scaled) < 4503599627370496.0)) {  // 2^52, and not NaN
    auto res = std::to_chars(q, q + kMaxFixed2, value, std::chars_format::fixed, 2);
    for (char* p = q; p != res.ptr; ++p)
      if (*p == '.') *p = separator;
    return res.ptr;
  }
  // The conversion truncates towards zero.
  auto hundredths = static_cast<int64_t>(scaled + std::copysign(0.5, scaled));
  // Tested after rounding, so -0.004 has become 0 by now and is written as "0.00" without a sign.
  // For 1.125 the value here is 113, which gives "1.13".
  if (hundredths < 0) {
    *q++ = '-';
    hundredths = -hundredths;
  }
  const auto magnitude = static_cast<uint64_t>(hundredths);
  q = PutUInt(q, magnitude / 100);
  *q++ = separator;
  *q++ = static_cast<char>('0' + magnitude % 100 / 10);
  *q++ = static_cast<char>('0' + magnitude % 10);
  return q;
}

}  // namespace

void PointFile::AppendFixed2(std::string& out, float value, char decimalSeparator) {
  char buf[kMaxFixed2];
  out.append(buf, PutFixed2(buf, value, decimalSeparator));
}

void PointFile::AppendLine(std::string& out, const engine::Vector3& p, engine::Color32 c,
                           char sep) {
  // Besides the three coordinates a line needs at most 15 bytes: five spaces, nine colour digits
  // and the line feed.
  char buf[3 * kMaxFixed2 + 16];
  char* q = PutFixed2(buf, p.x, sep);
  *q++ = ' ';
  q = PutFixed2(q, p.y, sep);
  *q++ = ' ';
  q = PutFixed2(q, p.z, sep);
  *q++ = ' ';
  q = PutUInt(q, c.r);
  *q++ = ' ';
  q = PutUInt(q, c.g);
  *q++ = ' ';
  q = PutUInt(q, c.b);
  *q++ = '\n';
  out.append(buf, q);
}

namespace {

// The common case in one pass: plain decimals of at most nine digits, which convert exactly
// (digits / 10^k with both exact in float is correctly rounded). Anything else goes to the
// general parser.
bool FastFloat(const char*& p, const char* end, float& out) {
  static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f};
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  uint32_t m = 0;
  int digits = 0;
  while (p != end && *p >= '0' && *p <= '9') {
    m = m * 10 + static_cast<uint32_t>(*p++ - '0');
    // Nine digits keep m within 32 bits and decimals within the table. A tenth may wrap m, but the
    // value is then dropped.
    if (++digits > 9) return false;
  }
  if (digits == 0) return false;
  int decimals = 0;
  if (p != end && (*p == '.' || *p == ',')) {
    ++p;
    while (p != end && *p >= '0' && *p <= '9') {
      m = m * 10 + static_cast<uint32_t>(*p++ - '0');
      ++decimals;
      if (++digits > 9) return false;
    }
    if (decimals == 0) return false;
  }
  // Up to 2^24 every integer is exact in a float. 167772.17 gives 16777217, one too many, and goes
  // to the general parser.
  if (m > (1u << 24)) return false;
  const float v = static_cast<float>(m) / kPow10[decimals];
  out = negative ? -v : v;
  return true;
}

bool FastByte(const char*& p, const char* end, uint8_t& out) {
  unsigned v = 0;
  int digits = 0;
  while (p != end && *p >= '0' && *p <= '9') {
    v = v * 10 + static_cast<unsigned>(*p++ - '0');
    // False means undecided here, not malformed: "0255" is declined but accepted by the general
    // parser.
    if (++digits > 3) return false;
  }
  if (digits == 0 || v > 255) return false;
  out = static_cast<uint8_t>(v);
  return true;
}

// Works on its own pointer and fills out only at the end, so after a false the general parser
// starts from an untouched line.
bool FastLine(std::string_view line, PointFileLine& out) {
  const char* p = line.data();
  const char* end = p + line.size();
  float xyz[3];
  uint8_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    if (!FastFloat(p, end, xyz[i]) || p == end || *p++ != ' ') return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (!FastByte(p, end, rgb[i])) return false;
    if (i < 2 && (p == end || *p++ != ' ')) return false;
  }
  if (p != end && *p != ' ') return false;
  out.position = {xyz[0], xyz[1], xyz[2]};
  out.color = engine::Color32(rgb[0], rgb[1], rgb[2], 255);
  return true;
}

}  // namespace

bool PointFile::ParseLine(std::string_view line, PointFileLine& out, std::string& error) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (FastLine(line, out)) return true;
  std::string_view fields[6];
  size_t count = 0;
  size_t start = 0;
  // Two spaces in a row yield an empty field, which fails later as not a number. An empty line
  // counts as one empty field, so the message says it found 1.
  while (count < 6) {
    const size_t space = line.find(' ', start);
    fields[count++] = line.substr(
        start, space == std::string_view::npos ? std::string_view::npos : space - start);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  if (count < 6) {
    // The quoted text is cut, so a damaged file cannot produce huge messages.
    error = "a point line needs six fields, found " + std::to_string(count) + ": \"" +
            std::string(line.substr(0, 80)) + "\"";
    return false;
  }
  float xyz[3];
  for (int i = 0; i < 3; ++i)
    if (!ParseFloatField(fields[i], xyz[i])) {
      error = "not a number: \"" + std::string(fields[i].substr(0, 40)) + "\"";
      return false;
    }
  uint8_t rgb[3];
  for (int i = 0; i < 3; ++i)
    if (!ParseByteField(fields[3 + i], rgb[i])) {
      error = "not a colour component 0..255: \"" + std::string(fields[3 + i].substr(0, 40)) + "\"";
      return false;
    }
  out.position = {xyz[0], xyz[1], xyz[2]};
  out.color = engine::Color32(rgb[0], rgb[1], rgb[2], 255);
  return true;
}

}  // namespace havrelo

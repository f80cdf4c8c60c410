#include "storage/PointFile.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace havrelo {

namespace {

void AppendUInt(std::string& out, uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

bool ParseFloatField(std::string_view field, float& out) {
  if (field.empty() || field.size() > 64) return false;
  char buf[65];
  size_t n = 0;
  for (char c : field) buf[n++] = c == ',' ? '.' : c;
  const char* first = buf;
  const char* last = buf + n;
  if (*first == '+') ++first;  // from_chars does not take a plus sign
  auto res = std::from_chars(first, last, out, std::chars_format::fixed);
  return res.ec == std::errc() && res.ptr == last && std::isfinite(out);
}

bool ParseByteField(std::string_view field, uint8_t& out) {
  unsigned v = 0;
  auto res = std::from_chars(field.data(), field.data() + field.size(), v);
  if (res.ec != std::errc() || res.ptr != field.data() + field.size() || v > 255) return false;
  out = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

void PointFile::AppendFixed2(std::string& out, float value, char decimalSeparator) {
  // A float has 24 significant bits, so value * 100 is exact in double and rounding it to an
  // integer is exactly the two-decimal rounding of the float's value.
  const double scaled = static_cast<double>(value) * 100.0;
  if (!(std::fabs(scaled) < 9.0e18)) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    for (char* p = buf; p != res.ptr; ++p)
      if (*p == '.') *p = decimalSeparator;
    out.append(buf, res.ptr);
    return;
  }
  const long long hundredths = std::llround(scaled);
  uint64_t magnitude = hundredths < 0 ? static_cast<uint64_t>(-hundredths) : static_cast<uint64_t>(hundredths);
  if (hundredths < 0) out.push_back('-');
  AppendUInt(out, magnitude / 100);
  out.push_back(decimalSeparator);
  const auto frac = static_cast<unsigned>(magnitude % 100);
  out.push_back(static_cast<char>('0' + frac / 10));
  out.push_back(static_cast<char>('0' + frac % 10));
}

void PointFile::AppendLine(std::string& out, const engine::Vector3& p, engine::Color32 c, char sep) {
  AppendFixed2(out, p.x, sep);
  out.push_back(' ');
  AppendFixed2(out, p.y, sep);
  out.push_back(' ');
  AppendFixed2(out, p.z, sep);
  out.push_back(' ');
  AppendUInt(out, c.r);
  out.push_back(' ');
  AppendUInt(out, c.g);
  out.push_back(' ');
  AppendUInt(out, c.b);
  out.push_back('\n');
}

bool PointFile::ParseLine(std::string_view line, PointFileLine& out, std::string& error) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view fields[6];
  size_t count = 0;
  size_t start = 0;
  while (count < 6) {
    const size_t space = line.find(' ', start);
    fields[count++] = line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  if (count < 6) {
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

// Any text given to the point-line parser, line by line: a point or a reason, never a crash; a
// parsed point written back out parses again.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/PointFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error, line;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view one = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    havrelo::PointFileLine p;
    if (!havrelo::PointFile::ParseLine(one, p, error)) continue;
    if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) ||
        !std::isfinite(p.position.z))
      continue;
    for (const char separator : {'.', ','}) {
      line.clear();
      havrelo::PointFile::AppendLine(line, p.position, p.color, separator);
      line.pop_back();
      havrelo::PointFileLine again;
      if (!havrelo::PointFile::ParseLine(line, again, error)) std::abort();
      if (again.color.r != p.color.r || again.color.g != p.color.g || again.color.b != p.color.b)
        std::abort();
    }
  }
  return 0;
}

#pragma once
// The text format of a floor's point files: one point per line, "x y z r g b", the position with
// exactly two decimals (period or comma as decimal separator, as the device's number format
// says), the colour as integers 0..255, each line ended by a line feed.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Math.h"

namespace havrelo {

struct PointFileLine {
  engine::Vector3 position{0.0f};
  engine::Color32 color{0, 0, 0, 255};  // alpha is not stored and always reads as 255
};

class PointFile {
 public:
  // The decimal separator of the device's number format, used when writing ('.' unless set).
  static char CurrentDecimalSeparator() { return separator_.load(std::memory_order_relaxed); }
  static void SetCurrentDecimalSeparator(char separator) {
    separator_.store(separator, std::memory_order_relaxed);
  }

  // Appends one line with its line feed. The position must be finite.
  static void AppendLine(std::string& out, const engine::Vector3& position, engine::Color32 color,
                         char decimalSeparator);
  // Appends `value` rounded to two decimals (halves away from zero), without digit grouping; a
  // value that rounds to zero is written without a sign.
  static void AppendFixed2(std::string& out, float value, char decimalSeparator);

  // Parses one line (without its line feed; a trailing carriage return is allowed). Needs at
  // least six fields separated by single spaces; further fields are ignored. On failure returns
  // false and says why in `error`.
  static bool ParseLine(std::string_view line, PointFileLine& out, std::string& error);

 private:
  static inline std::atomic<char> separator_{'.'};
};

}  // namespace havrelo

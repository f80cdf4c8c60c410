#pragma once
// The text lists of a recording (frame lists, pose tables, CSV), read line by line with bounds:
// a list larger than kMaxListBytes is refused before it is read, one of more than kMaxListLines
// lines when its line past them is reached (short lines made a list of 64 MiB take gigabytes in
// lines, frames and paths). Lines keep their 1-based numbers so every message can point at the
// line it is about.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

inline constexpr uintmax_t kMaxListBytes = uintmax_t{64} << 20;
inline constexpr int kMaxListLines = 1 << 20;  // 9 hours of frames at 30 a second

struct ListLine {
  int number = 0;
  std::string text;
};

// Non-empty lines not starting with '#', trailing CR and spaces removed. False with `error` set
// (naming the file) when it cannot be read or is too large.
bool ReadListLines(const std::filesystem::path& file, std::vector<ListLine>& lines,
                   std::string& error);

// Splits on any of `separators`, dropping empty fields when `collapse` is set.
std::vector<std::string_view> SplitFields(std::string_view line, std::string_view separators,
                                          bool collapse);

// A finite number spanning the whole field.
bool ParseNumber(std::string_view field, double& value);

// A file named by a recording, as an absolute path inside `folder`: false for absolute names and
// names that climb out of it.
bool ResolveInside(const std::filesystem::path& folder, std::string_view name,
                   std::filesystem::path& out);

}  // namespace capture

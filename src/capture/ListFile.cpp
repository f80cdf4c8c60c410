/*
 * Reads text lists into numbered lines and provides the steps for taking a line apart: splitting
 * it, parsing a number and resolving a file name. The functions share no state and report failure
 * by returning false.
 */
#include "capture/ListFile.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>

namespace capture {
namespace fs = std::filesystem;

bool ReadListLines(const fs::path& file, std::vector<ListLine>& lines, std::string& error) {
  lines.clear();
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) {
    error = file.string() + ": cannot read (" + ec.message() + ")";
    return false;
  }
  if (size > kMaxListBytes) {
    error = file.string() + ": too large for a list (" + std::to_string(size) + " bytes)";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = file.string() + ": cannot open";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count towards the limit too, as number has to match the line in the
    // file.
    if (++number > kMaxListLines) {
      error = file.string() + " line " + std::to_string(number) +
              ": more lines than a list holds (" + std::to_string(kMaxListLines) + ")";
      lines.clear();
      return false;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    if (start == line.size() || line[start] == '#') continue;
    lines.push_back({number, line.substr(start)});
  }
  // The loop ends both at the end of the file and on a failed read; bad() tells them apart.
  if (in.bad()) {
    error = file.string() + ": read error at line " + std::to_string(number + 1);
    return false;
  }
  return true;
}

// The fields are views into line, which must outlive them. The end of the line acts as a last
// separator: "a,,b" gives three fields, or two with collapse, and an empty line gives one empty
// field without it.
std::vector<std::string_view> SplitFields(std::string_view line, std::string_view separators,
                                          bool collapse) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || separators.find(line[i]) != std::string_view::npos) {
      if (!collapse || i > start) out.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool ParseNumber(std::string_view field, double& value) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (field.empty()) return false;
  // from_chars does not accept a leading plus sign.
  if (field.front() == '+') field.remove_prefix(1);
  const auto r = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars stops at the first character it cannot use and accepts "inf" and "nan", hence the
  // end and finiteness tests. Use value only on true.
  return r.ec == std::errc() && r.ptr == field.data() + field.size() && std::isfinite(value);
}

bool ResolveInside(const fs::path& folder, std::string_view name, fs::path& out) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  const fs::path rel(name);
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return false;
  // Refuses any ".." part, even in "a/../b", which would stay inside. The test works on the name
  // alone, so the file need not exist.
  for (const fs::path& part : rel)
    if (part == "..") return false;
  out = folder / rel;
  return true;
}

}  // namespace capture

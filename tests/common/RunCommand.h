#pragma once
// Runs a shell command and collects what it prints, for tests of the real executables.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace havrelo::test {

// Standard output, and standard error too when `withErrors`; `status` as pclose returns it.
inline std::string RunCommand(const std::string& command, int& status, bool withErrors = true) {
  std::string out;
  FILE* p = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (p == nullptr) {
    status = -1;
    return out;
  }
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  status = pclose(p);
  return out;
}

inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace havrelo::test

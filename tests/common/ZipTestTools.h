#pragma once
// Helpers for tests that make and read archives with the real zip tools: Info-ZIP zip/unzip,
// 7-Zip and Python's zipfile.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>

namespace engine::ziptest {

namespace fs = std::filesystem;

inline bool HaveTool(const char* path) { return ::access(path, X_OK) == 0; }

// Runs a shell command line made of test-controlled paths; true when it exits with 0.
inline bool Shell(const std::string& command) {
  const std::string quiet = command + " >/dev/null 2>&1";
  return std::system(quiet.c_str()) == 0;
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every regular file under `folder`, by its "/"-separated relative name.
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      out[fs::relative(e.path(), folder).generic_string()] = ReadFile(e.path());
  return out;
}

inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// Runs a Python program (the system Python, which has zipfile) written to `dir`.
inline bool Python(const fs::path& dir, const std::string& program) {
  const fs::path file = dir / "script.py";
  WriteFile(file, program);
  return Shell("/usr/bin/python3 " + file.string());
}

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ =
        fs::temp_directory_path() / ("havrelo-zip-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace engine::ziptest

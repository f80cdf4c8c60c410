#pragma once
// The capture readers read folders: each fuzz process keeps one scratch folder (in memory where
// the machine has /dev/shm) and rewrites its files for every input.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace capfuzz {

// libFuzzer ends a timed run or a crash without running atexit handlers, so each process names
// its folder after its pid and removes the folders of processes that are gone.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    for (const fs::directory_entry& e : fs::directory_iterator(base, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("capfuzz-", 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + 8, nullptr, 10);
      if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        fs::remove_all(e.path(), ec);
    }
    const fs::path mine = base / ("capfuzz-" + std::to_string(getpid()));
    fs::remove_all(mine, ec);
    if (!fs::create_directory(mine, ec)) std::abort();
    return mine;
  }();
  return folder;
}

// Writes `bytes` to `file`, or removes it when `present` is false.
inline void Put(const std::filesystem::path& file, std::string_view bytes, bool present = true) {
  std::error_code ec;
  if (!present) {
    std::filesystem::remove(file, ec);
    return;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// An input holding several files: they are separated by the record-separator byte 0x1E.
inline std::vector<std::string_view> SplitFiles(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (true) {
    const size_t end = all.find('\x1e');
    parts.push_back(all.substr(0, end));
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
  return parts;
}

// Writes the input's parts as the named files of `folder`; a file with no part is left out, so a
// missing file is an input too.
inline void PutFiles(const std::filesystem::path& folder, const uint8_t* data, size_t size,
                     const std::vector<const char*>& names) {
  const std::vector<std::string_view> parts = SplitFiles(data, size);
  for (size_t i = 0; i < names.size(); ++i)
    Put(folder / names[i], i < parts.size() ? parts[i] : "", i < parts.size());
}

// Whether a refusal names the file it is about, or the recording's folder.
inline bool NamesAFile(const std::string& error, const std::filesystem::path& folder,
                       const std::vector<const char*>& names) {
  if (error.find(folder.string()) != std::string::npos) return true;
  for (const char* name : names)
    if (error.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace capfuzz

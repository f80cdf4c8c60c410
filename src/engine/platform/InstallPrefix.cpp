#include "engine/platform/InstallPrefix.h"

#include <system_error>

namespace engine {

std::filesystem::path FindInstallPrefix(const std::filesystem::path& executable,
                                        std::string_view folder) {
  std::error_code ec;
  // The search starts at the parent of the binary's folder: bin/'s parent as installed; a build
  // folder's programs are two levels below its top.
  std::filesystem::path dir = executable.parent_path();
  for (int level = 0; level < 3 && dir.has_relative_path(); ++level) {
    dir = dir.parent_path();
    if (std::filesystem::is_directory(dir / "share" / folder, ec)) return dir;
  }
  return {};
}

std::filesystem::path FindInstallPrefix(std::string_view folder) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return FindInstallPrefix(exe, folder);
}

}  // namespace engine

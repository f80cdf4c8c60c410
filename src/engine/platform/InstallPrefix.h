#pragma once
// Where a program's read-only files are. They sit under <prefix>/share/<folder> as installed, the
// prefix being the folder above the executable's (/usr for /usr/bin/x). A program built and run
// in its build folder finds the same layout staged at the top of that build folder.

#include <filesystem>
#include <string_view>

namespace engine {

// The nearest folder above the running executable that holds share/<folder>, looking at most
// three levels up; empty when there is none.
std::filesystem::path FindInstallPrefix(std::string_view folder);
// Same, starting from a given executable path.
std::filesystem::path FindInstallPrefix(const std::filesystem::path& executable,
                                        std::string_view folder);

}  // namespace engine

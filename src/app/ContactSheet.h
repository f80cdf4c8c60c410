#pragma once
// `havrelo contact-sheet OUT.png SHOT.png...`: one PNG with every screenshot in a grid, each
// captioned with its name, drawn by the same off-screen host and 2D interface as the app.

#include <filesystem>
#include <vector>

namespace havrelo {

int MakeContactSheet(const std::filesystem::path& out,
                     const std::vector<std::filesystem::path>& shots);

}  // namespace havrelo

#pragma once
// PNG files from RGBA pixel rows (top row first), written atomically.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "absl/status/status.h"

namespace engine {

// Screenshots are for the user to open with other programs: others may read the file.
absl::Status WritePng(const std::filesystem::path& file, int width, int height,
                      std::span<const uint8_t> rgba);
// For tests and tools: RGBA rows, top first. An error saying why when the file is not a PNG.
absl::Status ReadPng(const std::filesystem::path& file, int& width, int& height,
                     std::vector<uint8_t>& rgba);

}  // namespace engine

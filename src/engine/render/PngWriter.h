#pragma once
// PNG files from RGBA pixel rows (top row first), written atomically.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace engine {

bool WritePng(const std::filesystem::path& file, int width, int height,
              std::span<const uint8_t> rgba, std::string* error = nullptr);
// For tests and tools: RGBA rows, top first. False with a reason when the file is not a PNG.
bool ReadPng(const std::filesystem::path& file, int& width, int& height, std::vector<uint8_t>& rgba,
             std::string* error = nullptr);

}  // namespace engine

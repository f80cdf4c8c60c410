#pragma once
// PNG frames of a recording, read with bounded allocation: a file larger than the limits below,
// or an image wider or taller than kMaxPngSide, is refused before its pixels are allocated.
// Thread-safe (no shared state).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace capture {

inline constexpr int kMaxPngSide = 8192;

struct PngImage {
  int width = 0, height = 0;
  int channels = 0;               // 1 (grey), 3 (RGB); alpha is dropped, palettes are expanded
  int bitDepth = 0;               // 8 or 16
  std::vector<uint16_t> samples;  // row-major, channels per pixel, top row first
};

// False with `error` naming the file when it is missing, not a PNG or damaged.
bool ReadPng(const std::filesystem::path& file, PngImage& image, std::string& error);

// 8-bit RGB or 16-bit grey PNG, written to a temporary name and renamed over `file`.
bool WritePngRgb8(const std::filesystem::path& file, int width, int height, const uint8_t* rgb,
                  std::string& error);
bool WritePngGrey16(const std::filesystem::path& file, int width, int height, const uint16_t* grey,
                    std::string& error);
bool WritePngGrey8(const std::filesystem::path& file, int width, int height, const uint8_t* grey,
                   std::string& error);

}  // namespace capture

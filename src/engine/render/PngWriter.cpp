/*
 * Encodes RGBA rows to a PNG held wholly in memory before any file is touched, and decodes a PNG
 * the same way, from a whole-file read. Failures at each step come back as a status.
 */
#include "engine/render/PngWriter.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include "engine/platform/AtomicFileWriter.h"

namespace engine {

absl::Status WritePng(const std::filesystem::path& file, int width, int height,
                      std::span<const uint8_t> rgba) {
  // The sign tests come first because a negative size cast to size_t would turn huge. A 2 x 3
  // image needs exactly 24 bytes.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return absl::InvalidArgumentError("pixel count does not match the size");
  std::string data;
  auto sink = [](void* ctx, void* bytes, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(bytes),
                                           static_cast<size_t>(size));
  };
  if (stbi_write_png_to_func(sink, &data, width, height, 4, rgba.data(), width * 4) == 0)
    return absl::InternalError("PNG encoding failed");
  return WriteFileAtomically(file, data, kSharedFileMode);
}

absl::Status ReadPng(const std::filesystem::path& file, int& width, int& height,
                     std::vector<uint8_t>& rgba) {
  // The limit passed, 256 MiB, is well below the largest int, which the narrowing of the size for
  // the decoder relies on.
  const absl::StatusOr<std::string> read = ReadWholeFile(file, size_t{256} << 20);
  if (!read.ok()) return read.status();
  const std::string& data = *read;
  int channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(data.data()),
                            static_cast<int>(data.size()), &width, &height, &channels, 4);
  if (pixels == nullptr) return absl::InvalidArgumentError(stbi_failure_reason());
  // Four channels were requested, so the buffer holds width * height * 4 bytes whatever `channels`
  // reports.
  rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  stbi_image_free(pixels);
  return absl::OkStatus();
}

}  // namespace engine

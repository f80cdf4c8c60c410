/*
 * Checks an image's shape and byte count, then copies it in and raises the version; a refused call
 * leaves the old image in place.
 */
#include "engine/render/Texture2D.h"

#include <string>

#include "engine/core/HostLog.h"

namespace engine {

bool Texture2D::SetPixels(int width, int height, int channels, std::span<const uint8_t> bytes) {
  const bool shapeOk = width > 0 && height > 0 && (channels == 3 || channels == 4);
  // The product is taken in size_t after the sign check, so large sizes do not overflow int;
  // 640x480 RGB needs exactly 921600 bytes.
  if (!shapeOk || bytes.size() != static_cast<size_t>(width) * static_cast<size_t>(height) *
                                      static_cast<size_t>(channels)) {
    HostLog::Error("Texture2D.SetPixels: " + std::to_string(bytes.size()) +
                   " bytes do not make a " + std::to_string(width) + "x" + std::to_string(height) +
                   "x" + std::to_string(channels) + " image");
    return false;
  }
  width_ = width;
  height_ = height;
  channels_ = channels;
  pixels_.assign(bytes.begin(), bytes.end());
  ++version_;
  return true;
}

}  // namespace engine

#pragma once
// A CPU-side RGB or RGBA image that the GL backend uploads when its version changes (the live
// camera background, icons). Frame thread only.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace engine {

class Texture2D {
 public:
  Texture2D() = default;
  ~Texture2D() { ReleaseGpu(); }
  Texture2D(const Texture2D&) = delete;
  Texture2D& operator=(const Texture2D&) = delete;

  // Copies packed 8-bit pixels, rows from the top, 3 (RGB) or 4 (RGBA) channels. A size that does
  // not match the byte count is refused and logged.
  bool SetPixels(int width, int height, int channels, std::span<const uint8_t> bytes);

  int width() const { return width_; }
  int height() const { return height_; }
  int channels() const { return channels_; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  uint64_t version() const { return version_; }

  // Backend side.
  uintptr_t nativeHandle() const { return nativeHandle_; }
  uint64_t uploadedVersion() const { return uploadedVersion_; }
  void SetNative(uintptr_t handle, uint64_t uploadedVersion, std::function<void()> release) {
    nativeHandle_ = handle;
    uploadedVersion_ = uploadedVersion;
    if (release) releaseGpu_ = std::move(release);
  }
  void ReleaseGpu() {
    if (releaseGpu_) releaseGpu_();
    releaseGpu_ = nullptr;
    nativeHandle_ = 0;
    uploadedVersion_ = 0;
  }

 private:
  int width_ = 0;
  int height_ = 0;
  int channels_ = 0;
  std::vector<uint8_t> pixels_;
  uint64_t version_ = 0;
  uintptr_t nativeHandle_ = 0;
  uint64_t uploadedVersion_ = 0;
  std::function<void()> releaseGpu_;
};

}  // namespace engine

#pragma once
// An off-screen colour (RGBA8) and depth target that a camera draws into and an image element can
// show. The GL backend creates the GPU side lazily and frees it when the texture is released or
// destroyed; `nativeHandle` is the GL texture name once created (0 before). Frame thread only.

#include <cstdint>
#include <functional>

namespace engine {

class RenderTexture {
 public:
  RenderTexture(int width, int height, int depthBits = 16)
      : width_(width), height_(height), depthBits_(depthBits) {}
  ~RenderTexture() { Release(); }
  RenderTexture(const RenderTexture&) = delete;
  RenderTexture& operator=(const RenderTexture&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int depthBits() const { return depthBits_; }

  // Frees the GPU side; it is made again on the next use.
  void Release() {
    if (releaseGpu_) releaseGpu_();
    releaseGpu_ = nullptr;
    nativeHandle_ = 0;
  }

  // Backend side.
  uintptr_t nativeHandle() const { return nativeHandle_; }
  void SetNative(uintptr_t handle, std::function<void()> release) {
    nativeHandle_ = handle;
    releaseGpu_ = std::move(release);
  }
  // Bumped whenever a camera drew into it, so a cached composition knows to take it again.
  uint64_t contentVersion() const { return contentVersion_; }
  void MarkDrawn() { ++contentVersion_; }

 private:
  int width_;
  int height_;
  int depthBits_;
  uintptr_t nativeHandle_ = 0;
  std::function<void()> releaseGpu_;
  uint64_t contentVersion_ = 0;
};

}  // namespace engine

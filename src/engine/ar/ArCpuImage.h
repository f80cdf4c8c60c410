#pragma once
// A CPU image handed out by an AR device (camera or environment depth). Move-only; Dispose
// releases it and must come exactly once for every acquired image. A second Dispose, or an image
// destroyed or overwritten without Dispose, is reported in debug builds as a host-log error
// naming the image (the image is then released anyway, so nothing leaks).
// Conversion may run on any thread; the handle itself belongs to one thread at a time.

#include <cstdint>
#include <span>

#include "engine/ar/ArCpuImageProvider.h"

namespace engine {

class ArCpuImage {
 public:
  ArCpuImage() = default;
  ArCpuImage(ArCpuImageProvider* provider, uint64_t id, int width, int height,
             ArImageFormat format);
  ArCpuImage(ArCpuImage&& o) noexcept;
  ArCpuImage& operator=(ArCpuImage&& o) noexcept;
  ArCpuImage(const ArCpuImage&) = delete;
  ArCpuImage& operator=(const ArCpuImage&) = delete;
  ~ArCpuImage();

  // True from acquisition until Dispose.
  bool valid() const { return provider_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  ArImageFormat format() const { return format_; }
  uint64_t id() const { return id_; }

  // Bytes the conversion writes; -1 for a released image or parameters the image cannot serve.
  int GetConvertedDataSize(const ArConversionParams& params) const;
  // Throws std::runtime_error for a released image, unsupported parameters or a short buffer.
  void Convert(const ArConversionParams& params, std::span<uint8_t> out) const;
  void Dispose();

  // Contract violations seen so far (double release, leaked image), in every build.
  static int Violations();

 private:
  void ReportLeak();

  ArCpuImageProvider* provider_ = nullptr;
  uint64_t id_ = 0;
  int width_ = 0;
  int height_ = 0;
  ArImageFormat format_ = ArImageFormat::CameraYuv420;
  bool disposed_ = false;
};

}  // namespace engine

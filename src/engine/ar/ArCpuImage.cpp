/*
 * Implements the move-only handle through which a provider's image is converted and released. A
 * non-null provider_ marks ownership: moving transfers it, and Dispose or ReportLeak clears it
 * after releasing the image. Misuse goes through Report, which counts it in every build but logs
 * only when NDEBUG is undefined.
 */
#include "engine/ar/ArCpuImage.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "engine/core/HostLog.h"

namespace engine {
namespace {
std::atomic<int> gViolations{0};

void Report(const std::string& text) {
  gViolations.fetch_add(1);
#ifndef NDEBUG
  HostLog::Error(text);
#else
  (void)text;
#endif
}
}  // namespace

ArCpuImage::ArCpuImage(ArCpuImageProvider* provider, uint64_t id, int width, int height,
                       ArImageFormat format)
    : provider_(provider), id_(id), width_(width), height_(height), format_(format) {}

ArCpuImage::ArCpuImage(ArCpuImage&& o) noexcept
    : provider_(o.provider_),
      id_(o.id_),
      width_(o.width_),
      height_(o.height_),
      format_(o.format_),
      disposed_(o.disposed_) {
  // The source becomes an empty handle, so its destructor reports no leak and a later Dispose on
  // it stays silent.
  o.provider_ = nullptr;
  o.disposed_ = false;
}

ArCpuImage& ArCpuImage::operator=(ArCpuImage&& o) noexcept {
  if (this == &o) return *this;
  // Must run before the fields are overwritten, since it releases the old image by the old id_.
  ReportLeak();
  provider_ = o.provider_;
  id_ = o.id_;
  width_ = o.width_;
  height_ = o.height_;
  format_ = o.format_;
  disposed_ = o.disposed_;
  o.provider_ = nullptr;
  o.disposed_ = false;
  return *this;
}

ArCpuImage::~ArCpuImage() { ReportLeak(); }

void ArCpuImage::ReportLeak() {
  if (provider_ == nullptr) return;
  Report("ArCpuImage " + std::to_string(id_) + " was never released");
  provider_->Release(id_);
  provider_ = nullptr;
}

int ArCpuImage::GetConvertedDataSize(const ArConversionParams& params) const {
  if (provider_ == nullptr) return -1;
  return provider_->ConvertedDataSize(id_, params);
}

void ArCpuImage::Convert(const ArConversionParams& params, std::span<uint8_t> out) const {
  if (provider_ == nullptr)
    throw std::runtime_error("ArCpuImage " + std::to_string(id_) + " is not valid");
  provider_->Convert(id_, params, out);
}

void ArCpuImage::Dispose() {
  if (provider_ == nullptr) {
    // disposed_ separates a second release from a handle that never held an image; id_ survives
    // Dispose, so the report can name it.
    if (disposed_) Report("ArCpuImage " + std::to_string(id_) + " released twice");
    return;
  }
  provider_->Release(id_);
  provider_ = nullptr;
  disposed_ = true;
}

int ArCpuImage::Violations() { return gViolations.load(); }

}  // namespace engine

// Any bytes as a depth, confidence or colour frame: an image of the layout the readers expect,
// or an error naming the file, never a crash or an allocation past the frame limits.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "../OutcomeCounters.h"
#include "FuzzFolder.h"
#include "capture/PngImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path file = capfuzz::ScratchFolder() / "000000.png";
  capfuzz::Put(file, std::string_view(reinterpret_cast<const char*>(data), size));
  capture::PngImage image;
  std::string error;
  if (!capture::ReadPng(file, image, error)) {
    if (error.rfind(file.string(), 0) != 0 || !image.samples.empty()) std::abort();
    CountOutcome(error);
    return 0;
  }
  if (image.width <= 0 || image.height <= 0 || image.width > capture::kMaxPngSide ||
      image.height > capture::kMaxPngSide || (image.channels != 1 && image.channels != 3) ||
      (image.bitDepth != 8 && image.bitDepth != 16))
    std::abort();
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                       static_cast<size_t>(image.channels);
  if (image.samples.size() != count) std::abort();
  if (image.bitDepth == 8)
    for (const uint16_t s : image.samples)
      if (s > 255) std::abort();
  // The layout as the header gave it (colour type, bit depth, interlace) and the size's low bits.
  if (size >= 29) CountOutcome(std::string_view(reinterpret_cast<const char*>(data) + 24, 5));
  const char shape[] = {static_cast<char>(image.width & 15), static_cast<char>(image.height & 15),
                        static_cast<char>(image.channels * 16 + image.bitDepth)};
  CountOutcome(std::string_view(shape, sizeof shape));
  return 0;
}

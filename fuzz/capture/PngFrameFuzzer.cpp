// Any bytes as a depth, confidence or colour frame: an image of the layout the readers expect,
// or an error naming the file, never a crash or an allocation past the frame limits.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "FuzzFolder.h"
#include "capture/PngImage.h"

namespace {

// libpng is the system's build, not instrumented, so the fuzzer would see only this file's few
// edges. Each distinct outcome (libpng's reason for a refusal, or the decoded layout) bumps a
// counter of its own in libFuzzer's extra counters, and inputs that reach a new one are kept.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t outcomes[512];

void Count(std::string_view key) {
  uint8_t& c = outcomes[std::hash<std::string_view>{}(key) % sizeof outcomes];
  if (c < 255) ++c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path file = capfuzz::ScratchFolder() / "000000.png";
  capfuzz::Put(file, std::string_view(reinterpret_cast<const char*>(data), size));
  capture::PngImage image;
  std::string error;
  if (!capture::ReadPng(file, image, error)) {
    if (error.rfind(file.string(), 0) != 0 || !image.samples.empty()) std::abort();
    Count(error);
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
  if (size >= 29) Count(std::string_view(reinterpret_cast<const char*>(data) + 24, 5));
  const char shape[] = {static_cast<char>(image.width & 15), static_cast<char>(image.height & 15),
                        static_cast<char>(image.channels * 16 + image.bitDepth)};
  Count(std::string_view(shape, sizeof shape));
  return 0;
}

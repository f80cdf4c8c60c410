#pragma once
// Samples the downscaled camera image of a frame: packed 8-bit RGB, 3 bytes per pixel, rows one
// after the other without padding. A sample outside the image or the buffer yields ERROR_COLOR,
// which callers treat as a missing sample (a genuinely pure red pixel looks the same).
// Pure functions of their arguments and the two class-level values: callable from any thread.
// Inline: the scan samples once per candidate of every frame.

#include <atomic>
#include <cstdint>
#include <span>

#include "engine/core/Math.h"
#include "scanning/CameraHelper.h"

namespace havrelo {

class ColorsProvider {
 public:
  ColorsProvider() = delete;

  static constexpr engine::Color32 ERROR_COLOR{255, 0, 0, 255};
  // Debug aid: every successful sample comes back opaque green. Nothing in the app sets it.
  static inline std::atomic<bool> ColorAllToGreenDebug{false};

  // The colour at a normalised image position whose y is still in screen terms (it is
  // crop-corrected here), or ERROR_COLOR.
  static engine::Color32 CalculateColor(std::span<const uint8_t> imageBuffer,
                                        engine::Vector2Int imageSize,
                                        const engine::Vector2& screenPoint, float screenWidth,
                                        float imageAdjustedWidth) {
    const float y = CameraHelper::AdjustedY(screenPoint.y, screenWidth, imageAdjustedWidth);
    // Written so that NaN fails too.
    if (!(screenPoint.x > 0.0f && screenPoint.x < 1.0f && y > 0.0f && y < 1.0f)) return ERROR_COLOR;
    const auto column = static_cast<int32_t>(screenPoint.x * static_cast<float>(imageSize.x));
    const auto row = static_cast<int32_t>(y * static_cast<float>(imageSize.y));
    return GetColorPerScreenPoint({column, row}, imageBuffer, imageSize);
  }
  // The colour of pixel (column, row), or ERROR_COLOR when it lies outside the buffer.
  static engine::Color32 GetColorPerScreenPoint(engine::Vector2Int pixel,
                                                std::span<const uint8_t> imageBuffer,
                                                engine::Vector2Int imageSize) {
    // 64-bit so that no image size can wrap the offset back into the buffer.
    const int64_t offset =
        (static_cast<int64_t>(pixel.y) * imageSize.x + static_cast<int64_t>(pixel.x)) * 3;
    if (offset < 0 || offset + 3 > static_cast<int64_t>(imageBuffer.size())) return ERROR_COLOR;
    return PixelColor(imageBuffer.data() + offset);
  }
  // The colour of the three bytes at `pixel`, which the caller has checked are in the image.
  static engine::Color32 PixelColor(const uint8_t* pixel) {
    if (ColorAllToGreenDebug.load(std::memory_order_relaxed)) return {0, 255, 0, 255};
    return {pixel[0], pixel[1], pixel[2], 255};
  }
};

}  // namespace havrelo

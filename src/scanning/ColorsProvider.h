#pragma once
// Samples the downscaled camera image of a frame: packed 8-bit RGB, 3 bytes per pixel, rows one
// after the other without padding. A sample outside the image or the buffer yields ERROR_COLOR,
// which callers treat as a missing sample (a genuinely pure red pixel looks the same).
// Pure functions of their arguments and the two class-level values: callable from any thread.

#include <atomic>
#include <cstdint>
#include <span>

#include "engine/core/Math.h"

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
                                        float imageAdjustedWidth);
  // The colour of pixel (column, row), or ERROR_COLOR when it lies outside the buffer.
  static engine::Color32 GetColorPerScreenPoint(engine::Vector2Int screenPointNormalized,
                                                std::span<const uint8_t> imageBuffer,
                                                engine::Vector2Int imageSize);
};

}  // namespace havrelo

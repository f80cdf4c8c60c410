/*
 * Reads the colour at a normalised image position in two steps: the position is corrected for the
 * crop and turned into a pixel, then the pixel into a byte offset. A failed check in either step
 * gives ERROR_COLOR.
 */
#include "scanning/ColorsProvider.h"

#include "scanning/CameraHelper.h"

namespace havrelo {

using engine::Color32;
using engine::Vector2Int;

Color32 ColorsProvider::CalculateColor(std::span<const uint8_t> imageBuffer, Vector2Int imageSize,
                                       const engine::Vector2& screenPoint, float screenWidth,
                                       float imageAdjustedWidth) {
  const float y = CameraHelper::AdjustedY(screenPoint.y, screenWidth, imageAdjustedWidth);
  // Written so that NaN fails too.
  if (!(screenPoint.x > 0.0f && screenPoint.x < 1.0f && y > 0.0f && y < 1.0f)) return ERROR_COLOR;
  // The cast drops the fraction: x = 0.5 in a 640-pixel row gives column 320.
  const auto column = static_cast<int32_t>(screenPoint.x * static_cast<float>(imageSize.x));
  const auto row = static_cast<int32_t>(y * static_cast<float>(imageSize.y));
  return GetColorPerScreenPoint({column, row}, imageBuffer, imageSize);
}

Color32 ColorsProvider::GetColorPerScreenPoint(Vector2Int pixel,
                                               std::span<const uint8_t> imageBuffer,
                                               Vector2Int imageSize) {
  // 64-bit so that no image size can wrap the offset back into the buffer.
  const int64_t offset =
      (static_cast<int64_t>(pixel.y) * imageSize.x + static_cast<int64_t>(pixel.x)) * 3;
  // In a 4 x 2 image of 24 bytes, pixel (3, 1) has offset 21 and just fits, while (0, 2) has
  // offset 24 and fails.
  if (offset < 0 || offset + 3 > static_cast<int64_t>(imageBuffer.size())) return ERROR_COLOR;
  const auto at = static_cast<size_t>(offset);
  if (ColorAllToGreenDebug.load(std::memory_order_relaxed)) return {0, 255, 0, 255};
  return {imageBuffer[at], imageBuffer[at + 1], imageBuffer[at + 2], 255};
}

}  // namespace havrelo

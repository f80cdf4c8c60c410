#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "scanning/ColorsProvider.h"

namespace havrelo {
namespace {

using engine::Color32;
using engine::Vector2Int;

// Every pixel holds (column, row, column + row).
std::vector<uint8_t> Gradient(int width, int height) {
  std::vector<uint8_t> image(static_cast<size_t>(width * height * 3));
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      const size_t at = static_cast<size_t>((r * width + c) * 3);
      image[at] = static_cast<uint8_t>(c);
      image[at + 1] = static_cast<uint8_t>(r);
      image[at + 2] = static_cast<uint8_t>(c + r);
    }
  return image;
}

TEST(ColorsProviderTest, SampleAtTheCentreOfACroppedImage) {
  const auto image = Gradient(16, 12);
  // Column trunc(0.5 * 16) = 8, row trunc(0.5 * 12) = 6: bytes 312 to 314.
  EXPECT_EQ(ColorsProvider::CalculateColor(image, {16, 12}, {0.5f, 0.5f}, 540, 675),
            Color32(8, 6, 14, 255));
  EXPECT_EQ(image[312], 8);
  // y = 0 on screen is y' = 0.1 in the image: row trunc(0.1 * 12) = 1.
  EXPECT_EQ(ColorsProvider::CalculateColor(image, {16, 12}, {0.99f, 0.0f}, 540, 675),
            Color32(15, 1, 16, 255));
}

TEST(ColorsProviderTest, OutsideTheImageOrTheBufferIsTheErrorColour) {
  const auto image = Gradient(16, 12);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const engine::Vector2 outside[] = {{0.0f, 0.5f}, {1.0f, 0.5f}, {0.5f, 0.0f},
                                     {0.5f, 1.0f}, {nan, 0.5f},  {0.5f, nan}};
  for (const auto& p : outside)
    EXPECT_EQ(ColorsProvider::CalculateColor(image, {16, 12}, p, 540, 540),
              ColorsProvider::ERROR_COLOR)
        << p.x << "," << p.y;
  EXPECT_EQ(ColorsProvider::ERROR_COLOR, Color32(255, 0, 0, 255));

  // The last pixel is readable; one further is not, nor anything before the start.
  EXPECT_EQ(ColorsProvider::GetColorPerScreenPoint({15, 11}, image, {16, 12}),
            Color32(15, 11, 26, 255));
  EXPECT_EQ(ColorsProvider::GetColorPerScreenPoint({16, 11}, image, {16, 12}),
            ColorsProvider::ERROR_COLOR);
  EXPECT_EQ(ColorsProvider::GetColorPerScreenPoint({-1, 0}, image, {16, 12}),
            ColorsProvider::ERROR_COLOR);
  // A size that claims more than the buffer holds reads nothing outside it.
  EXPECT_EQ(ColorsProvider::CalculateColor(image, {16, 24}, {0.5f, 0.9f}, 540, 540),
            ColorsProvider::ERROR_COLOR);
  // Sizes whose offset would overflow 32 bits.
  EXPECT_EQ(ColorsProvider::GetColorPerScreenPoint({0, 1 << 20}, image, {1 << 20, 12}),
            ColorsProvider::ERROR_COLOR);
  EXPECT_EQ(ColorsProvider::GetColorPerScreenPoint({0, 0}, {}, {0, 0}),
            ColorsProvider::ERROR_COLOR);
}

TEST(ColorsProviderTest, GreenDebugReplacesOnlySuccessfulSamples) {
  const auto image = Gradient(16, 12);
  ColorsProvider::ColorAllToGreenDebug = true;
  const Color32 inside = ColorsProvider::CalculateColor(image, {16, 12}, {0.5f, 0.5f}, 540, 540);
  const Color32 outside = ColorsProvider::CalculateColor(image, {16, 12}, {1.5f, 0.5f}, 540, 540);
  ColorsProvider::ColorAllToGreenDebug = false;
  EXPECT_EQ(inside, Color32(0, 255, 0, 255));
  EXPECT_EQ(outside, ColorsProvider::ERROR_COLOR);
}

}  // namespace
}  // namespace havrelo

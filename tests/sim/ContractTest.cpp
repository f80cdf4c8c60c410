// A world point's normalised image position, made from the frame's matrices by the scan's own
// projection, must address the camera pixel (after the crop correction) and the depth pixel
// (without it) that show that very point.

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedFrames.h"
#include "scanning/CameraHelper.h"
#include "sim/HomeGenerator.h"

namespace sim {
namespace {

// The scan's own projection and crop correction, so a change on either side breaks the contract.
using havrelo::CameraHelper;

// Both tests and both depth modes use the home of seed 3, so only the screen size and the depth
// mode vary between rigs.
struct Rig : FrameRig {
  Rig(int screenW, int screenH, DepthMode mode)
      : FrameRig(HomeGenerator::Generate(HomePreset::TwoRoomApartment, 3),
                 Settings(screenW, screenH, mode)) {}
  // Static because it runs before the base class is constructed. Holes are off so that a checked
  // depth pixel has a distance to compare.
  static SimArDeviceSettings Settings(int screenW, int screenH, DepthMode mode) {
    SimArDeviceSettings s;
    s.screenWidth = screenW;
    s.screenHeight = screenH;
    s.depth.holes = false;
    s.depth.mode = mode;
    return s;
  }
};

struct Screen {
  const char* name;
  int width, height;
};

class ContractTest : public ::testing::TestWithParam<Screen> {};

// Works backwards from a pixel: its centre becomes a world ray, the ray's hit in the home is
// projected by the scan's code, and that must lead back to the same pixel with the right value.
TEST_P(ContractTest, ColourAndDepthAddressTheSamePoint) {
  const Screen sc = GetParam();
  for (DepthMode mode : {DepthMode::OpticalAxis, DepthMode::Range}) {
    Rig rig(sc.width, sc.height, mode);
    // This is 20 simulated seconds. With one frame a step, captures fall on frames 1, 46, 91 and
    // so on up to 586, 14 in all; frames without a projection matrix are skipped.
    rig.Run(30 * 20);
    ASSERT_GE(rig.frames.size(), 10u);
    const float screenW = static_cast<float>(sc.width);
    // The camera image's long side fills the screen height.
    const float adjusted = static_cast<float>(sc.height) / (1920.0f / 1440.0f);
    std::mt19937 rng(11);
    int colourChecks = 0, depthChecks = 0;
    // Tries go round the frames in turn. The cap of 3000 ends the loop even if too many rays miss
    // or fall in the cropped rows.
    for (int i = 0; i < 3000 && (colourChecks < 400 || depthChecks < 400); ++i) {
      const Captured& f = rig.frames[static_cast<size_t>(i) % rig.frames.size()];
      // Colour: a point seen through the centre of a camera pixel inside the displayed part.
      {
        const int c = static_cast<int>(rng() % Rig::kW), r = static_cast<int>(rng() % Rig::kH);
        const float x = (static_cast<float>(c) + 0.5f) / Rig::kW;
        const float yc = (static_cast<float>(r) + 0.5f) / Rig::kH;
        // Undoes the crop correction. On the taller screen adjusted is 1755, so 337.5 is cut at
        // each end: yc 0.5 stays 0.5, while yc 0.1 gives -0.15 and is skipped below. On the
        // matching screen y equals yc.
        const float y = (yc * adjusted - (adjusted - screenW) * 0.5f) / screenW;
        Vector3 d;
        HomeHit hit;
        if (colourChecks < 400 && y > 0.0f && y < 1.0f && Unproject(f, x, y, d) &&
            rig.home->Raycast(f.position, d, 100.0f, hit)) {
          const Vector3 s = CameraHelper::WorldToScreen(hit.point, f.world2Screen);
          const float y2 = CameraHelper::AdjustedY(s.y, screenW, adjusted);
          ASSERT_TRUE(s.x > 0 && s.x < 1 && y2 > 0 && y2 < 1);
          // The cast truncates, and aiming at pixel centres leaves half a pixel for rounding
          // errors: column 10 comes back as about 10.5 and still gives 10.
          const int col = static_cast<int>(s.x * Rig::kW), row = static_cast<int>(y2 * Rig::kH);
          ASSERT_EQ(col, c);
          ASSERT_EQ(row, r);
          const size_t o = (static_cast<size_t>(row) * Rig::kW + static_cast<size_t>(col)) * 3;
          const Color32 want = rig.home->ColorAt(hit);
          ASSERT_EQ((Color32{f.rgb[o], f.rgb[o + 1], f.rgb[o + 2], 255}), want)
              << sc.name << " point " << engine::ToString(hit.point, 3);
          ++colourChecks;
        }
      }
      // Depth: a point seen through the centre of a depth pixel.
      {
        const int c = static_cast<int>(rng() % Rig::kDW), r = static_cast<int>(rng() % Rig::kDH);
        const float x = (static_cast<float>(c) + 0.5f) / Rig::kDW;
        const float y = (static_cast<float>(r) + 0.5f) / Rig::kDH;
        Vector3 d;
        HomeHit hit;
        if (depthChecks < 400 && Unproject(f, x, y, d) &&
            rig.home->Raycast(f.position, d, 100.0f, hit)) {
          const Vector3 s = CameraHelper::WorldToScreen(hit.point, f.world2Screen);
          // Uses s.y as it is: the depth image takes no crop correction, unlike the colour row
          // above.
          const int index =
              static_cast<int>(s.x * Rig::kDW) + Rig::kDW * static_cast<int>(s.y * Rig::kDH);
          ASSERT_EQ(index, c + Rig::kDW * r);
          // A point 3 m ahead and 4 m to the side reads 5 in Range mode but 3 along the optical
          // axis.
          const float want = mode == DepthMode::Range
                                 ? engine::Distance(hit.point, f.position)
                                 : engine::Dot(hit.point - f.position, f.forward);
          ASSERT_NEAR(f.depth[static_cast<size_t>(index)], want, 0.001f)
              << sc.name << " point " << engine::ToString(hit.point, 3);
          ++depthChecks;
        }
      }
    }
    // Without these counts the test would pass if every ray missed and nothing was compared.
    EXPECT_EQ(colourChecks, 400);
    EXPECT_EQ(depthChecks, 400);
    // Images acquired during capture must all have been disposed of by now.
    EXPECT_EQ(rig.device->liveImages(), 0);
  }
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Screens, ContractTest,
                         ::testing::Values(Screen{"matching", 1080, 1440},
                                           Screen{"taller", 1080, 2340}),
                         [](const auto& info) { return std::string(info.param.name); });

// The other transformations are the plain flips of the scan's layout.
TEST(ConversionTest, TransformationsFlipRowsOrColumns) {
  Rig rig(1080, 1440, DepthMode::OpticalAxis);
  rig.Run(2);
  engine::ArCpuImage cam;
  ASSERT_TRUE(rig.device->TryAcquireLatestCpuImage(cam));
  auto convert = [&](engine::ArImageTransformation t) {
    engine::ArConversionParams p{
        {0, 0, cam.width(), cam.height()}, {64, 48}, engine::ArImageFormat::RGB24, t};
    std::vector<uint8_t> out(static_cast<size_t>(cam.GetConvertedDataSize(p)));
    cam.Convert(p, out);
    return out;
  };
  const auto y = convert(engine::ArImageTransformation::MirrorY);
  const auto none = convert(engine::ArImageTransformation::None);
  const auto x = convert(engine::ArImageTransformation::MirrorX);
  // Compares the green byte only, which is enough to tell where a pixel went.
  auto at = [](const std::vector<uint8_t>& img, int c, int r) {
    return img[(static_cast<size_t>(r) * 64 + static_cast<size_t>(c)) * 3 + 1];
  };
  for (int r = 0; r < 48; ++r)
    for (int c = 0; c < 64; ++c) {
      // None is MirrorY with its columns reversed, and MirrorX has its rows reversed as well:
      // pixel (0, 0) matches MirrorY's (63, 0) and (63, 47) respectively.
      ASSERT_EQ(at(none, c, r), at(y, 63 - c, r));
      ASSERT_EQ(at(x, c, r), at(y, 63 - c, 47 - r));
    }
  // Unsupported requests are refused up front and raise an error when converted anyway.
  engine::ArConversionParams bad{{0, 0, cam.width(), cam.height()},
                                 {64, 48},
                                 engine::ArImageFormat::RFloat,
                                 engine::ArImageTransformation::None};
  EXPECT_EQ(cam.GetConvertedDataSize(bad), -1);
  // Large enough for 64 x 48 floats, so the error comes from the format and not from a short
  // buffer.
  std::vector<uint8_t> buf(64 * 48 * 4);
  EXPECT_THROW(cam.Convert(bad, buf), std::runtime_error);
  // One column wider than the image, so the source rectangle reaches outside it.
  bad = {{0, 0, cam.width() + 1, cam.height()},
         {64, 48},
         engine::ArImageFormat::RGB24,
         engine::ArImageTransformation::None};
  EXPECT_EQ(cam.GetConvertedDataSize(bad), -1);
  bad = {{0, 0, cam.width(), cam.height()},
         {64, 48},
         engine::ArImageFormat::RGB24,
         engine::ArImageTransformation::None};
  // The request itself is valid now but needs 64 * 48 * 3 = 9216 bytes, so only the buffer's size
  // can fail.
  std::vector<uint8_t> small(10);
  EXPECT_THROW(cam.Convert(bad, small), std::runtime_error);
  cam.Dispose();
}

}  // namespace
}  // namespace sim

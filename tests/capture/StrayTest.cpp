// The Stray Scanner layout: a small recording written here, frames and video.

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "capture/CaptureArDevice.h"
#include "capture/PngImage.h"
#include "capture/RecordingReader.h"
#include "capture/VideoReader.h"
#include "capture/VideoWriter.h"
#include "common/TempFolder.h"

namespace capture {
namespace {

namespace fs = std::filesystem;

// Three frames of solid colour (40 i + 20, 100, 200) as an MP4 video.
bool WriteVideo(const fs::path& file, int w, int h) {
  VideoWriter video;
  std::string error;
  if (!video.Open(file.string(), w, h, 30, error)) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
  for (int i = 0; i < 3; ++i) {
    for (int p = 0; p < w * h; ++p) {
      rgb[p * 3] = static_cast<uint8_t>(40 * i + 20);
      rgb[p * 3 + 1] = 100;
      rgb[p * 3 + 2] = 200;
    }
    if (!video.Add(rgb.data(), error)) return false;
  }
  return video.Finish(error);
}

// Colour 64 x 48 as recorded (the camera matrix's), depth 16 x 12 in millimetres, the frames
// folder at half size; confidence low in the depth image's first row.
struct StrayFixture {
  havrelo::test::TempFolder dir;
  fs::path root = dir.Path();
  explicit StrayFixture(bool video) {
    for (const char* d : {"rgb", "depth", "confidence"}) fs::create_directories(root / d);
    std::ofstream(root / "camera_matrix.csv") << "60.0,0.0,31.5\n0.0,61.0,23.5\n0.0,0.0,1.0\n";
    std::ofstream(root / "odometry.csv") << "timestamp, frame, x, y, z, qx, qy, qz, qw\n"
                                            "5.00, 0, 0.0, 1.4, 0.0, 0.0, 0.0, 0.0, 1.0\n"
                                            "5.10, 1, 0.1, 1.4, 0.0, 0.0, 0.0, 0.0, 1.0\n"
                                            "5.20, 2, 0.2, 1.4, 0.0, 0.0, 0.0, 0.0, 1.0\n";
    std::string error;
    std::vector<uint16_t> depth(16 * 12, 1500);
    std::vector<uint8_t> conf(16 * 12, 2);
    for (int c = 0; c < 16; ++c) conf[c] = 0;
    std::vector<uint8_t> rgb(32 * 24 * 3, 90);
    for (int i = 0; i < 3; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%06d.png", i);
      EXPECT_TRUE(WritePngGrey16(root / "depth" / name, 16, 12, depth.data(), error));
      EXPECT_TRUE(WritePngGrey8(root / "confidence" / name, 16, 12, conf.data(), error));
      if (!video) {
        EXPECT_TRUE(WritePngRgb8(root / "rgb" / name, 32, 24, rgb.data(), error));
      }
    }
    if (video) {
      fs::remove(root / "rgb");
      EXPECT_TRUE(WriteVideo(root / "rgb.mp4", 64, 48));
    }
  }
};

TEST(StrayReaderTest, ReadsFramesDepthConfidenceAndScaledIntrinsics) {
  StrayFixture fx(false);
  auto rec = std::make_shared<Recording>();
  std::string error;
  ASSERT_TRUE(OpenRecording(fx.root, {}, *rec, error)) << error;
  ASSERT_EQ(rec->frames.size(), 3u);
  EXPECT_TRUE(rec->gravityAligned);
  // The camera matrix is for 64 x 48; the frames folder holds 32 x 24.
  EXPECT_EQ(rec->colour.width, 32);
  EXPECT_DOUBLE_EQ(rec->colour.fx, 30.0);
  EXPECT_DOUBLE_EQ(rec->colour.cx, 15.5);
  LoadedFrame f;
  const RecordingWorld world;  // gravity-aligned: y up
  ASSERT_TRUE(LoadFrame(*rec, world, 1, nullptr, f, error)) << error;
  EXPECT_EQ(f.depthWidth, 16);
  EXPECT_DOUBLE_EQ(f.depthIntrinsics.fx, 15.0);
  EXPECT_FLOAT_EQ(f.depth[16], 1.5f);  // millimetres
  EXPECT_EQ(f.depth[3], 0.0f);         // low confidence
  // An identity pose looks along the recording's -z: the engine's +z; y stays up.
  EXPECT_LT(
      engine::Distance(engine::Rotate(f.pose.rotation, engine::vec::Forward), engine::vec::Forward),
      1e-5f);
  EXPECT_NEAR(f.pose.position.y, 1.4f, 1e-6f);
  EXPECT_NEAR(f.pose.position.x, 0.1f, 1e-6f);
}

TEST(StrayReaderTest, ColourComesFromTheVideoAndABrokenVideoIsNamed) {
  StrayFixture fx(true);
  auto rec = std::make_shared<Recording>();
  std::string error;
  ASSERT_TRUE(OpenRecording(fx.root, {}, *rec, error)) << error;
  EXPECT_EQ(rec->colour.width, 64);
  VideoReader video;
  LoadedFrame f;
  for (int i : {2, 0, 1}) {  // back to an earlier frame starts the video again
    ASSERT_TRUE(LoadFrame(*rec, RecordingWorld(), i, &video, f, error)) << error;
    ASSERT_EQ(f.colourWidth, 64);
    EXPECT_NEAR(f.rgb[(20 * 64 + 30) * 3], 40 * i + 20, 6) << i;
    EXPECT_NEAR(f.rgb[(20 * 64 + 30) * 3 + 2], 200, 6) << i;
  }
  std::ofstream(fx.root / "rgb.mp4") << "no video here";
  EXPECT_FALSE(OpenRecording(fx.root, {}, *rec, error));
  EXPECT_NE(error.find("rgb.mp4: "), std::string::npos) << error;
}

TEST(StrayReaderTest, HostileListsAreRefusedWithFileAndLine) {
  struct Case {
    const char* file;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      // A position a float cannot hold became an infinite pose.
      {"odometry.csv", "5.0, 0, 0.0, 3e118, 0.0, 0.0, 0.0, 0.0, 1.0\n",
       "odometry.csv line 1: the position is more than 100 km from the origin"},
      // A principal point at -0.5 means a recorded size of 0: the fitted focal length was
      // infinite.
      {"camera_matrix.csv", "60.0,0.0,31.5\n0.0,61.0,-0.5\n0.0,0.0,1.0\n",
       "camera_matrix.csv: the principal point (31.500000, -0.500000) lies outside"},
      {"camera_matrix.csv", "60.0,0.0,1e9\n0.0,61.0,23.5\n0.0,0.0,1.0\n",
       "lies outside any image this reads"},
  };
  for (const Case& c : cases) {
    StrayFixture fx(false);
    std::ofstream(fx.root / c.file) << c.text;
    Recording rec;
    std::string error;
    EXPECT_FALSE(OpenRecording(fx.root, {}, rec, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace capture

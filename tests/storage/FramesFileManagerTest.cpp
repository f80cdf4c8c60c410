/*
 * Checks how frames and the record of an unfinished scan survive on disk between being written and
 * being used. Each test works in its own temporary folder, with numbered frame files under
 * HomeData. A successful Load consumes its file, a failed one leaves it, and ClearFolder takes
 * away frames and scan record together. A log capture set up before the loads separates a missing
 * file, passed over silently, from an unreadable one, which logs an error.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "common/TempFolder.h"
#include "engine/core/HostLog.h"
#include "storage/FramesFileManager.h"
#include "storage/UnfinishedScan.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;
using engine::LogType;

FrameDescription RealSizeFrame() {
  FrameDescription f;
  f.CpuImageSizeX = 480;
  f.CpuImageSizeY = 360;
  f.CpuImageBuffer = std::vector<uint8_t>(480 * 360 * 3);
  // The cast keeps the low byte, so i = 9 gives 279 - 256 = 23. As 31 is odd, every run of 256
  // bytes holds each value once, zero and line ends included, so a save that treated the pixels as
  // text would show.
  for (size_t i = 0; i < f.CpuImageBuffer->size(); ++i)
    (*f.CpuImageBuffer)[i] = static_cast<uint8_t>(i * 31);
  f.DepthImageSizeX = 256;
  f.DepthImageSizeY = 192;
  f.DepthImageInMeters = std::vector<float>(256 * 192);
  for (size_t i = 0; i < f.DepthImageInMeters->size(); ++i)
    (*f.DepthImageInMeters)[i] = 0.001f * static_cast<float>(i);
  f.CpuImageAdjustedWidth = 480.0f;
  f.CameraToWorldMatrix = Matrix4Serializer(engine::Matrix4x4::Translate({1, 2, 3}));
  f.ProjectionMatrix = Matrix4Serializer(engine::Matrix4x4::Perspective(60, 0.75f, 0.1f, 20));
  f.CameraTransformPosition = {1, 2, 3};
  f.CameraTransformForward = {0, 0, 1};
  for (int i = 0; i < 1000; ++i)
    f.AddedPoints.push_back({0.02f * static_cast<float>(i), 1.0f, -2.0f});
  return f;
}

TEST(FramesFileManagerTest, SavedFrameReadsBackOnceAndIsThenGone) {
  test::TempFolder cache;
  const FrameDescription frame = RealSizeFrame();
  engine::LogCapture log;
  FramesFileManager::Save(frame, 0, cache.Str());
  EXPECT_TRUE(fs::is_regular_file(cache.Path() / "HomeData" / "Frame_0"));
  const auto back = FramesFileManager::Load(0, cache.Str());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, frame);
  EXPECT_FALSE(fs::exists(cache.Path() / "HomeData" / "Frame_0"));
  EXPECT_FALSE(FramesFileManager::Load(0, cache.Str()).has_value());
  EXPECT_FALSE(FramesFileManager::Load(7, cache.Str()).has_value());
  EXPECT_EQ(log.Count(LogType::Error), 0);
}

TEST(FramesFileManagerTest, UnreadableFrameIsLoggedAndLeftInPlace) {
  test::TempFolder cache;
  fs::create_directories(cache.Path() / "HomeData");
  // The temporary stream closes at the end of the statement, so the text is on disk before Load
  // opens the file.
  std::ofstream(cache.Path() / "HomeData" / "Frame_3") << "not a frame";
  engine::LogCapture log;
  EXPECT_FALSE(FramesFileManager::Load(3, cache.Str()).has_value());
  EXPECT_EQ(log.Count(LogType::Error, "Exception from FramesFileManager.Load: "), 1);
  EXPECT_TRUE(fs::exists(cache.Path() / "HomeData" / "Frame_3"));
}

TEST(FramesFileManagerTest, ClearFolderRemovesEveryFrameFileIncludingThoseAboveAGap) {
  test::TempFolder cache;
  const fs::path folder = cache.Path() / "HomeData";
  fs::create_directories(folder);
  // Digits after Frame_ mark a frame, and the numbered .tmp name goes too; a bare Frame_, Frame_x
  // and HomeData.gd must survive.
  for (const char* name : {"Frame_0", "Frame_1", "Frame_3", "Frame_12", "Frame_5.tmp-1-0",
                           "Frame_x", "HomeData.gd", "Frame_"})
    std::ofstream(folder / name) << "x";
  FramesFileManager::ClearFolder(cache.Str());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Frame_", "Frame_x", "HomeData.gd"}));

  test::TempFolder fresh;
  FramesFileManager::ClearFolder(fresh.Str());
  EXPECT_TRUE(fs::is_directory(fresh.Path() / "HomeData"));
}

// The record a scan leaves between Done and its saved floor: it reads back whole, a record cut
// short anywhere is refused rather than half taken, and clearing the frames removes it.
TEST(UnfinishedScanTest, RoundTripRefusesEveryTruncationAndGoesWithTheFrames) {
  test::TempFolder t;
  UnfinishedScan scan;
  scan.floorGuid = "0b9e1c52-aaaa-4bbb-8ccc-000000000001";
  scan.maxAcceptablePointHeight = 2.4f;
  scan.frames = 17;
  scan.screenWidth = 1080.0f;
  // The second mesh has no vertices or triangles, so empty lists pass through the record as well.
  scan.meshes = {{"mesh-1", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}}, {"mesh-2", {}, {}}};
  scan.Write(t.Str());
  const std::optional<UnfinishedScan> back = UnfinishedScan::Read(t.Str());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->floorGuid, scan.floorGuid);
  EXPECT_EQ(back->frames, 17);
  EXPECT_EQ(back->maxAcceptablePointHeight, 2.4f);
  ASSERT_EQ(back->meshes.size(), 2u);
  EXPECT_EQ(back->meshes[0].vertices, scan.meshes[0].vertices);
  EXPECT_EQ(back->meshes[0].triangles, scan.meshes[0].triangles);
  const std::vector<uint8_t> bytes = UnfinishedScan::Encode(scan);
  // n stops one byte short of the full size, since the whole record is valid; n = 0 covers an
  // empty one.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_THROW(
        UnfinishedScan::Decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), n)),
        std::runtime_error)
        << n;
  FramesFileManager::ClearFolder(t.Str());
  EXPECT_FALSE(UnfinishedScan::Read(t.Str()));
}

}  // namespace
}  // namespace havrelo

// Our home and frame files against a real .NET runtime: Mono's BinaryFormatter writes the same
// sample graphs, and the test checks both directions, byte for byte where the writing rules fix
// the bytes. Skipped when Mono's compiler or runtime is not installed.

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "common/LargeHome.h"
#include "common/RunCommand.h"
#include "common/TempFolder.h"
#include "engine/platform/AtomicFileWriter.h"
#include "storage/FrameFileFormat.h"
#include "storage/HomeFileFormat.h"

namespace havrelo {
namespace {

// Succeeds when the shell's own lookup finds the program, since system() then returns 0. The name
// goes into the command line unquoted, so pass a plain program name; both output streams are
// dropped to keep the test log readable.
bool HaveProgram(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

using test::Quote;
using test::RunCommand;

HomeData SampleHome() {
  HomeData home;
  home.SmartThingsToken = "token-1";
  FloorData f0;
  f0.UniqueGuid = "11111111-1111-4111-8111-111111111111";
  f0.MeshPointsFile = "MeshPoints11111111-1111-4111-8111-111111111111";
  f0.MeshDensityPointsFile = "MeshDensityPoints11111111-1111-4111-8111-111111111111";
  f0.LowestPositionedPoint = {0.5f, -1.25f, 2.0f};
  f0.BoundsMin = {-3.02f, -1.25f, -0.4f};
  f0.BoundsMax = {4.5f, 2.6f, 7.77f};
  f0.Center = {0.74f, 0.675f, 3.685f};
  f0.FloorNumber = 1;
  f0.NumberOfRegularPoints = 123456;
  f0.NumberOfDensityPoints = 65432;
  DeviceAnchor a;
  a.Position = {1, 2, 3};
  a.Rotation = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
  a.DeviceIconStyle = 2;
  a.DeviceId = "dev-a";
  a.Label = "Lamp";
  a.ComponentID = "main";
  a.DeviceCapability = Capability::Switch | Capability::SwitchLevel;
  a.SmartDeviceType = SmartDeviceType::HueLightDevice;
  DeviceAnchor b;
  b.Position = {-1.0f, 0.5f, 0.0f};
  b.Rotation = {0, 0, 0, 1};
  b.DeviceId = "main";
  b.Label = "Lamp";
  b.DeviceCapability = Capability::WindowShade;
  b.SmartDeviceType = SmartDeviceType::SmartThingsDevice;
  f0.DeviceAnchors = {a, b};
  FloorData f1;
  f1.UniqueGuid = "22222222-2222-4222-8222-222222222222";
  FloorData f2;
  f2.UniqueGuid = "33333333-3333-4333-8333-333333333333";
  f2.FloorName = "Basement";
  f2.FloorNumber = -1;
  for (int i = 0; i < 5; ++i) {
    DeviceAnchor d;
    const auto fi = static_cast<float>(i);
    d.Position = {fi, fi * 0.5f, static_cast<float>(-i)};
    d.DeviceIconStyle = i;
    d.DeviceId = "d" + std::to_string(i);
    d.Label = "Lamp";
    d.DeviceCapability = Capability::Switch;
    d.SmartDeviceType = SmartDeviceType::DemoDevice;
    f2.DeviceAnchors.push_back(d);
  }
  home.Floors = {f0, f1, f2};
  return home;
}

FrameDescription SampleFrame() {
  FrameDescription f;
  f.CpuImageBuffer = std::vector<uint8_t>(12);
  // The largest value is 11 * 20 = 220, so each byte is distinct and none wraps. Twelve bytes are
  // three for each pixel of the 2 by 2 image.
  for (int i = 0; i < 12; ++i)
    (*f.CpuImageBuffer)[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 20);
  f.CpuImageSizeX = 2;
  f.CpuImageSizeY = 2;
  f.DepthImageInMeters = std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f};
  f.DepthImageSizeX = 2;
  f.DepthImageSizeY = 2;
  f.CpuImageAdjustedWidth = 1.25f;
  // Each cell gets its own value, for example 2 * 4 + 3 + 0.5 = 11.5 at row 2, column 3, so a
  // transposed matrix or a swapped pair of members shows up as a difference.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      f.CameraToWorldMatrix.At(r, c) = static_cast<float>(r * 4 + c) + 0.5f;
  f.ProjectionMatrix.m00 = 2;
  f.ProjectionMatrix.m11 = 3;
  f.ProjectionMatrix.m22 = -1;
  f.ProjectionMatrix.m23 = -0.2f;
  f.ProjectionMatrix.m32 = -1;
  f.World2Screen = Matrix4Serializer(engine::Matrix4x4::Identity());
  f.CameraTransformForward = {0, 0, 1};
  f.CameraTransformPosition = {1.0f, 1.5f, -2.0f};
  // Five points again leave three spare slots in an array of eight. Points are stored as values,
  // so these slots are written as zero vectors and not as nulls.
  for (int i = 0; i < 5; ++i)
    f.AddedPoints.push_back({static_cast<float>(i) * 0.02f, 1.02f, -0.4f});
  return f;
}

// Gives exact control of the stored bits, needed for a NaN with a known payload and for negative
// zero.
float Bits(uint32_t bits) { return std::bit_cast<float>(bits); }

HomeData EdgeHome() {
  HomeData home;
  home.PhilipsHueBridgeUserName = "bridge-7";
  FloorData f;
  f.UniqueGuid = std::nullopt;
  // These characters take two or three bytes each in UTF-8, so a length prefix that counted
  // characters instead of bytes would be wrong here.
  f.FloorName = "\u00c9tage \u00ab1\u00bb \u5730\u4e0b\u5ba4";
  f.FloorNumber = std::numeric_limits<int32_t>::min();
  f.NumberOfRegularPoints = std::numeric_limits<int32_t>::max();
  // A quiet NaN, negative zero and the smallest subnormal: three values that a conversion through
  // text or arithmetic could easily alter.
  f.Center = {Bits(0x7fc00000u), Bits(0x80000000u), std::numeric_limits<float>::denorm_min()};
  f.LowestPositionedPoint = {std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
  // Four devices remain, for which our writer picks a capacity of four. A .NET list that has held
  // six keeps its array of eight after the removals, so the two files cannot be equal.
  for (int i = 1; i < 5; ++i) {  // devices 0 and 5 were removed
    DeviceAnchor d;
    d.DeviceId = "dev-" + std::to_string(i);
    d.Label = "L\u00e4mp";
    // The same text in two members: our writer stores it once and then refers to it, while
    // BinaryFormatter shares only strings that are the same object.
    d.ComponentID = d.DeviceId;
    // 1e-38 lies below the smallest normal float, about 1.18e-38, so it is subnormal and would
    // become zero if such values were flushed.
    d.Position = {static_cast<float>(i), -std::numeric_limits<float>::infinity(), 1e-38f};
    d.Rotation = {0, 0, 0, 1};
    d.DeviceCapability = Capability::SwitchLevelColorTemperature;
    d.SmartDeviceType = SmartDeviceType::Sonos;
    f.DeviceAnchors.push_back(d);
  }
  FloorData last;
  last.UniqueGuid = "44444444-4444-4444-8444-444444444444";
  home.Floors = {f, last};
  return home;
}

using test::LargeHome;

// The image buffer stays unset, which has to come out as a null reference, while the depth array
// is present and holds an infinity.
FrameDescription NullImageFrame() {
  FrameDescription f;
  f.DepthImageInMeters = std::vector<float>{0.25f, std::numeric_limits<float>::infinity()};
  f.DepthImageSizeX = 2;
  f.DepthImageSizeY = 1;
  return f;
}

// When one vector is a prefix of the other the result is the shorter length: {1, 2, 3} against {1,
// 2} gives 2. Equal vectors give their common size, so the result alone does not tell whether they
// differ.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// The files the test below had Mono write, kept so that machines without Mono check them too.
TEST(MonoCompatTest, RecordedBinaryFormatterFilesMatchOurs) {
  const char* sourceDir = std::getenv("HAVRELO_TEST_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr);
  const std::filesystem::path data = std::filesystem::path(sourceDir) / "tests/storage/data";
  const auto theirHome =
      engine::AtomicFileWriter::ReadFile(data / "binaryformatter_home.bin", 1 << 20).value();
  const auto theirFrame =
      engine::AtomicFileWriter::ReadFile(data / "binaryformatter_frame.bin", 1 << 20).value();
  EXPECT_EQ(HomeFileFormat::Read(theirHome), SampleHome());
  EXPECT_EQ(FrameFileFormat::Read(theirFrame), SampleFrame());
  EXPECT_EQ(HomeFileFormat::Write(SampleHome()), theirHome);
  EXPECT_EQ(FrameFileFormat::Write(SampleFrame()), theirFrame);
}

// Compiles the .NET side once per test: skipped without Mono.
class MonoRoundTripTest : public ::testing::Test {
 protected:
  // GoogleTest does not run the test body after a skip or a fatal failure here, so the tests can
  // rely on a compiled program in exe.
  void SetUp() override {
    if (!HaveProgram("mcs") || !HaveProgram("mono"))
      GTEST_SKIP() << "Mono (mono-mcs, mono-runtime) is not installed";
    const char* sourceDir = std::getenv("HAVRELO_TEST_SOURCE_DIR");
    ASSERT_NE(sourceDir, nullptr);
    // The output name becomes the assembly name, which BinaryFormatter writes into the library
    // record. Another file name would change the bytes and break the comparison with our writer.
    exe = dir.Path() / "Assembly-CSharp.exe";
    int status = 0;
    const std::string out =
        RunCommand("mcs -nowarn:414,649 -out:" + Quote(exe) + " " +
                       Quote(std::filesystem::path(sourceDir) / "tests/storage/mono/HomeCompat.cs"),
                   status);
    ASSERT_EQ(status, 0) << out;
  }
  // GoogleTest makes a new fixture object for each test, so each has its own folder and no test
  // sees files another one wrote.
  test::TempFolder dir;
  std::filesystem::path exe;
};

TEST_F(MonoRoundTripTest, BinaryFormatterAndWeReadAndWriteTheSameFiles) {
  int status = 0;
  std::string out;
  out = RunCommand("mono " + Quote(exe) + " write " + Quote(dir.Path()), status);
  ASSERT_EQ(status, 0) << out;

  const HomeData home = SampleHome();
  const FrameDescription frame = SampleFrame();
  const auto theirHome =
      engine::AtomicFileWriter::ReadFile(dir.Path() / "mono_home.bin", 1 << 20).value();
  const auto theirFrame =
      engine::AtomicFileWriter::ReadFile(dir.Path() / "mono_frame.bin", 1 << 20).value();
  EXPECT_EQ(HomeFileFormat::Read(theirHome), home);
  EXPECT_EQ(FrameFileFormat::Read(theirFrame), frame);

  const auto ourHome = HomeFileFormat::Write(home);
  const auto ourFrame = FrameFileFormat::Write(frame);
  EXPECT_EQ(ourHome, theirHome) << "first difference at byte "
                                << FirstDifference(ourHome, theirHome);
  EXPECT_EQ(ourFrame, theirFrame) << "first difference at byte "
                                  << FirstDifference(ourFrame, theirFrame);

  ASSERT_TRUE(
      engine::AtomicFileWriter::WriteFile(dir.Path() / "ours_home.bin", ourHome, false).ok());
  ASSERT_TRUE(
      engine::AtomicFileWriter::WriteFile(dir.Path() / "ours_frame.bin", ourFrame, false).ok());
  out = RunCommand("mono " + Quote(exe) + " check " + Quote(dir.Path()), status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "OK home\nOK frame\n");
}

// Files .NET writes differently from us (removed list elements, equal strings stored twice) are
// compared by what they read as, written again by us (bytes: NaN != NaN); the others byte for byte.
TEST_F(MonoRoundTripTest, BinaryFormatterEdgeCasesReadAsTheirGraphs) {
  int status = 0;
  std::string out;
  out = RunCommand("mono " + Quote(exe) + " edges " + Quote(dir.Path()), status);
  ASSERT_EQ(status, 0) << out;
  auto theirs = [this](const char* name) {
    return engine::AtomicFileWriter::ReadFile(dir.Path() / name, 1 << 24).value();
  };
  EXPECT_EQ(theirs("mono_empty_home.bin"), HomeFileFormat::Write(HomeData{}));
  EXPECT_EQ(theirs("mono_large_home.bin"), HomeFileFormat::Write(LargeHome()));
  EXPECT_EQ(theirs("mono_null_image_frame.bin"), FrameFileFormat::Write(NullImageFrame()));
  const auto edge = theirs("mono_edge_home.bin");
  EXPECT_NE(edge, HomeFileFormat::Write(EdgeHome()))
      << "expected .NET to write this one its own way";
  EXPECT_EQ(HomeFileFormat::Write(HomeFileFormat::Read(edge)), HomeFileFormat::Write(EdgeHome()));
}

}  // namespace
}  // namespace havrelo

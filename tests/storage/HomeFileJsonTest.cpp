// The JSON form of home and frame files: it keeps every value (files come back byte for byte),
// reads the recorded .NET files, and refuses bad input with a message that says where.

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "common/LargeHome.h"
#include "engine/platform/AtomicFileWriter.h"
#include "storage/FrameFileFormat.h"
#include "storage/HomeFileFormat.h"
#include "storage/HomeFileJson.h"
#include "storage/nrbf/NrbfError.h"

namespace havrelo {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Without the environment variable the path is relative, so the tests then have to run from the
// source root to find the recorded files.
std::filesystem::path DataDir() {
  const char* sourceDir = std::getenv("HAVRELO_TEST_SOURCE_DIR");
  return std::filesystem::path(sourceDir != nullptr ? sourceDir : ".") / "tests/storage/data";
}

// A home made of values that are easily lost on the way through text: null beside set strings, the
// ends of the integer and float ranges, text outside ASCII, quotes and a line break. Several tests
// look for these exact values in the JSON, so a change here has to be carried over to them.
HomeData OddValuesHome() {
  HomeData home;
  home.PhilipsHueBridgeUserName = "bridge-user";
  FloorData f;
  f.UniqueGuid = std::nullopt;
  f.FloorName = "Étage «1» 地下室";
  f.MeshPointsFile = "MeshPoints-x";
  f.FloorNumber = std::numeric_limits<int32_t>::min();
  f.NumberOfRegularPoints = std::numeric_limits<int32_t>::max();
  // Negative zero compares equal to zero, so only its text or its bits can show that the sign was
  // kept.
  f.Center = {std::numeric_limits<float>::quiet_NaN(), -0.0f,
              std::numeric_limits<float>::denorm_min()};
  // The last value is the next float after 1, about 1.00000012, for which 1.0000001 is the
  // shortest text that reads back the same.
  f.LowestPositionedPoint = {0.1f, 1e-38f, std::nextafter(1.0f, 2.0f)};
  DeviceAnchor d;
  d.Label = "Lampe \"Küche\"\n";
  d.DeviceId = "id";
  d.ComponentID = "id";  // equal strings share one record in the file
  // These bits are a NaN with the sign set. It is written with its bits, as NaN(0xffc00000), while
  // the ordinary one in Center is plain NaN.
  d.Position = {std::bit_cast<float>(0xffc00000u), kInf, -kInf};
  // 16777217 is 2^24 + 1, which a 32-bit float cannot hold; it is stored as 16777216, and that is
  // the number the JSON shows.
  d.Rotation = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                std::numeric_limits<float>::min(), 16777217.0f};
  d.DeviceCapability = Capability::Switch | Capability::WindowShadeLevel;
  d.SmartDeviceType = SmartDeviceType::DemoDevice;
  f.DeviceAnchors = {d, DeviceAnchor{}};
  home.Floors = {f, FloorData{}};
  home.Floors[1].UniqueGuid = "22222222-2222-4222-8222-222222222222";
  return home;
}

using test::LargeHome;

TEST(HomeFileJsonTest, HomeFilesComeBackByteForByte) {
  struct Case {
    const char* name;
    HomeData home;
  };
  const Case cases[] = {{"empty", HomeData{}},
                        {"odd values", OddValuesHome()},
                        {"50 floors x 20 devices", LargeHome()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = HomeFileFormat::Write(c.home);
    const std::string json = HomeFileJson::ToJson(bytes);
    EXPECT_EQ(HomeFileJson::FromJson(json), bytes);
    // Text is compared with text here and bytes with bytes above. That works for the odd values
    // too, although a NaN is not equal to itself.
    EXPECT_EQ(HomeFileJson::ToJson(HomeFileJson::HomeFromJson(json)), json);
  }
}

TEST(HomeFileJsonTest, FloatsAreShortestAndSpecialValuesAreNamed) {
  const std::string json = HomeFileJson::ToJson(OddValuesHome());
  // The smallest positive float is about 1.4e-45, yet 1e-45 is enough to read it back. The
  // combined capability flags appear as one number, 9.
  for (const char* text :
       {"\"x\": 0.1,", "\"y\": -0.0,", "\"NaN\"", "\"NaN(0xffc00000)\"", "\"Infinity\"",
        "\"-Infinity\"", "1e-45", "3.4028235e+38", "1.0000001", "16777216.0", "\"kind\": \"home\"",
        "\"UniqueGuid\": null", "Étage «1» 地下室", "\"DeviceCapability\": 9"})
    EXPECT_NE(json.find(text), std::string::npos) << text << " not in\n" << json;
  const HomeData back = HomeFileJson::HomeFromJson(json);
  // Bits are compared because 0x80000000, negative zero, would pass as plain zero in a float
  // comparison.
  EXPECT_EQ(std::bit_cast<uint32_t>(back.Floors[0].Center.y), 0x80000000u);
  EXPECT_EQ(std::bit_cast<uint32_t>(back.Floors[0].DeviceAnchors[0].Position.x), 0xffc00000u);
}

TEST(HomeFileJsonTest, RecordedDotNetFilesAreShownAndComeBack) {
  for (const char* name : {"binaryformatter_home.bin", "binaryformatter_frame.bin"}) {
    SCOPED_TRACE(name);
    const auto bytes = engine::AtomicFileWriter::ReadFile(DataDir() / name, 1 << 20).value();
    const std::string json = HomeFileJson::ToJson(bytes);
    // These files were not made by this program's writer, so equal bytes mean that the JSON path
    // reproduces the recorded layout and not just the values.
    EXPECT_EQ(HomeFileJson::FromJson(json), bytes);
  }
  const auto frameBytes =
      engine::AtomicFileWriter::ReadFile(DataDir() / "binaryformatter_frame.bin", 1 << 20).value();
  const std::string json = HomeFileJson::ToJson(frameBytes);
  EXPECT_NE(json.find("\"kind\": \"frame\""), std::string::npos);
  EXPECT_EQ(HomeFileJson::FrameFromJson(json), FrameFileFormat::Read(frameBytes));
}

TEST(HomeFileJsonTest, FramesWithAndWithoutImagesComeBack) {
  FrameDescription f;
  f.CpuImageBuffer = std::vector<uint8_t>{0, 1, 2, 250, 255};  // one spare byte: base64 padding
  f.CpuImageSizeX = 5;
  f.CpuImageSizeY = 1;
  f.DepthImageInMeters = std::vector<float>{0.25f, kInf, 1.0f / 3.0f};
  // The cells set in the two matrices lie off the diagonal, so rows and columns mixed up on one
  // side would show.
  f.CameraToWorldMatrix.At(1, 3) = 2.5f;
  f.ProjectionMatrix.At(3, 2) = -1.0f;
  f.AddedPoints = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0.1f, 0.2f, 0.3f}, {-1, -2, -3}};
  // Its buffers are set but have no elements, unlike those of a default frame, which are not set.
  // The two states must stay apart in the JSON and in the file.
  FrameDescription empty;
  empty.DepthImageInMeters = std::vector<float>{};
  empty.CpuImageBuffer = std::vector<uint8_t>{};
  for (const FrameDescription& frame : {f, FrameDescription{}, empty}) {
    const auto bytes = FrameFileFormat::Write(frame);
    const std::string json = HomeFileJson::ToJson(bytes);
    EXPECT_EQ(HomeFileJson::FrameFromJson(json), frame);
    EXPECT_EQ(HomeFileJson::FromJson(json), bytes);
  }
  // The first three bytes 0, 1, 2 give AAEC; the other two, 250 and 255, give +v8 and one padding
  // sign.
  EXPECT_NE(HomeFileJson::ToJson(f).find("\"AAEC+v8=\""), std::string::npos);
}

TEST(HomeFileJsonTest, BadJsonIsRefusedWithWhere) {
  std::string good = HomeFileJson::ToJson(OddValuesHome());
  // Changes the first place where the text occurs. If it is missing, the check reports it and
  // replace then throws, so a case cannot go on with the unchanged good JSON by mistake.
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string s = good;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  struct Case {
    std::string json;
    const char* message;
  };
  // The edges are close: -2147483649 is one below the 32-bit minimum, and 1e39 is above the
  // largest float, about 3.4e38. The row with "Lable" has both a missing and an unknown member,
  // and the missing one must be reported.
  const Case cases[] = {
      {"", "not valid JSON"},
      {"{\"kind\": \"home\",", "not valid JSON"},
      {"[1, 2]", "expected an object"},
      {"{\"kind\": \"garage\"}", "expected \"home\" or \"frame\""},
      {"{\"Floors\": []}", "missing member \"kind\""},
      {"{\"kind\": \"home\", \"SmartThingsToken\": null, \"PhilipsHueBridgeUserName\": null}",
       "missing member \"Floors\""},
      {replaced("\"FloorNumber\": -2147483648", "\"FloorNumber\": -2147483649"),
       "Floors[0].FloorNumber: integer out of the 32-bit range"},
      {replaced("\"FloorNumber\": -2147483648", "\"FloorNumber\": 1.5"),
       "Floors[0].FloorNumber: expected an integer"},
      {replaced("\"x\": 0.1", "\"x\": \"0.1\""),
       "Floors[0].LowestPositionedPoint.x: expected a number"},
      {replaced("\"x\": 0.1", "\"x\": 1e39"), "too large for a 32-bit float"},
      {replaced("\"Label\": \"Lampe", "\"Lable\": \"Lampe"),
       "Floors[0].DeviceAnchors[0]: missing member \"Label\""},
      {replaced("\"FloorName\"", "\"Extra\": 1, \"FloorName\""),
       "Floors[0]: unknown member \"Extra\""},
      {replaced("\"MeshPointsFile\": \"MeshPoints-x\"", "\"MeshPointsFile\": 7"),
       "Floors[0].MeshPointsFile: expected a string or null"},
      {"{\"kind\": \"frame\", \"CpuImageBuffer\": \"AB$=\"}", "CpuImageBuffer: not base64 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 80));
    // Only HomeFileJsonError counts as a refusal. An exception of another type is not caught here
    // and fails the test.
    try {
      HomeFileJson::FromJson(c.json);
      ADD_FAILURE() << "accepted";
    } catch (const HomeFileJsonError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(HomeFileJsonTest, UnreadableFilesAreRefused) {
  const auto home = HomeFileFormat::Write(OddValuesHome());
  const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'h', 'o', 'm', 'e'};
  // The first half of a real file begins correctly and then stops, so the reader has to notice the
  // end of the data in the middle of its work.
  const std::vector<uint8_t> truncated(home.begin(), home.begin() + home.size() / 2);
  for (const auto& bytes : {garbage, truncated, std::vector<uint8_t>{}})
    EXPECT_THROW(HomeFileJson::ToJson(bytes), nrbf::NrbfError);
}

}  // namespace
}  // namespace havrelo

/*
 * Checks the path of a recording from its files to a scan: reading PNG frames, opening a TUM
 * folder, playing it as an AR device, fusing its depth into meshes and finding which way is up.
 * The inputs are made by the tests themselves, as small image folders or as computed depth of
 * simple rooms, so the expected values follow from geometry and not from stored results. Much of
 * it guards the change from the recording's axes to the engine's, where a swapped or mirrored axis
 * would still give plausible pictures.
 */
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <zlib.h>

#include "capture/CaptureArDevice.h"
#include "capture/DepthFusion.h"
#include "capture/ListFile.h"
#include "capture/PngImage.h"
#include "capture/RecordingReader.h"
#include "capture/RecordingWriter.h"
#include "capture/UpFinder.h"
#include "common/TempFolder.h"
#include "engine/core/Time.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"

namespace capture {
namespace {

namespace fs = std::filesystem;
using engine::Vector3;

constexpr int kW = 64, kH = 48;    // colour
constexpr int kDW = 32, kDH = 24;  // depth
// Must agree with the camera.json that the fixture writes. The focal lengths differ and the centre
// is off the image's middle (31.5, 23.5), so mixing up the axes or mirroring about the wrong
// column changes the results.
const Intrinsics kK{60.0, 62.0, 30.5, 24.0, kW, kH};

void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// A camera in a z-up recording world looking at a wall 2 m ahead, with colour that encodes the
// pixel (red = column, green = row) and depth in 1/5000 m.
struct TumFixture {
  // Stands before root, which is initialised from it.
  havrelo::test::TempFolder dir;
  fs::path root = dir.Path();
  // An empty gt gives the default path below. The offset, in seconds, moves the depth timestamps
  // away from the colour ones, and 10000 depth units are 2 m at 5000 per metre.
  TumFixture(std::string gt = "", double depthOffset = 0.0, uint16_t depthUnits = 10000) {
    fs::create_directories(root / "rgb");
    fs::create_directories(root / "depth");
    std::string rgbList = "# colour\n", depthList = "# depth\n";
    std::vector<uint8_t> rgb(kW * kH * 3);
    for (int r = 0; r < kH; ++r)
      for (int c = 0; c < kW; ++c) {
        // The largest values are 63 * 4 = 252 and 47 * 5 = 235, so both fit a byte and each column
        // and row keeps its own value.
        rgb[(r * kW + c) * 3] = static_cast<uint8_t>(c * 4);
        rgb[(r * kW + c) * 3 + 1] = static_cast<uint8_t>(r * 5);
        rgb[(r * kW + c) * 3 + 2] = 7;
      }
    std::vector<uint16_t> depth(kDW * kDH, depthUnits);
    std::string error;
    for (int i = 0; i < 4; ++i) {
      // The same six-decimal text, such as 10.100000, serves as list entry and file name, so the
      // two cannot drift apart by rounding.
      const std::string t = std::to_string(10.0 + i * 0.1);
      const std::string td = std::to_string(10.0 + i * 0.1 + depthOffset);
      EXPECT_TRUE(WritePngRgb8(root / "rgb" / (t + ".png"), kW, kH, rgb.data(), error)) << error;
      EXPECT_TRUE(WritePngGrey16(root / "depth" / (td + ".png"), kDW, kDH, depth.data(), error));
      rgbList += t + " rgb/" + t + ".png\n";
      depthList += td + " depth/" + td + ".png\n";
    }
    WriteText(root / "rgb.txt", rgbList);
    WriteText(root / "depth.txt", depthList);
    // The camera looks along +x of the world (z up), image y down = -z; it moves 1 m along y
    // and turns 90 degrees about z over 0.4 s.
    if (gt.empty())
      gt = "# ground truth\n"
           "9.95 0 0 1.5 -0.5 0.5 -0.5 0.5\n"
           "10.35 0 1 1.5 -0.70710678 0 0 0.70710678\n";
    // The default poses, at 9.95 and 10.35, enclose the colour frames at 10.0 to 10.3, so each
    // frame's pose is found by interpolation.
    WriteText(root / "groundtruth.txt", gt);
    // No image size is given here; the reader has to take it from the first colour image.
    WriteText(root / "camera.json", R"({"fx": 60, "fy": 62, "cx": 30.5, "cy": 24})");
  }
};

bool Near(const Vector3& a, const Vector3& b, float eps) { return engine::Distance(a, b) <= eps; }

TEST(PngImageTest, DamagedAndOversizedFramesAreRefusedBeforeTheirPixels) {
  havrelo::test::TempFolder dir;
  std::string error;
  const std::vector<uint16_t> grey(8 * 8, 1234);
  ASSERT_TRUE(WritePngGrey16(dir.Path() / "ok.png", 8, 8, grey.data(), error)) << error;
  std::string bytes;
  {
    std::ifstream in(dir.Path() / "ok.png", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  PngImage img;
  ASSERT_TRUE(ReadPng(dir.Path() / "ok.png", img, error)) << error;
  EXPECT_EQ(img.samples[63], 1234);
  // The header claims 100000 x 8 pixels, with a correct checksum.
  std::string huge = bytes;
  const uint32_t w = 100000;
  // PNG numbers are big-endian, so the top byte goes first: 100000 becomes 00 01 86 A0 at the
  // width field, bytes 16 to 19.
  for (int i = 0; i < 4; ++i) huge[16 + i] = static_cast<char>(w >> (24 - 8 * i) & 0xFF);
  // The checksum covers the chunk's 4-byte type and 13 bytes of header data, from byte 12 on, and
  // is stored at byte 29. Without renewing it, the file could be refused for a bad checksum and
  // the size would go untested.
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17));
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i) & 0xFF);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"truncated.png", bytes.substr(0, bytes.size() / 2)},
      {"text.png", "just text, no image"},
      {"huge.png", huge},
      {"empty.png", ""},
  };
  for (const auto& [name, content] : cases) {
    std::ofstream(dir.Path() / name, std::ios::binary) << content;
    EXPECT_FALSE(ReadPng(dir.Path() / name, img, error)) << name;
    // The message has to begin with the full path, not just contain it.
    EXPECT_EQ(error.rfind((dir.Path() / name).string(), 0), 0u) << error;
    // On the first case img still holds the good image read above, so this also shows that a
    // failed read clears the old pixels.
    EXPECT_TRUE(img.samples.empty()) << name;
  }
  EXPECT_FALSE(ReadPng(dir.Path() / "missing.png", img, error));
}

TEST(TumReaderTest, MatchesByTimeInterpolatesPosesAndScalesIntrinsics) {
  // Depth 15 ms after its colour frame must still match, while the 25 ms at the end of the test
  // must not; the two enclose the limit. A frame keeps the colour timestamp, so 10.1 pairs with
  // the depth file of 10.115.
  TumFixture fx("", 0.015);
  Recording rec;
  std::string error;
  ASSERT_TRUE(OpenRecording(fx.root, {}, rec, error)) << error;
  ASSERT_EQ(rec.frames.size(), 4u);
  EXPECT_EQ(rec.colour.width, kW);  // taken from the first image
  EXPECT_EQ(rec.colour.height, kH);
  EXPECT_NEAR(rec.frames[1].time, 10.1, 1e-9);
  EXPECT_NE(rec.frames[1].depthFile.find("10.115"), std::string::npos);
  // Half way in time between the two poses: half way along y, half the turn.
  const RecordedPose& mid = rec.frames[2].pose;  // t = 10.2 of 9.95..10.35: 0.625
  EXPECT_NEAR(mid.position.y, 0.625f, 1e-5f);
  const Vector3 forward = engine::Rotate(mid.rotation, {0, 0, 1});
  // 0.625 of the quarter turn is 56.25 degrees. Blending the quaternions part by part and
  // normalising would give about 56.8, which the tolerance below rejects, so the turn must run at
  // constant speed.
  const float turn = 0.625f * 90.0f * engine::kDeg2Rad;
  EXPECT_TRUE(Near(forward, {std::cos(turn), std::sin(turn), 0.0f}, 1e-4f));
  // The depth image's intrinsics: the same field of view at half the size.
  const Intrinsics d = rec.colour.ScaledTo(kDW, kDH);
  EXPECT_DOUBLE_EQ(d.fx, 30.0);
  // Pixel centres lie at whole numbers and the image's edge at -0.5, so the centre is shifted by
  // half a pixel, scaled and shifted back: 15.0, where plain halving would give 15.25.
  EXPECT_DOUBLE_EQ(d.cx, (30.5 + 0.5) / 2.0 - 0.5);

  // Depth 20 ms away from its colour frame is too far: every frame is dropped.
  TumFixture late("", 0.025);
  EXPECT_FALSE(OpenRecording(late.root, {}, rec, error));
  EXPECT_NE(error.find("no colour frame has a depth frame"), std::string::npos) << error;
}

TEST(TumReaderTest, FaultsNameTheFileAndLine) {
  struct Case {
    const char* name;
    std::string gt;  // empty: the fixture's
    std::function<void(const fs::path&)> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not a recording", "", [](const fs::path& r) { fs::remove(r / "rgb.txt"); },
       "is not a recording"},
      {"bad pose line", "1.0 0 0 0 0 0 1\n", nullptr,
       "groundtruth.txt line 1: expected 'timestamp tx ty tz qx qy qz qw'"},
      {"not a rotation", "9.9 0 0 0 0 0 0 1\n10.4 0 0 0 0 0 0.5 0.5\n", nullptr,
       "groundtruth.txt line 2: the rotation is not a unit quaternion"},
      {"pose jump", "9.9 0 0 0 0 0 0 1\n10.0 0 0 0 0 0 0 1\n10.01 3 0 0 0 0 0 1\n", nullptr,
       "groundtruth.txt line 3: the pose jumps 3.00 m"},
      {"position beyond a float", "9.9 0 0 0 0 0 0 1\n10.0 0 1e39 0 0 0 0 1\n", nullptr,
       "groundtruth.txt line 2: the position is more than 100 km from the origin"},
      {"time goes back", "9.9 0 0 0 0 0 0 1\n9.8 0 0 0 0 0 0 1\n", nullptr,
       "groundtruth.txt line 2: the timestamp is not after"},
      {"escaping path", "",
       [](const fs::path& r) { WriteText(r / "rgb.txt", "10.0 ../../etc/passwd\n"); },
       "rgb.txt line 1: '../../etc/passwd' is outside the recording"},
      {"bad list line", "",
       [](const fs::path& r) { WriteText(r / "depth.txt", "# d\nten depth/x.png\n"); },
       "depth.txt line 2: expected 'timestamp filename'"},
      {"too many lines", "",
       [](const fs::path& r) {
         std::string lines;
         for (int i = 0; i <= kMaxListLines; ++i) lines += "1 a\n";
         WriteText(r / "rgb.txt", lines);
       },
       "rgb.txt line 1048577: more lines than a list holds"},
      {"no intrinsics", "", [](const fs::path& r) { fs::remove(r / "camera.json"); },
       "give --intrinsics fx,fy,cx,cy"},
      {"broken camera.json", "",
       [](const fs::path& r) { WriteText(r / "camera.json", "{\"fx\": "); },
       "camera.json: expected an object with numbers fx, fy, cx, cy"},
  };
  for (const Case& c : cases) {
    TumFixture fx(c.gt);
    // Cases that only replace the ground truth carry a null function, which tests as false. Each
    // case builds its own fixture, so faults do not add up.
    if (c.spoil) c.spoil(fx.root);
    Recording rec;
    std::string error;
    EXPECT_FALSE(OpenRecording(fx.root, {}, rec, error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

class CaptureDeviceTest : public ::testing::Test {
 protected:
  // The clock switch is static and outlives the test, so TearDown has to turn it off again or
  // later tests in this process would inherit it.
  void SetUp() override {
    engine::Time::UseDrivenClock(true);
    engine::Time::Reset();
  }
  void TearDown() override { engine::Time::UseDrivenClock(false); }
  engine::Scene scene;
  // Built from a reference to scene, so it must be declared after it.
  engine::FrameLoop loop{scene};
};

TEST_F(CaptureDeviceTest, ServesRecordedImagesWithTheRecordingsGeometry) {
  TumFixture fx;
  auto rec = std::make_shared<Recording>();
  std::string error;
  ReadOptions o;
  o.depthUnitsPerMetre = 5000.0;
  ASSERT_TRUE(OpenRecording(fx.root, o, *rec, error)) << error;
  // One colour frame is damaged: it is skipped and counted, the one before stays.
  WriteText(rec->frames[2].colourFile, "not a png");
  auto* dev =
      scene.CreateNode("AR Session")
          ->AddComponent<CaptureArDevice>(rec, RecordingWorld({0, 0, 1}), CaptureDeviceSettings{});
  int frames = 0;
  std::optional<engine::Matrix4x4> projection;
  // The listener writes to locals of this test, so the loop must not run once the test body has
  // ended.
  dev->AddFrameReceivedListener([&](const engine::ArCameraFrameEventArgs& e) {
    ++frames;
    projection = e.projectionMatrix;
  });
  dev->SetTrackingEnabled(true);
  loop.Run(1, 1.0 / 30.0);
  ASSERT_EQ(frames, 1);
  ASSERT_TRUE(projection.has_value());
  EXPECT_EQ(dev->screenHeight(), 1440);  // the display has the image's aspect

  // A recorded pixel's world point, computed in the recording's own conventions, lands on that
  // pixel of the converted (column-mirrored) images.
  const RecordedPose& p = rec->frames[0].pose;
  const double u = 10.0, v = 30.0, z = 2.0;
  // Back-projects the pixel through the pinhole model: x = (10 - 30.5) / 60 * 2 = -0.683 m and y =
  // (30 - 24) / 62 * 2 = 0.194 m, at 2 m depth.
  const Vector3 cam{static_cast<float>((u - kK.cx) / kK.fx * z),
                    static_cast<float>((v - kK.cy) / kK.fy * z), static_cast<float>(z)};
  const Vector3 recWorld = p.position + engine::Rotate(p.rotation, cam);
  const Vector3 world{recWorld.x, recWorld.z, recWorld.y};  // z up -> y up, left-handed
  const engine::Matrix4x4 w2s = *projection * dev->worldToCameraMatrix();
  const engine::Vector4 clip = w2s * engine::Vector4(world, 1.0f);
  // The display is turned a quarter against the image, so clip y gives the image column and clip x
  // the row.
  const float sx = (clip.y / clip.w + 1.0f) * 0.5f, sy = 1.0f - (clip.x / clip.w + 1.0f) * 0.5f;
  // The added half moves from the pixel's corner to its centre, and the mirroring counts columns
  // from the right: 64 - 10.5 = 53.5. Rows are not mirrored: 30.5.
  EXPECT_NEAR(sx * kW, kW - (u + 0.5), 1e-3);
  EXPECT_NEAR(sy * kH, v + 0.5, 1e-3);
  // Dividing by w would also put a point behind the camera on the right pixel, so the side is
  // checked on its own.
  EXPECT_GT(engine::Dot(dev->forward(), world - dev->position()), 0.0f);
  // The optical axis is the engine camera's forward.
  const Vector3 axis = engine::Rotate(p.rotation, {0, 0, 1});
  EXPECT_TRUE(Near(dev->forward(), {axis.x, axis.z, axis.y}, 1e-5f));

  engine::ArCpuImage colour, depth;
  ASSERT_TRUE(dev->TryAcquireLatestCpuImage(colour));
  ASSERT_TRUE(dev->TryAcquireEnvironmentDepthCpuImage(depth));
  EXPECT_EQ(colour.width(), kW);
  EXPECT_EQ(depth.width(), kDW);
  const engine::ArConversionParams cp{{0, 0, kW, kH},
                                      {kW / 2, kH / 2},
                                      engine::ArImageFormat::RGB24,
                                      engine::ArImageTransformation::MirrorY};
  std::vector<uint8_t> rgb(static_cast<size_t>(colour.GetConvertedDataSize(cp)));
  colour.Convert(cp, rgb);
  // Output column 0 is the image's last column pair, row 1 its rows 2..3.
  const uint8_t* px = rgb.data() + (1 * (kW / 2) + 0) * 3;
  // Halving the size takes one pixel of each pair and does not average: 63 * 4 = 252 is the last
  // column alone, where a mean of columns 62 and 63 would be 250. The green value likewise is that
  // of row 3.
  EXPECT_EQ(px[0], (kW - 1) * 4);
  EXPECT_EQ(px[1], 3 * 5);
  const engine::ArConversionParams dp{{0, 0, kDW, kDH},
                                      {kDW, kDH},
                                      engine::ArImageFormat::RFloat,
                                      engine::ArImageTransformation::MirrorY};
  std::vector<uint8_t> bytes(static_cast<size_t>(depth.GetConvertedDataSize(dp)));
  depth.Convert(dp, bytes);
  float d0;
  std::memcpy(&d0, bytes.data(), 4);
  EXPECT_FLOAT_EQ(d0, 2.0f);  // 10000 units at the given 5000 per metre
  // Both images have to be given back, or the count of live images at the end would not be zero.
  colour.Dispose();
  depth.Dispose();

  // With the first step this makes 13 steps, about 0.43 s, enough to pass the last frame at 0.3 s.
  // The listener hears 0.0, 0.1 and 0.3.
  loop.Run(12, 1.0 / 30.0);  // frames at 0.1 (ok), 0.2 (damaged), 0.3 (ok)
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(dev->framesSkipped(), 1);
  EXPECT_TRUE(dev->finished());
  EXPECT_EQ(dev->liveImages(), 0);
}

TEST(DepthFusionTest, AWallSeenHeadOnBecomesMeshesOnTheWall) {
  // The engine camera at the origin looking along +z at a wall 2 m away.
  DepthFusion fusion;
  const Intrinsics k = kK.ScaledTo(256, 192);
  std::vector<float> depth(256 * 192, 2.0f);
  EnginePose pose;
  for (int i = 0; i < 3; ++i) fusion.Integrate(depth.data(), 256, 192, k, pose);
  // Taking the list also empties it, which the last line of the test relies on: with no new depth
  // in between, a second call returns nothing.
  const auto changed = fusion.TakeChangedMeshBlocks();
  ASSERT_FALSE(changed.empty());
  size_t vertices = 0;
  std::vector<Vector3> v;
  std::vector<int32_t> t;
  for (const MeshBlockKey& key : changed) {
    fusion.ExtractMesh(key, v, t);
    ASSERT_EQ(t.size() % 3, 0u);
    // An index past the vertices would make the mesh unusable. The vectors are reused for each
    // block, so the check and the sum below count on ExtractMesh replacing their contents.
    for (int32_t i : t) ASSERT_LT(static_cast<size_t>(i), v.size());
    for (const Vector3& p : v) EXPECT_NEAR(p.z, 2.0f, 0.01f);
    vertices += v.size();
  }
  // The wall seen spans about 2.1 x 1.5 m, a vertex every 1/24 m.
  EXPECT_GT(vertices, 1700u);
  EXPECT_TRUE(fusion.TakeChangedMeshBlocks().empty());
}

// Depth of a box room 6 x 2.5 x 5 m (engine world, floor at y = 0) seen by an engine camera,
// along the recorded camera's optical axis.
std::vector<float> BoxDepth(const EnginePose& pose, const Intrinsics& k) {
  const Vector3 lo{0, 0, 0}, hi{6, 2.5f, 5};
  std::vector<float> d(static_cast<size_t>(k.width * k.height));
  for (int r = 0; r < k.height; ++r)
    for (int c = 0; c < k.width; ++c) {
      const float x = static_cast<float>((c - k.cx) / k.fx),
                  y = static_cast<float>((r - k.cy) / k.fy);
      // The engine camera is turned a quarter against the image, hence the swapped and negated x
      // and y. The third part is 1, so the t found below is depth along the optical axis and not
      // the length of the ray.
      const Vector3 dir = engine::Rotate(pose.rotation, Vector3{-y, -x, 1.0f});
      float t = 1e9f;
      // For each axis only the wall the ray heads for counts, and the nearest of these is hit.
      // From 1.45 m up, a ray falling 0.5 m per metre of depth meets the floor at t = 2.9. The
      // camera must be inside the room, or t could come out negative; an axis the ray hardly moves
      // along is skipped to avoid dividing by almost zero.
      for (int a = 0; a < 3; ++a)
        if (std::fabs(dir[a]) > 1e-6f)
          t = std::min(t, ((dir[a] > 0 ? hi[a] : lo[a]) - pose.position[a]) / dir[a]);
      d[static_cast<size_t>(r * k.width + c)] = t;
    }
  return d;
}

TEST(UpFinderTest, FindsUpOfATiltedRecordingFromItsFloor) {
  const Intrinsics k{160.0, 160.0, 79.5, 59.5, 160, 120};
  // The second direction leans about 21 degrees from z, so simply assuming z is up would fail.
  for (const Vector3 up : {Vector3{0, 0, 1}, engine::Normalized(Vector3{0.3f, -0.2f, 0.93f})}) {
    havrelo::test::TempFolder dir;
    RecordingWriter w(dir.Path(), Layout::Tum, k, up);
    std::string error;
    ASSERT_TRUE(w.Begin(error)) << error;
    std::vector<uint8_t> rgb(160 * 120 * 3, 128);
    for (int i = 0; i < 30; ++i) {
      // Round the room at eye height, looking about and a little down.
      const float a = static_cast<float>(i) * 12.0f;
      // The path is an ellipse about the room's middle, x from 1.5 to 4.5 and z from 1.3 to 3.7,
      // so it stays inside the walls as BoxDepth needs. The height is constant, which the last
      // check builds on.
      EnginePose p{{3.0f + 1.5f * std::cos(a * engine::kDeg2Rad), 1.45f,
                    2.5f + 1.2f * std::sin(a * engine::kDeg2Rad)},
                   engine::Euler(10.0f + 10.0f * std::sin(a), a * 2.0f, 0.0f)};
      const std::vector<float> d = BoxDepth(p, k);
      ASSERT_TRUE(w.AddFrame(i * 0.1, rgb.data(), d.data(), 160, 120, p, error)) << error;
    }
    ASSERT_TRUE(w.Finish(error)) << error;
    Recording rec;
    ASSERT_TRUE(OpenRecording(dir.Path(), {}, rec, error)) << error;
    UpFinding found;
    ASSERT_TRUE(FindUp(rec, found, error)) << error;
    // The writer was given the true up and FindUp only sees the recording, so this compares the
    // result with a known answer.
    EXPECT_LT(engine::Angle(found.up, up), 0.5f) << engine::ToString(found.up, 3);
    EXPECT_NEAR(found.cameraHeight, 1.45f, 0.02f);
    // In the engine's world the path is level again.
    const RecordingWorld world(found.up);
    const float y0 = world.ToEngine(rec.frames[0].pose).position.y;
    for (const RecordedFrame& f : rec.frames)
      EXPECT_NEAR(world.ToEngine(f.pose).position.y, y0, 0.02f);
  }
}

}  // namespace
}  // namespace capture

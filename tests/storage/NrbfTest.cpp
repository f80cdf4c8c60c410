/*
 * Checks how homes and frames are stored as .NET binary streams (NRBF), in both directions. Sample
 * values go through Write and Read and must come back equal, and NrbfStreamBuilder assembles
 * streams record by record, either as the bytes Write should give or as input for the reader to
 * accept or refuse. Object ids in those streams are chosen by hand, so a Ref has to be matched
 * with the record that carries its id. A refusal has to be an nrbf::NrbfError; another exception
 * type makes the test fail. The last tests cover damaged streams and the byte layout of frames.
 */
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "NrbfStreamBuilder.h"
#include "storage/FrameFileFormat.h"
#include "storage/HomeFileFormat.h"
#include "storage/StoredClasses.h"
#include "storage/nrbf/NrbfError.h"

namespace havrelo {
namespace {

using test::NrbfStreamBuilder;
using SC = StoredClasses;

// Overlapping matches count too, because the search resumes one byte after the start of the last
// match: "aa" is found twice in "aaa". The needle's chars are cast to uint8_t since plain char may
// be signed, and a byte such as 0xff would then never compare equal.
size_t Count(const std::vector<uint8_t>& hay, std::string_view needle) {
  size_t n = 0;
  auto it = hay.begin();
  auto same = [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); };
  while ((it = std::search(it, hay.end(), needle.begin(), needle.end(), same)) != hay.end()) {
    ++n;
    ++it;
  }
  return n;
}

// Floor i gets 2 * i devices, so the three floors hold 0, 2 and 4 and the sample covers an empty
// device list as well as filled ones. FloorName keeps its default, "Floor", which the test of
// shared strings relies on.
HomeData SampleHome() {
  HomeData home;
  home.SmartThingsToken = "token";
  for (int i = 0; i < 3; ++i) {
    FloorData f;
    f.UniqueGuid = "00000000-0000-4000-8000-00000000000" + std::to_string(i);
    f.FloorNumber = i;
    f.MeshPointsFile = "MeshPoints" + *f.UniqueGuid;
    f.BoundsMin = {-1.5f, 0.0f, -2.25f};
    f.NumberOfRegularPoints = 1000 * i;
    for (int d = 0; d < i * 2; ++d) {
      DeviceAnchor a;
      a.Position = {1.0f * d, 2.0f, 3.0f};
      a.Rotation = {0.0f, 0.7071f, 0.0f, 0.7071f};
      a.DeviceIconStyle = d;
      a.DeviceId = "dev-" + std::to_string(d);
      a.Label = "Lamp";
      a.DeviceCapability = Capability::Switch | Capability::SwitchLevel;
      a.SmartDeviceType = SmartDeviceType::HueLightDevice;
      f.DeviceAnchors.push_back(a);
    }
    home.Floors.push_back(f);
  }
  return home;
}

// Comparing whole streams pins the order of records and the numbering of ids as well as the
// content: 1 is the home, 2 the library, 3 the floor list and 4 its array. The two nulls are the
// unset strings of the home; the two zeros are the list's size and version.
TEST(NrbfTest, EmptyHomeIsTheDocumentedStream) {
  NrbfStreamBuilder b;
  b.Header(1).Library(2).Class(1, SC::HomeData()).Null().Null().Ref(3);
  b.Class(3, SC::FloorList()).Ref(4).I32(0).I32(0);
  b.ClassArray(4, 0, "FloorData").End();
  EXPECT_EQ(HomeFileFormat::Write(HomeData{}), b.bytes);
  EXPECT_EQ(HomeFileFormat::Read(b.bytes), HomeData{});
}

TEST(NrbfTest, HomeRoundTripsAndSharesRepeatedStrings) {
  const HomeData home = SampleHome();
  const auto bytes = HomeFileFormat::Write(home);
  EXPECT_EQ(HomeFileFormat::Read(bytes), home);
  // Every floor is named "Floor" and every device "Lamp": one string record each, then references.
  EXPECT_EQ(Count(bytes,
                  "\x05"
                  "Floor"),
            1u);
  EXPECT_EQ(Count(bytes,
                  "\x04"
                  "Lamp"),
            1u);
  // One full record per class; the list of devices appears as a full record once.
  EXPECT_EQ(Count(bytes,
                  "\x09"
                  "FloorData"
                  "\x0c"),
            1u);
  // Member names stand in the full class record alone, so three floors still give one occurrence.
  // The stored name has this spelling while the C++ field is NumberOfDensityPoints; the stored one
  // belongs to the format and must not be adapted to the field.
  EXPECT_EQ(Count(bytes, "NumberOfDenistyPoints"), 1u);
}

// Capacity is 0 for an empty list, otherwise 4 doubled until the count fits: 5 needs 8, 9 needs
// 16, 300 needs 512. With 600 floors in 1024 slots, 424 are spare, more than one null run with a
// one-byte count can cover, so the round trip exercises long runs as well.
TEST(NrbfTest, ListCapacityGrowsByDoublingAndSpareSlotsAreNull) {
  const struct {
    int count, capacity;
  } table[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {9, 16}, {300, 512}, {600, 1024}};
  for (const auto& row : table) {
    EXPECT_EQ(SC::ListCapacity(static_cast<size_t>(row.count)), row.capacity) << row.count;
    HomeData home;
    home.Floors.resize(static_cast<size_t>(row.count));
    const HomeData back = HomeFileFormat::Read(HomeFileFormat::Write(home));
    EXPECT_EQ(back.Floors.size(), static_cast<size_t>(row.count));
  }
  HomeData five;
  five.Floors.resize(5);
  const auto bytes = HomeFileFormat::Write(five);
  // FloorData[] of length 8: five references then one run of three nulls.
  NrbfStreamBuilder arrayStart;
  // Ids 1 to 4 belong to the home, the library, the list and the array, so the first floor is
  // number 5.
  arrayStart.ClassArray(4, 8, "FloorData").Ref(5);
  EXPECT_NE(
      std::search(bytes.begin(), bytes.end(), arrayStart.bytes.begin(), arrayStart.bytes.end()),
      bytes.end());
  // Record type 13 is a null run with a one-byte count; here it fills slots 5 to 7 of the array.
  EXPECT_EQ(Count(bytes, std::string_view("\x0d\x03", 2)), 1u);
}

// A stream no writer of ours makes: objects before their first reference, full class records for
// every object, ClassWithId pointing at a nested record, shared strings and a shared empty array,
// members in another order, a spare capacity of six.
TEST(NrbfTest, ReaderAcceptsAnyWellFormedArrangement) {
  NrbfStreamBuilder b;
  b.Header(1).Library(2);
  // This floor comes before the home that owns it, and its device list, id 20, is defined further
  // down. The reader therefore cannot resolve a reference at the moment it meets one.
  b.Class(10, SC::FloorData()).Ref(20).Null().Null();
  // The last argument names the record whose class description is reused. The fourth vector points
  // at -12, which itself borrows from -11, so the lookup has to follow a chain of two steps.
  b.Vector3(-11, 1, 2, 3)
      .Vector3(-12, 4, 5, 6, -11)
      .Vector3(-13, 7, 8, 9, -11)
      .Vector3(-14, 0, 0, 0, -12);
  b.Ref(30).I32(2).String(15, "Floor").I32(5).I32(6);
  // The token is defined inside the home and referenced by the very next member, so both strings
  // must read back as "tok".
  b.Class(1, SC::HomeData()).String(16, "tok").Ref(16).Ref(3);
  b.Class(3, SC::FloorList()).Ref(4).I32(2).I32(7);
  // One reference points back to floor 10 and one forward to floor 40; with the six nulls they
  // fill the eight slots exactly. The list's size of 2, not the array's length, decides how many
  // floors come back.
  b.ClassArray(4, 8, "FloorData").Ref(10).Ref(40).Nulls256(6);
  b.Class(40, SC::FloorData()).Ref(41).Null().Null();
  b.Vector3(-43, 1, 1, 1).Vector3(-44, 1, 1, 1).Vector3(-45, 1, 1, 1).Vector3(-46, 1, 1, 1);
  b.String(42, "g2").I32(1).Ref(15).I32(0).I32(0);
  b.String(30, "g1");
  b.Class(20, SC::DeviceList()).Ref(50).I32(0).I32(0);
  b.Class(41, SC::DeviceList()).Ref(51).I32(1).I32(1);
  b.ClassArray(50, 0, "DeviceAnchor");
  b.ClassArray(51, 4, "DeviceAnchor").Ref(60).Nulls256(3);
  b.Class(60, SC::DeviceAnchor());
  // The index list writes the members as z, y, x, so the values 3, 2, 1 must still give the
  // position (1, 2, 3). This shows that values are assigned by member name and not by place.
  b.Class(-61, SC::Vector3(), {2, 1, 0}).F32(3).F32(2).F32(1);
  b.Class(-62, SC::Quaternion()).F32(0).F32(0).F32(0).F32(1);
  b.I32(3).String(63, "dev").Null().Ref(63);
  // Enums are stored as a class record around one integer. The checks below expect 3 to be Switch
  // combined with SwitchLevel, and 4 to be DemoDevice.
  b.Class(-64, SC::Capability()).I32(3).Class(-65, SC::SmartDeviceType()).I32(4);
  b.Class(70, SC::DeviceList()).Ref(50).I32(0).I32(0);  // unreferenced, shares the empty array
  b.End();

  const HomeData home = HomeFileFormat::Read(b.bytes);
  EXPECT_EQ(home.SmartThingsToken, "tok");
  EXPECT_EQ(home.PhilipsHueBridgeUserName, "tok");
  ASSERT_EQ(home.Floors.size(), 2u);
  const FloorData& f0 = home.Floors[0];
  EXPECT_EQ(f0.UniqueGuid, "g1");
  EXPECT_EQ(f0.FloorName, "Floor");
  EXPECT_EQ(f0.FloorNumber, 2);
  EXPECT_EQ(f0.NumberOfRegularPoints, 5);
  EXPECT_EQ(f0.NumberOfDensityPoints, 6);
  EXPECT_EQ(f0.LowestPositionedPoint, (Vector3Serializer{1, 2, 3}));
  EXPECT_EQ(f0.BoundsMin, (Vector3Serializer{4, 5, 6}));
  EXPECT_FALSE(f0.MeshPointsFile.has_value());
  EXPECT_TRUE(f0.DeviceAnchors.empty());
  const FloorData& f1 = home.Floors[1];
  EXPECT_EQ(f1.UniqueGuid, "g2");
  EXPECT_EQ(f1.FloorName, "Floor");
  ASSERT_EQ(f1.DeviceAnchors.size(), 1u);
  const DeviceAnchor& d = f1.DeviceAnchors[0];
  EXPECT_EQ(d.Position, (Vector3Serializer{1, 2, 3}));
  EXPECT_EQ(d.Rotation.w, 1.0f);
  EXPECT_EQ(d.DeviceIconStyle, 3);
  EXPECT_EQ(d.DeviceId, "dev");
  EXPECT_FALSE(d.Label.has_value());
  EXPECT_EQ(d.ComponentID, "dev");
  EXPECT_EQ(d.DeviceCapability, Capability::Switch | Capability::SwitchLevel);
  EXPECT_EQ(d.SmartDeviceType, SmartDeviceType::DemoDevice);
}

// The shell of a valid empty home around a replaceable part, so each case changes one thing.
std::vector<uint8_t> EmptyHomeWith(const std::function<void(NrbfStreamBuilder&)>& homeRecord,
                                   const std::function<void(NrbfStreamBuilder&)>& rest = nullptr) {
  NrbfStreamBuilder b;
  b.Header(1).Library(2);
  homeRecord(b);
  // A case passes its own home record here, and usually refers to the floor list as id 3. Without
  // a rest, that list and its empty array, id 4, are added below so the reference has a target.
  if (rest) {
    rest(b);
  } else {
    b.Class(3, SC::FloorList()).Ref(4).I32(0).I32(0).ClassArray(4, 0, "FloorData");
  }
  b.End();
  return b.bytes;
}

TEST(NrbfTest, ReaderRejectsMalformedOrForeignStreams) {
  auto home = [](NrbfStreamBuilder& b) { b.Class(1, SC::HomeData()).Null().Null().Ref(3); };
  nrbf::ClassLayout extra = SC::HomeData();
  // Each changed layout is written with values that fit it: the extra member gets one more null,
  // the missing one gets one fewer. The stream then still parses record by record, and the
  // difference from the expected layout is what gets it refused.
  extra.members.push_back({"Extra", nrbf::MemberType::String()});
  nrbf::ClassLayout missing = SC::HomeData();
  missing.members.erase(missing.members.begin() + 1);
  nrbf::ClassLayout wrongType = SC::HomeData();
  wrongType.members[2].type = nrbf::MemberType::String();
  nrbf::ClassLayout foreign = SC::HomeData();
  foreign.name = "System.Diagnostics.Process";

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } table[] = {
      {"empty", {}},
      {"not a stream", {'h', 'e', 'l', 'l', 'o'}},
      {"unknown record type", EmptyHomeWith([](NrbfStreamBuilder& b) { b.U8(2); })},
      {"method call record", EmptyHomeWith([](NrbfStreamBuilder& b) { b.U8(21).I32(0); })},
      {"unknown class",
       EmptyHomeWith([&](NrbfStreamBuilder& b) { b.Class(1, foreign).Null().Null().Ref(3); })},
      {"extra member",
       EmptyHomeWith([&](NrbfStreamBuilder& b) { b.Class(1, extra).Null().Null().Ref(3).Null(); })},
      {"missing member",
       EmptyHomeWith([&](NrbfStreamBuilder& b) { b.Class(1, missing).Null().Ref(3); })},
      {"member of the wrong type",
       EmptyHomeWith([&](NrbfStreamBuilder& b) { b.Class(1, wrongType).Null().Null().Null(); })},
      {"class in another library", EmptyHomeWith([](NrbfStreamBuilder& b) {
         // Record type 12 declares a second library, id 7. The class name and members are the
         // expected ones, so only the library tells this home apart from a valid one.
         b.U8(12).I32(7).Str("Evil, Version=1.0.0.0");
         b.Class(1, SC::HomeData(), {}, 7).Null().Null().Ref(3);
       })},
      {"undefined library", EmptyHomeWith([](NrbfStreamBuilder& b) {
         b.Class(1, SC::HomeData(), {}, 9).Null().Null().Ref(3);
       })},
      {"root of the wrong class",
       [] {
         NrbfStreamBuilder b;
         b.Header(3)
             .Library(2)
             .Class(3, SC::FloorList())
             .Ref(4)
             .I32(0)
             .I32(0)
             .ClassArray(4, 0, "FloorData")
             .End();
         return b.bytes;
       }()},
      {"missing root",
       [] {
         NrbfStreamBuilder b;
         b.Header(1).Library(2).End();
         return b.bytes;
       }()},
      {"dangling reference", EmptyHomeWith([](NrbfStreamBuilder& b) {
         b.Class(1, SC::HomeData()).Null().Null().Ref(99);
       })},
      {"list whose items are itself",
       EmptyHomeWith(
           home, [](NrbfStreamBuilder& b) { b.Class(3, SC::FloorList()).Ref(3).I32(0).I32(0); })},
      {"list larger than its array",
       EmptyHomeWith(
           home,
           [](NrbfStreamBuilder& b) {
             b.Class(3, SC::FloorList()).Ref(4).I32(1).I32(0).ClassArray(4, 0, "FloorData");
           })},
      {"string where an object belongs", EmptyHomeWith([](NrbfStreamBuilder& b) {
         b.Class(1, SC::HomeData()).Null().Null().String(3, "x");
       })},
      {"duplicate id",
       EmptyHomeWith(
           home,
           [](NrbfStreamBuilder& b) {
             b.Class(3, SC::FloorList()).Ref(4).I32(0).I32(0).ClassArray(3, 0, "FloorData");
           })},
      {"null run longer than the array", EmptyHomeWith(home,
                                                       [](NrbfStreamBuilder& b) {
                                                         b.Class(3, SC::FloorList())
                                                             .Ref(4)
                                                             .I32(0)
                                                             .I32(0)
                                                             .ClassArray(4, 2, "FloorData")
                                                             .Nulls256(3);
                                                       })},
      {"huge array length",
       EmptyHomeWith(
           home,
           [](NrbfStreamBuilder& b) {
             // The array announces 2,147,483,647 elements and none follow. The length cannot be
             // taken as a size to allocate before it is compared with the data that is left.
             b.Class(3, SC::FloorList()).Ref(4).I32(0).I32(0).U8(15).I32(4).I32(0x7fffffff).U8(8);
           })},
      {"huge string length", EmptyHomeWith([](NrbfStreamBuilder& b) {
         // String lengths are stored seven bits to a byte, lowest first, with the top bit meaning
         // that more follow. Four 0xff bytes give 28 one bits and the final 0x07 adds three more,
         // which makes 2,147,483,647.
         b.Class(1, SC::HomeData()).U8(6).I32(5).U8(0xff).U8(0xff).U8(0xff).U8(0xff).U8(0x07);
       })},
      {"negative array length",
       EmptyHomeWith(
           home,
           [](NrbfStreamBuilder& b) {
             b.Class(3, SC::FloorList()).Ref(4).I32(0).I32(0).ClassArray(4, -1, "FloorData");
           })},
      {"array of an unknown class",
       EmptyHomeWith(home,
                     [](NrbfStreamBuilder& b) {
                       b.Class(3, SC::FloorList()).Ref(4).I32(0).I32(0).ClassArray(4, 0, "Evil");
                     })},
      {"unknown metadata id",
       EmptyHomeWith([](NrbfStreamBuilder& b) { b.ClassWithId(1, 77).Null().Null().Ref(3); })},
      {"unsupported primitive type",
       EmptyHomeWith(home,
                     [](NrbfStreamBuilder& b) {
                       b.Class(3, SC::FloorList()).Ref(4).I32(0).I32(0).U8(15).I32(4).I32(0).U8(18);
                     })},
      {"data after the end",
       [] {
         auto v = HomeFileFormat::Write(HomeData{});
         v.push_back(0);
         return v;
       }()},
      {"other format version",
       [] {
         auto v = HomeFileFormat::Write(HomeData{});
         // The header starts with one byte for the record type and two 4-byte ids, so index 9 is
         // the low byte of the major version, which is normally 1.
         v[9] = 2;
         return v;
       }()},
      {"records nested without end",
       [] {
         NrbfStreamBuilder b;
         b.Header(1).Library(2).Class(1, SC::HomeData()).Null().Null();
         b.Class(3, SC::FloorList());
         // Every record borrows the class description of list 3 and stands where the previous list
         // expects its items, which nests 200 more lists inside the first. Whether the reader
         // stops at a depth limit or at the end of the data, the result must be an NrbfError and
         // not an exhausted stack.
         for (int i = 0; i < 200; ++i) b.ClassWithId(4 + i, 3);
         return b.bytes;
       }()},
  };
  for (const auto& row : table) {
    // Only NrbfError is caught, so a std::bad_alloc or std::length_error from a huge length would
    // escape and fail the test. The message must be longer than five characters, which rules out
    // an empty or token text.
    try {
      HomeFileFormat::Read(row.bytes);
      ADD_FAILURE() << row.name << ": accepted";
    } catch (const nrbf::NrbfError& e) {
      EXPECT_GT(std::string(e.what()).size(), 5u) << row.name;
    }
  }
}

TEST(NrbfTest, SharedReferencesCannotExpandIntoAHugeGraph) {
  // 200 array slots naming one floor whose device list names one device 200 times: small to
  // store, 40,000 objects to build. The reader refuses instead of building them.
  NrbfStreamBuilder b;
  b.Header(1).Library(2).Class(1, SC::HomeData()).Null().Null().Ref(3);
  b.Class(3, SC::FloorList()).Ref(4).I32(200).I32(0).ClassArray(4, 200, "FloorData");
  for (int i = 0; i < 200; ++i) b.Ref(5);
  b.Class(5, SC::FloorData()).Ref(6).Null().Null();
  // All references resolve and the sizes match their arrays, so the stream is well formed. Sharing
  // as such is legal too, as the test of unusual arrangements shows; what has to trigger the
  // refusal is the number of objects that would be built.
  b.Vector3(-7, 0, 0, 0)
      .Vector3(-8, 0, 0, 0, -7)
      .Vector3(-9, 0, 0, 0, -7)
      .Vector3(-10, 0, 0, 0, -7);
  b.Null().I32(0).Null().I32(0).I32(0);
  b.Class(6, SC::DeviceList()).Ref(11).I32(200).I32(0).ClassArray(11, 200, "DeviceAnchor");
  for (int i = 0; i < 200; ++i) b.Ref(12);
  b.Class(12, SC::DeviceAnchor())
      .Vector3(-13, 0, 0, 0, -7)
      .Class(-14, SC::Quaternion())
      .F32(0)
      .F32(0)
      .F32(0)
      .F32(0);
  b.I32(0)
      .Null()
      .Null()
      .Null()
      .Class(-15, SC::Capability())
      .I32(0)
      .Class(-16, SC::SmartDeviceType())
      .I32(0);
  b.End();
  EXPECT_THROW(HomeFileFormat::Read(b.bytes), nrbf::NrbfError);
}

// The sizes agree with each other: 8 x 6 pixels at three bytes make 144 bytes, and 4 x 4 depths
// make 16 floats. The matrix holds 0 to 15, all different, so two swapped elements would show. The
// layout test depends on there being five points and on the last being (2, 2, 2).
FrameDescription SampleFrame() {
  FrameDescription f;
  f.CpuImageBuffer = std::vector<uint8_t>(48 * 3, 7);
  f.CpuImageSizeX = 8;
  f.CpuImageSizeY = 6;
  f.DepthImageInMeters = std::vector<float>(16, 1.25f);
  f.DepthImageSizeX = 4;
  f.DepthImageSizeY = 4;
  f.CpuImageAdjustedWidth = 7.5f;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) f.CameraToWorldMatrix.At(r, c) = static_cast<float>(r * 4 + c);
  f.ProjectionMatrix.m00 = 2.0f;
  f.CameraTransformForward = {0, 0, 1};
  f.AddedPoints = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {2, 2, 2}};
  return f;
}

// Every truncation and many random corruptions of real files either read or fail with a clear
// error: no crash, no hang, no other exception (the sanitizers watch memory).
TEST(NrbfTest, TruncatedAndCorruptedStreamsFailCleanly) {
  const std::vector<uint8_t> home = HomeFileFormat::Write(SampleHome());
  const std::vector<uint8_t> frame = FrameFileFormat::Write(SampleFrame());
  auto tryRead = [&](const std::vector<uint8_t>& bytes, bool isHome) -> bool {
    try {
      if (isHome)
        HomeFileFormat::Read(bytes);
      else
        FrameFileFormat::Read(bytes);
      return true;
    } catch (const nrbf::NrbfError&) {
      return false;
    }
  };
  for (bool isHome : {true, false}) {
    const auto& base = isHome ? home : frame;
    // Every proper prefix must be refused, from the empty one to the stream without its last byte.
    // This holds because the end record comes last, so a shortened file can never pass for a
    // complete one.
    for (size_t n = 0; n < base.size(); ++n)
      EXPECT_FALSE(
          tryRead(std::vector<uint8_t>(base.begin(), base.begin() + static_cast<long>(n)), isHome))
          << "prefix " << n;
    // The fixed seed and plain modulo arithmetic repeat the same damage on every run. The standard
    // fixes the output of mt19937 but not that of its distributions, which could differ between
    // libraries.
    std::mt19937 rng(20261223);
    for (int iteration = 0; iteration < 3000; ++iteration) {
      std::vector<uint8_t> bytes = base;
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < flips; ++k) {
        const size_t at = rng() % bytes.size();
        switch (rng() % 3) {
          case 0:
            bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
          case 1:
            bytes[at] = static_cast<uint8_t>(rng());
            break;
          default:
            // Extreme values hit length fields hard: as the top byte of a 32-bit integer, 0xff
            // makes it negative and 0x7f makes it huge.
            bytes[at] = (rng() % 2) ? 0xff : 0x7f;
            break;
        }
      }
      // The result is ignored because damage may land in a float or a character and leave a
      // readable stream. Only a crash, a hang or a different exception counts as a failure here.
      tryRead(bytes, isHome);
    }
  }
}

TEST(NrbfTest, FrameLayoutFollowsTheDocumentedOrder) {
  const FrameDescription frame = SampleFrame();
  const auto bytes = FrameFileFormat::Write(frame);
  EXPECT_EQ(FrameFileFormat::Read(bytes), frame);
  // Matrix members in their declared order, starting m00, m33, m23.
  const std::string_view start("\x03m00\x03m33\x03m23\x03m13\x03m03\x03m32", 24);
  EXPECT_EQ(Count(bytes, start), 1u);
  // Image bytes (id 3) and depth (id 4) as primitive arrays right after the frame record.
  NrbfStreamBuilder image;
  // Type 15 is an array of primitives, followed by its id, its length of 48 * 3 = 144 and the
  // element type, 2 for bytes. The depth array below has 16 elements of type 11, single-precision
  // floats.
  image.U8(15).I32(3).I32(144).U8(2);
  EXPECT_EQ(Count(bytes, std::string_view(reinterpret_cast<const char*>(image.bytes.data()),
                                          image.bytes.size())),
            1u);
  NrbfStreamBuilder depth;
  depth.U8(15).I32(4).I32(16).U8(11);
  EXPECT_EQ(Count(bytes, std::string_view(reinterpret_cast<const char*>(depth.bytes.data()),
                                          depth.bytes.size())),
            1u);
  // Five points in a capacity of eight: three spare (0, 0, 0) slots, read back as five points.
  NrbfStreamBuilder spare;
  // The needle begins with the last real point, (2, 2, 2), so the spare slots must follow it
  // directly. Unlike spare floors, which are nulls, these are complete records with ids -17, -18
  // and -19 that borrow their class description from record -8.
  spare.F32(2).F32(2).F32(2);
  for (int i = 0; i < 3; ++i) spare.U8(1).I32(-(17 + i)).I32(-8).F32(0).F32(0).F32(0);
  EXPECT_EQ(Count(bytes, std::string_view(reinterpret_cast<const char*>(spare.bytes.data()),
                                          spare.bytes.size())),
            1u);
}

// A buffer that is present but empty must not turn into an absent one, nor the reverse, so one
// array is set to empty and the other is left unset.
TEST(NrbfTest, NullAndEmptyFrameArraysStayApart) {
  FrameDescription f;
  f.CpuImageBuffer = std::vector<uint8_t>{};
  const auto back = FrameFileFormat::Read(FrameFileFormat::Write(f));
  ASSERT_TRUE(back.CpuImageBuffer.has_value());
  EXPECT_TRUE(back.CpuImageBuffer->empty());
  EXPECT_FALSE(back.DepthImageInMeters.has_value());
  EXPECT_TRUE(back.AddedPoints.empty());
}

}  // namespace
}  // namespace havrelo

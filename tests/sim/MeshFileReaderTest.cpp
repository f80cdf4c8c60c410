// Mesh files read out of the process: each kind of valid file comes through as the parser made
// it, and every file the program cannot use ends as one clear message, never a crash.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/TempFolder.h"
#include "sim/HomeLoader.h"
#include "sim/HomeSerializer.h"
#include "sim/MeshFileReader.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

const fs::path kMeshes = fs::path(HAVRELO_SOURCE_DIR) / "tests" / "sim" / "data" / "meshes";

TEST(MeshFileReaderTest, EachKindOfFileComesThroughAsTheParserMadeIt) {
  for (const char* file :
       {"room.obj", "room-ascii.ply", "room-binary.ply", "room.gltf", "room.glb"}) {
    SCOPED_TRACE(file);
    const std::string path = (kMeshes / file).string();
    std::string error;
    const std::unique_ptr<Home> read = MeshFileReader::Read(path, {}, error);
    ASSERT_NE(read, nullptr) << error;
    EXPECT_TRUE(read->built());
    EXPECT_EQ(read->triangleCount(), 4u);
    std::vector<std::string> warnings;
    const std::unique_ptr<Home> parsed = HomeLoader::Parse(path, {}, {}, warnings, error);
    ASSERT_NE(parsed, nullptr) << error;
    EXPECT_EQ(HomeSerializer::Encode(*read), HomeSerializer::Encode(*parsed));
  }
}

TEST(MeshFileReaderTest, AFileItCannotUseIsOneClearMessage) {
  havrelo::test::TempFolder t;
  const fs::path dir = t.Path();
  std::ofstream(dir / "room.obj") << "this is not a mesh\n";
  // The room corner drawn in millimetres, as CAD programs write it.
  {
    std::ofstream mm(dir / "cad.obj");
    mm << "v 0 0 0\nv 2000 0 0\nv 2000 0 2000\nv 0 2500 0\nf 1 2 3\nf 1 2 4\n";
  }
  {
    std::ofstream big(dir / "big.obj");
    for (int i = 0; i < 60000; ++i)
      big << "v " << i % 100 * 0.01 << " 0 " << i / 100 * 0.01 << "\n";
    for (int i = 1; i + 101 < 60000; i += 2)
      big << "f " << i << " " << i + 1 << " " << i + 100 << "\n";
  }
  fs::create_directories(dir / "folder.obj");
  MeshFileLimits small;
  small.maxFileBytes = 64;
  MeshFileLimits fewTriangles;
  fewTriangles.maxTriangles = 3;
  MeshFileLimits quick;
  quick.maxSeconds = 0.002;
  MeshFileLimits aSecond;
  aSecond.maxSeconds = 1.0;
  const struct {
    const char* what;
    fs::path file;
    MeshFileLimits limits;
    const char* why;
  } cases[] = {
      {"not a mesh", dir / "room.obj", {}, ""},
      {"no such file", dir / "none.ply", {}, "no such file"},
      {"a folder", dir / "folder.obj", {}, "not a file"},
      {"larger than the file limit", kMeshes / "room.gltf", small, "MiB"},
      {"drawn in millimetres", dir / "cad.obj", {}, "millimetres"},
      {"more triangles than the limit", kMeshes / "room.obj", fewTriangles, "triangles"},
      {"slower than the time limit", dir / "big.obj", quick, "longer than the limit"},
      // Found by fuzzing: the parser aborts, crashes and spins for ever on these.
      {"the parser aborts", kMeshes / "parser-aborts.ply", {}, "crashed"},
      {"the parser crashes", kMeshes / "parser-crashes.ply", {}, "crashed"},
      {"the parser hangs", kMeshes / "parser-hangs.ply", aSecond, "longer than the limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_EQ(MeshFileReader::Read(c.file.string(), c.limits, error), nullptr);
    EXPECT_EQ(
        error.rfind(c.file.filename().string() + ": not a mesh file this program can read: ", 0),
        0u)
        << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

// What the parent reads from the child is checked as hostile: every truncation and a wrong
// reference are refused.
TEST(MeshFileReaderTest, AHomeRecordThatDoesNotHoldTogetherIsRefused) {
  std::string error;
  std::vector<std::string> warnings;
  const std::unique_ptr<Home> home =
      HomeLoader::Parse((kMeshes / "room.obj").string(), {}, {}, warnings, error);
  ASSERT_NE(home, nullptr) << error;
  const std::vector<uint8_t> bytes = HomeSerializer::Encode(*home);
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_NE(HomeSerializer::Decode(all, {}), nullptr);
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_THROW(HomeSerializer::Decode(all.substr(0, n), {}), std::runtime_error) << n;
  home->indices[1] = 999;
  const std::vector<uint8_t> bad = HomeSerializer::Encode(*home);
  EXPECT_THROW(HomeSerializer::Decode(
                   std::string_view(reinterpret_cast<const char*>(bad.data()), bad.size()), {}),
               std::runtime_error);
}

}  // namespace
}  // namespace sim

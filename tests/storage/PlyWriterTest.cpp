// PLY point clouds read back by Assimp, a reader of our own neither wrote nor configured.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include "common/TempFolder.h"
#include "storage/PlyWriter.h"

namespace havrelo {
namespace {

// Flattens all meshes of the file into one list, in the order Assimp gives them, so that callers
// can compare points by index. A file that cannot be loaded records a failure and returns an empty
// list, which then fails the caller's size check instead of crashing here.
std::vector<PlyPoint> ReadBack(const std::filesystem::path& file) {
  Assimp::Importer importer;
  // With flags of 0 Assimp runs no post-processing, so it does not merge equal vertices or reorder
  // them.
  const aiScene* scene = importer.ReadFile(file.string(), 0);
  EXPECT_NE(scene, nullptr) << importer.GetErrorString();
  std::vector<PlyPoint> out;
  if (scene == nullptr) return out;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    EXPECT_TRUE(mesh->HasVertexColors(0));
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      PlyPoint p;
      p.position = {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z};
      // The expectation above does not stop the function, so the colors are checked again before
      // they are accessed.
      if (mesh->HasVertexColors(0)) {
        const aiColor4D& c = mesh->mColors[0][v];
        // Assimp returns colors as floats from 0 to 1. Adding 0.5 rounds to the nearest integer;
        // without it, a 180 that comes back as 179.99998 would be cut to 179. Alpha is filled in
        // as 255 and is not compared.
        p.color = {static_cast<uint8_t>(c.r * 255.0f + 0.5f),
                   static_cast<uint8_t>(c.g * 255.0f + 0.5f),
                   static_cast<uint8_t>(c.b * 255.0f + 0.5f), 255};
      }
      out.push_back(p);
    }
  }
  return out;
}

TEST(PlyWriterTest, BothEncodingsReadBackWithTheSamePoints) {
  test::TempFolder dir;
  std::vector<PlyPoint> points = {
      {{1.02f, -0.4f, 3.16f}, {180, 172, 161, 255}},
      {{-0.0f, 0.0f, 123456.78f}, {0, 255, 1, 0}},  // alpha is not stored
      {{1e-7f, -2.5e-3f, 0.3333333f}, {255, 255, 255, 255}},
  };
  // Dividing by 7 gives coordinates without a short decimal form, which tests the ASCII digits.
  // The color casts wrap around: for i = 300 they give 44, 132 and 211.
  for (int i = 0; i < 5000; ++i)  // more than one write chunk in ASCII
    points.push_back({{static_cast<float>(i) * 0.02f, 2.44f, -static_cast<float>(i) / 7.0f},
                      {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3),
                       static_cast<uint8_t>(255 - i % 256), 255}});
  for (const auto encoding :
       {PlyWriter::Encoding::BinaryLittleEndian, PlyWriter::Encoding::Ascii}) {
    // Both passes use the same name, so the second write also has to replace an existing file.
    const auto file = dir.Path() / "cloud.ply";
    // The text contains a line break on purpose; the header must remain valid with it, which the
    // Assimp check below confirms.
    const absl::Status written =
        PlyWriter::Write(file, points, encoding, "floor Ground\nsecond line");
    ASSERT_TRUE(written.ok()) << written;
    std::ifstream in(file, std::ios::binary);
    std::string magic, format;
    std::getline(in, magic);
    std::getline(in, format);
    EXPECT_EQ(magic, "ply");
    EXPECT_EQ(format, encoding == PlyWriter::Encoding::Ascii ? "format ascii 1.0"
                                                             : "format binary_little_endian 1.0");
    if (encoding == PlyWriter::Encoding::Ascii) {
      std::string line;
      while (std::getline(in, line) && line != "end_header") {
      }
      // The loop also ends when lines run out, so it does not notice missing points itself. The
      // size check after ReadBack does.
      for (size_t i = 0; i < points.size() && std::getline(in, line); ++i) {
        std::istringstream fields(line);
        std::string x, y, z;
        fields >> x >> y >> z;
        // This comparison is exact: the digits written must bring strtof back to the very same
        // float. The colors on the line are left to the Assimp check.
        EXPECT_EQ(engine::Vector3(std::strtof(x.c_str(), nullptr), std::strtof(y.c_str(), nullptr),
                                  std::strtof(z.c_str(), nullptr)),
                  points[i].position)
            << line;
      }
    }
    const std::vector<PlyPoint> back = ReadBack(file);
    ASSERT_EQ(back.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      if (encoding == PlyWriter::Encoding::Ascii) {
        // Assimp's own decimal parser may land one unit in the last place away; the text itself
        // is the shortest exact form (checked with strtof below).
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(back[i].position[k], points[i].position[k],
                      std::fabs(points[i].position[k]) * 3e-7f)
              << i;
      } else {
        EXPECT_EQ(back[i].position, points[i].position) << i;
      }
      EXPECT_EQ(back[i].color.r, points[i].color.r) << i;
      EXPECT_EQ(back[i].color.g, points[i].color.g) << i;
      EXPECT_EQ(back[i].color.b, points[i].color.b) << i;
    }
  }
  // Binary: header plus 15 bytes a point.
  const auto bin = dir.Path() / "bin.ply";
  ASSERT_TRUE(PlyWriter::Write(bin, points, PlyWriter::Encoding::BinaryLittleEndian, "").ok());
  std::ifstream in(bin, std::ios::binary);
  std::string header, line;
  while (std::getline(in, line) && line != "end_header") header += line + "\n";
  // A point takes three 4-byte floats and three color bytes, 15 in all. The loop stops before
  // adding the last header line, so 11 stands for "end_header" and its newline. The 5,003 points
  // then take 75,045 bytes.
  EXPECT_EQ(std::filesystem::file_size(bin), header.size() + 11 + points.size() * 15);
}

TEST(PlyWriterTest, AFailedWriteLeavesTheOldFileAlone) {
  test::TempFolder dir;
  // The writer has to report the missing folder as not found and must not create it.
  const absl::Status missing = PlyWriter::Write(dir.Path() / "missing" / "x.ply", {},
                                                PlyWriter::Encoding::BinaryLittleEndian, "");
  EXPECT_EQ(missing.code(), absl::StatusCode::kNotFound);
  EXPECT_FALSE(missing.message().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "missing"));
  // An empty cloud is still a valid file with a header.
  const auto file = dir.Path() / "empty.ply";
  const absl::Status empty = PlyWriter::Write(file, {}, PlyWriter::Encoding::Ascii, "");
  ASSERT_TRUE(empty.ok()) << empty;
  std::ifstream in(file);
  // The extra parentheses around the first argument keep this line from being parsed as a function
  // declaration.
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("element vertex 0\n"), std::string::npos);
  // The header's last line must also be the end of the file, with no point data or blank line
  // after it.
  EXPECT_EQ(all.substr(all.size() - 11), "end_header\n");
  // A directory in the way: the write fails and what was there stays.
  std::filesystem::create_directories(dir.Path() / "taken.ply");
  EXPECT_FALSE(PlyWriter::Write(dir.Path() / "taken.ply", {}, PlyWriter::Encoding::Ascii, "").ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "taken.ply"));
}

}  // namespace
}  // namespace havrelo

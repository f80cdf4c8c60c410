/*
 * Saves and restores the record of an interrupted scan as one binary file. Write encodes the whole
 * struct in memory and hands it to the atomic file writer; Read loads the file and passes it to
 * Decode, which throws on a bad record. Encode and Decode carry no field tags, so they must list
 * the same fields in the same order.
 */
#include "storage/UnfinishedScan.h"

#include <cstring>
#include <stdexcept>
#include <system_error>

#include "engine/core/ByteStream.h"
#include "engine/platform/AtomicFileWriter.h"
#include "storage/FramesFileManager.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

// Exactly eight characters with no terminating zero, so `sizeof` gives the number of bytes written
// and compared.
constexpr char kMagic[8] = {'H', 'V', 'S', 'C', 'A', 'N', '0', '1'};

}  // namespace

// Frame 0 is used only to find the folder; the frame itself need not exist.
fs::path UnfinishedScan::PathIn(const std::string& cachePath) {
  return FramesFileManager::FramePath(0, cachePath).parent_path() / FileName;
}

std::vector<uint8_t> UnfinishedScan::Encode(const UnfinishedScan& scan) {
  engine::ByteWriter o;
  o.Bytes(kMagic, sizeof kMagic);
  o.Text(scan.floorGuid);
  o.Value(scan.maxAcceptablePointHeight);
  o.Value(scan.frames);
  o.Value(scan.screenWidth);
  o.U32(static_cast<uint32_t>(scan.meshes.size()));
  for (const Mesh& m : scan.meshes) {
    o.Text(m.name);
    o.Array(m.vertices);
    o.Array(m.triangles);
  }
  return std::move(o.bytes);
}

UnfinishedScan UnfinishedScan::Decode(std::string_view bytes) {
  static_assert(sizeof(engine::Vector3) == 12);
  engine::ByteReader in(bytes);
  char magic[sizeof kMagic];
  in.Bytes(magic, sizeof magic);
  if (std::memcmp(magic, kMagic, sizeof kMagic) != 0)
    throw std::runtime_error("not an unfinished scan record");
  UnfinishedScan s;
  s.floorGuid = in.Text();
  s.maxAcceptablePointHeight = in.Value<float>();
  s.frames = in.Value<int32_t>();
  s.screenWidth = in.Value<float>();
  // The count is stored signed, so a damaged record could hold a negative one.
  if (s.frames < 0) throw std::runtime_error("a negative frame count");
  s.meshes.resize(in.Count(12));  // a mesh takes at least its three counts
  for (Mesh& m : s.meshes) {
    m.name = in.Text();
    m.vertices = in.Array<engine::Vector3>();
    m.triangles = in.Array<int32_t>();
  }
  // Leftover bytes mean that the fields were not read as they were written.
  if (!in.AtEnd()) throw std::runtime_error("bytes after the record");
  return s;
}

void UnfinishedScan::Write(const std::string& cachePath) const {
  const fs::path path = PathIn(cachePath);
  fs::create_directories(path.parent_path());
  if (const absl::Status written = engine::AtomicFileWriter::WriteFile(path, Encode(*this));
      !written.ok())
    throw std::runtime_error(std::string(written.message()));
}

std::optional<UnfinishedScan> UnfinishedScan::Read(const std::string& cachePath) {
  const fs::path path = PathIn(cachePath);
  std::error_code ec;
  // With an error code, `exists` returns false instead of throwing, so a failed lookup also counts
  // as no record.
  if (!fs::exists(path, ec)) return std::nullopt;
  const absl::StatusOr<std::vector<uint8_t>> b =
      engine::AtomicFileWriter::ReadFile(path, MaxFileBytes);
  if (!b.ok()) throw std::runtime_error(std::string(b.status().message()));
  return Decode(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
}

// Does not throw: a missing file is no error, and other failures are dropped, leaving the record
// for a later Read to find.
void UnfinishedScan::Remove(const std::string& cachePath) {
  std::error_code ec;
  fs::remove(PathIn(cachePath), ec);
}

}  // namespace havrelo

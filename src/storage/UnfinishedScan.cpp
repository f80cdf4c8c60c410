#include "storage/UnfinishedScan.h"

#include <cstring>
#include <stdexcept>
#include <system_error>

#include "engine/platform/AtomicFileWriter.h"
#include "storage/FramesFileManager.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'H', 'V', 'S', 'C', 'A', 'N', '0', '1'};

class Out {
 public:
  void Bytes(const void* p, size_t n) {
    if (n == 0) return;
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void U32(uint32_t v) { Bytes(&v, sizeof v); }
  void F32(float v) { Bytes(&v, sizeof v); }
  void Text(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  std::vector<uint8_t> bytes;
};

class In {
 public:
  explicit In(std::string_view b) : b_(b) {}
  void Bytes(void* p, size_t n) {
    if (n > b_.size() - at_) throw std::runtime_error("the record is cut short");
    if (n == 0) return;
    std::memcpy(p, b_.data() + at_, n);
    at_ += n;
  }
  uint32_t U32() {
    uint32_t v;
    Bytes(&v, sizeof v);
    return v;
  }
  float F32() {
    float v;
    Bytes(&v, sizeof v);
    return v;
  }
  // A count of `unit`-byte items that the rest of the record can hold.
  size_t Count(size_t unit) {
    const size_t n = U32();
    if (n > (b_.size() - at_) / unit) throw std::runtime_error("a count runs past the record");
    return n;
  }
  std::string Text() {
    std::string s(Count(1), '\0');
    Bytes(s.data(), s.size());
    return s;
  }
  bool AtEnd() const { return at_ == b_.size(); }

 private:
  std::string_view b_;
  size_t at_ = 0;
};

}  // namespace

fs::path UnfinishedScan::PathIn(const std::string& cachePath) {
  return FramesFileManager::FramePath(0, cachePath).parent_path() / FileName;
}

std::vector<uint8_t> UnfinishedScan::Encode(const UnfinishedScan& scan) {
  Out o;
  o.Bytes(kMagic, sizeof kMagic);
  o.Text(scan.floorGuid);
  o.F32(scan.maxAcceptablePointHeight);
  o.U32(static_cast<uint32_t>(scan.frames));
  o.F32(scan.screenWidth);
  o.U32(static_cast<uint32_t>(scan.meshes.size()));
  for (const Mesh& m : scan.meshes) {
    o.Text(m.name);
    o.U32(static_cast<uint32_t>(m.vertices.size()));
    o.Bytes(m.vertices.data(), m.vertices.size() * sizeof(engine::Vector3));
    o.U32(static_cast<uint32_t>(m.triangles.size()));
    o.Bytes(m.triangles.data(), m.triangles.size() * sizeof(int32_t));
  }
  return std::move(o.bytes);
}

UnfinishedScan UnfinishedScan::Decode(std::string_view bytes) {
  static_assert(sizeof(engine::Vector3) == 12);
  In in(bytes);
  char magic[sizeof kMagic];
  in.Bytes(magic, sizeof magic);
  if (std::memcmp(magic, kMagic, sizeof kMagic) != 0)
    throw std::runtime_error("not an unfinished scan record");
  UnfinishedScan s;
  s.floorGuid = in.Text();
  s.maxAcceptablePointHeight = in.F32();
  s.frames = static_cast<int32_t>(in.U32());
  s.screenWidth = in.F32();
  if (s.frames < 0) throw std::runtime_error("a negative frame count");
  s.meshes.resize(in.Count(12));  // a mesh takes at least its three counts
  for (Mesh& m : s.meshes) {
    m.name = in.Text();
    m.vertices.resize(in.Count(sizeof(engine::Vector3)));
    in.Bytes(m.vertices.data(), m.vertices.size() * sizeof(engine::Vector3));
    m.triangles.resize(in.Count(sizeof(int32_t)));
    in.Bytes(m.triangles.data(), m.triangles.size() * sizeof(int32_t));
  }
  if (!in.AtEnd()) throw std::runtime_error("bytes after the record");
  return s;
}

void UnfinishedScan::Write(const std::string& cachePath) const {
  const fs::path path = PathIn(cachePath);
  fs::create_directories(path.parent_path());
  engine::AtomicFileWriter::WriteFile(path, Encode(*this));
}

std::optional<UnfinishedScan> UnfinishedScan::Read(const std::string& cachePath) {
  const fs::path path = PathIn(cachePath);
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  const std::vector<uint8_t> b = engine::AtomicFileWriter::ReadFile(path, MaxFileBytes);
  return Decode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

void UnfinishedScan::Remove(const std::string& cachePath) {
  std::error_code ec;
  fs::remove(PathIn(cachePath), ec);
}

}  // namespace havrelo

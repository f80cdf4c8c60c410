/*
 * Builds the header and the points as bytes in one string and hands it to an AtomicFileWriter in
 * chunks. The helpers append to that string, so text and binary records share the same buffer and
 * flush path. Commit comes last, and a failed open or write returns its status before reaching it.
 */
#include "storage/PlyWriter.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <exception>

#include "engine/platform/AtomicFileWriter.h"

namespace havrelo {
namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;  // bounded buffer however large the cloud

// Swaps the bytes on a big-endian host, so the data matches the format named in the header on
// either kind of machine.
void PutFloatLittleEndian(std::string& out, float v) {
  uint32_t u = std::bit_cast<uint32_t>(v);
  if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap32(u);
  char b[4];
  std::memcpy(b, &u, 4);
  out.append(b, 4);
}

// to_chars ignores the locale, so the decimal separator is a period even where the device uses a
// comma.
void PutFloatText(std::string& out, float v) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  out.append(b, r.ptr);
}

void PutByteText(std::string& out, uint8_t v) {
  char b[4];
  const auto r = std::to_chars(b, b + sizeof b, static_cast<unsigned>(v));
  out.append(b, r.ptr);
}

// A comment is one header line: line breaks would end the header's line early.
std::string OneLine(const std::string& text) {
  std::string s = text;
  // Each break character becomes its own space: "a\r\nb" turns into "a", two spaces, "b".
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

absl::Status PlyWriter::Write(const std::filesystem::path& file, std::span<const PlyPoint> points,
                              Encoding encoding, const std::string& comment) {
  absl::StatusOr<engine::AtomicFileWriter> writer =
      engine::AtomicFileWriter::Open(file, false, engine::kSharedFileMode);
  if (!writer.ok()) return writer.status();
  {
    std::string out;
    out.reserve(kChunkBytes + 256);
    out += "ply\nformat ";
    out += encoding == Encoding::Ascii ? "ascii" : "binary_little_endian";
    out += " 1.0\n";
    if (!comment.empty()) out += "comment " + OneLine(comment) + "\n";
    // Readers rely on this count, so the loop below must write exactly one record per point.
    out += "element vertex " + std::to_string(points.size()) +
           "\nproperty float x\nproperty float y\nproperty float z\n"
           "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
    for (const PlyPoint& p : points) {
      const uint8_t rgb[3] = {p.color.r, p.color.g, p.color.b};
      if (encoding == Encoding::Ascii) {
        for (int k = 0; k < 3; ++k) {
          PutFloatText(out, p.position[k]);
          out += ' ';
        }
        for (int k = 0; k < 3; ++k) {
          PutByteText(out, rgb[k]);
          out += k < 2 ? ' ' : '\n';
        }
      } else {
        for (int k = 0; k < 3; ++k) PutFloatLittleEndian(out, p.position[k]);
        // A binary record is 12 bytes of position plus these 3, with no padding or separator: 100
        // points take 1500 bytes.
        out.append(reinterpret_cast<const char*>(rgb), 3);
      }
      if (out.size() >= kChunkBytes) {
        if (absl::Status s = writer->Write(out); !s.ok()) return s;
        out.clear();
      }
    }
    // Writes the remainder below one chunk; for an empty cloud that is the header alone.
    if (absl::Status s = writer->Write(out); !s.ok()) return s;
  }
  return writer->Commit();
}

}  // namespace havrelo

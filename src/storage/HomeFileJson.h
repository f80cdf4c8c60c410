#pragma once
// A readable JSON form of the home and frame files, for people who need to look inside (and, for
// a home, edit and write back). Every value of the file is kept, so bytes -> JSON -> bytes gives
// the same file for anything this application wrote.
//
// Form: {"kind": "home" | "frame", ...members under their stored names}. Null strings and arrays
// are null. Floats are the shortest decimal that reads back to the same float; NaN and the
// infinities are the strings "NaN", "Infinity", "-Infinity" (a NaN other than the default quiet
// NaN is "NaN(0x<bits>)" so that its bits survive). Enums are their numbers. Byte arrays (the
// camera image) are base64; float arrays are arrays of numbers; matrices are four rows of four.
// Strings that are not UTF-8 (never written by this application or .NET) are shown with U+FFFD
// replacement characters, so only such a file does not come back byte for byte.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "storage/FrameDescription.h"
#include "storage/HomeData.h"

namespace havrelo {

// Input that is not valid JSON for a home or frame, with the path of the offending value.
class HomeFileJsonError : public std::runtime_error {
 public:
  explicit HomeFileJsonError(const std::string& what) : std::runtime_error(what) {}
};

class HomeFileJson {
 public:
  // Pretty JSON of a home or frame file's bytes; which of the two is told by the root class.
  // Throws nrbf::NrbfError for bytes that are neither.
  static std::string ToJson(std::span<const uint8_t> fileBytes);
  static std::string ToJson(const HomeData& home);
  static std::string ToJson(const FrameDescription& frame);

  // The file bytes of a home or frame given as JSON in the form above. Throws HomeFileJsonError.
  static std::vector<uint8_t> FromJson(std::string_view json);
  static HomeData HomeFromJson(std::string_view json);
  static FrameDescription FrameFromJson(std::string_view json);
};

}  // namespace havrelo

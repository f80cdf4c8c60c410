#pragma once
// The frame file's bytes: a FrameDescription graph in MS-NRBF.

#include <cstdint>
#include <span>
#include <vector>

#include "storage/FrameDescription.h"

namespace havrelo {

class FrameFileFormat {
 public:
  // `buffer` lends its memory to the bytes written (see NrbfWriter).
  static std::vector<uint8_t> Write(const FrameDescription& frame,
                                    std::vector<uint8_t> buffer = {});
  // Throws nrbf::NrbfError for anything that is not a readable frame.
  static FrameDescription Read(std::span<const uint8_t> bytes);
};

}  // namespace havrelo

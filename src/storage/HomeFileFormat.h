#pragma once
// The home file's bytes: a HomeData graph in MS-NRBF.

#include <cstdint>
#include <span>
#include <vector>

#include "storage/HomeData.h"

namespace havrelo {

class HomeFileFormat {
 public:
  static std::vector<uint8_t> Write(const HomeData& home);
  // Throws nrbf::NrbfError for anything that is not a readable home. Null floors and devices in
  // the stored lists are left out.
  static HomeData Read(std::span<const uint8_t> bytes);
};

}  // namespace havrelo

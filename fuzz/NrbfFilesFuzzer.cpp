// Any bytes given to the home and frame readers: a clean NrbfError or a value, never a crash,
// leak or unbounded allocation; what reads back writes the same bytes again.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "storage/FrameFileFormat.h"
#include "storage/HomeFileFormat.h"
#include "storage/HomeFileJson.h"
#include "storage/nrbf/NrbfError.h"

namespace {

template <typename Format>
void Check(std::span<const uint8_t> bytes) {
  try {
    const auto once = Format::Write(Format::Read(bytes));
    // A file of ours reads and writes back unchanged (compared as bytes: NaN != NaN).
    if (Format::Write(Format::Read(once)) != once) std::abort();
    // Its JSON reads back to the same JSON (not always the same bytes: strings that are not
    // UTF-8 are shown with replacement characters).
    const auto json = havrelo::HomeFileJson::ToJson(once);
    if (havrelo::HomeFileJson::ToJson(havrelo::HomeFileJson::FromJson(json)) != json) std::abort();
  } catch (const havrelo::nrbf::NrbfError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  Check<havrelo::HomeFileFormat>(bytes);
  Check<havrelo::FrameFileFormat>(bytes);
  try {
    (void)havrelo::HomeFileJson::ToJson(bytes);
  } catch (const havrelo::nrbf::NrbfError&) {
  }
  return 0;
}

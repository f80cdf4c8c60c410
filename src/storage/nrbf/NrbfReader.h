#pragma once
// Parser of MS-NRBF streams built from the record kinds this application uses. Accepts any
// well-formed arrangement of them (ids in any order, references forward and back, shared strings
// and arrays, full class records or ClassWithId, any array capacity) and rejects with NrbfError:
// unknown record or type codes, classes or members not in the schema, duplicate or dangling ids,
// truncation, data after the end, and lengths that the remaining bytes cannot hold. Every length
// is checked before anything is allocated for it and nesting of inline records is bounded.

#include <cstddef>
#include <cstdint>
#include <span>

#include "storage/nrbf/NrbfGraph.h"
#include "storage/nrbf/NrbfTypes.h"

namespace havrelo::nrbf {

class NrbfReader {
 public:
  static constexpr int MaxNesting = 32;

  static NrbfGraph Read(std::span<const uint8_t> bytes, const Schema& schema);
};

}  // namespace havrelo::nrbf

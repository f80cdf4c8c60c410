#pragma once
// An MS-NRBF stream as read: every record with an id, member values in declaration order, and the
// links between them still as ids. Accessors resolve links and check kinds, throwing NrbfError with
// a message that says what was expected. Memory is proportional to the stream's size: runs of null
// array elements are kept as runs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "storage/nrbf/NrbfTypes.h"

namespace havrelo::nrbf {

struct Value {
  enum class Kind : uint8_t { Null, Int32, Single, Byte, Record, Reference };
  Kind kind = Kind::Null;
  union {
    int32_t i32;
    float f32;
    uint8_t u8;
    uint32_t record;  // index into NrbfGraph::records (an inline record)
    int32_t refId;    // id of a record anywhere in the stream
    int32_t nullRun;  // Null only: number of consecutive nulls (array elements), at least 1
  };
  Value() : i32(0) {}
};

struct Record {
  enum class Kind : uint8_t { Class, String, BinaryArray, PrimitiveArray };
  Kind kind = Kind::Class;
  int32_t id = 0;
  uint32_t layout = 0;      // Class: index into NrbfGraph::layouts
  uint32_t firstValue = 0;  // Class members or BinaryArray elements, in NrbfGraph::values
  uint32_t valueCount = 0;
  int32_t length = 0;                             // arrays: declared length
  MemberType elementType;                         // BinaryArray
  PrimitiveType primitive = PrimitiveType::None;  // PrimitiveArray
  std::string text;                               // String value
  size_t rawOffset = 0;  // PrimitiveArray: where its raw little-endian values start in the source
};

// Primitive arrays stay in the stream's bytes: the graph is valid only while they are.
class NrbfGraph {
 public:
  std::span<const uint8_t> source;
  std::vector<Record> records;
  std::vector<Value> values;
  std::vector<ClassLayout> layouts;
  absl::flat_hash_map<int32_t, uint32_t> byId;  // record id -> index in records
  int32_t rootId = 0;

  const Record& Root() const;
  // The record a member or element value stands for; null for a null value. Throws for a
  // dangling reference or a primitive value.
  const Record* Resolve(const Value& v) const;

  const ClassLayout& LayoutOf(const Record& r) const { return layouts[r.layout]; }
  // Class records: the value of a named member; throws when the class lacks it.
  const Value& Member(const Record& object, std::string_view name) const;
  // The object a value stands for, which must be a class record of `className` (null allowed
  // only where `nullable`).
  const Record* ClassObject(const Value& v, std::string_view className, bool nullable) const;
  std::optional<std::string> StringValue(const Value& v) const;
  int32_t Int32Value(const Value& v) const;
  float SingleValue(const Value& v) const;
  uint8_t ByteValue(const Value& v) const;
  // The raw bytes of a primitive array.
  std::span<const uint8_t> RawValues(const Record& array) const {
    return source.subspan(array.rawOffset, static_cast<size_t>(array.length) *
                                               static_cast<size_t>(PrimitiveSize(array.primitive)));
  }
  // Array elements as stored (null runs compressed).
  std::span<const Value> Elements(const Record& array) const {
    return {values.data() + array.firstValue, array.valueCount};
  }
};

}  // namespace havrelo::nrbf

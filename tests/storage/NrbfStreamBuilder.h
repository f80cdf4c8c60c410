/*
 * Appends bytes to one public vector, and each method returns the builder, so a chain of calls
 * reads in stream order. Ids, counts and lengths are written as given without any check, which is
 * what lets a test break them. A class record holds only the description of its members; the
 * caller has to add their values next, in the same order.
 */
#pragma once
// Builds MS-NRBF streams record by record, for tests that need arrangements our writer never
// makes (other id orders, full records everywhere, shared arrays) or broken ones.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "storage/StoredClasses.h"
#include "storage/nrbf/NrbfTypes.h"

namespace havrelo::test {

class NrbfStreamBuilder {
 public:
  std::vector<uint8_t> bytes;

  NrbfStreamBuilder& U8(int v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Copies the value as it lies in memory, which matches the little-endian format only on a
  // little-endian machine.
  NrbfStreamBuilder& I32(int32_t v) { return Raw(&v, 4); }
  NrbfStreamBuilder& F32(float v) { return Raw(&v, 4); }
  NrbfStreamBuilder& Raw(const void* p, size_t n) {
    auto* c = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), c, c + n);
    return *this;
  }
  // The length goes first, seven bits at a time from the low end, with the high bit set while more
  // follow: 300 becomes 0xAC 0x02. The loop runs at least once, so an empty string still gets its
  // zero byte.
  NrbfStreamBuilder& Str(std::string_view s) {
    uint32_t n = static_cast<uint32_t>(s.size());
    do {
      uint8_t b = n & 0x7F;
      n >>= 7;
      U8(n ? (b | 0x80) : b);
    } while (n);
    return Raw(s.data(), s.size());
  }
  NrbfStreamBuilder& Header(int32_t root = 1) { return U8(0).I32(root).I32(-1).I32(1).I32(0); }
  // Id 2 is also the default in Class and is fixed in ClassArray, so another id here needs a
  // matching lib argument there.
  NrbfStreamBuilder& Library(int32_t id = 2) {
    return U8(12).I32(id).Str(StoredClasses::LibraryName);
  }
  NrbfStreamBuilder& End() { return U8(11); }
  NrbfStreamBuilder& String(int32_t id, std::string_view s) { return U8(6).I32(id).Str(s); }
  NrbfStreamBuilder& Ref(int32_t id) { return U8(9).I32(id); }
  NrbfStreamBuilder& Null() { return U8(10); }
  // The count is a single byte, so a run can be 255 at most.
  NrbfStreamBuilder& Nulls256(int n) { return U8(13).U8(n); }
  NrbfStreamBuilder& ClassWithId(int32_t id, int32_t metadataId) {
    return U8(1).I32(id).I32(metadataId);
  }
  // A full class record from a layout, members in `order` (indices into the layout) when given.
  NrbfStreamBuilder& Class(int32_t id, const nrbf::ClassLayout& c, std::vector<int> order = {},
                           int32_t lib = 2) {
    if (order.empty())
      for (size_t i = 0; i < c.members.size(); ++i) order.push_back(static_cast<int>(i));
    U8(c.isSystem ? 4 : 5).I32(id).Str(c.name).I32(static_cast<int32_t>(order.size()));
    // Names, types and extra type details are three separate blocks in the record, so each needs
    // its own pass over the same order.
    for (int i : order) Str(c.members[i].name);
    for (int i : order) U8(static_cast<int>(c.members[i].type.binaryType));
    for (int i : order) {
      const auto& t = c.members[i].type;
      switch (t.binaryType) {
        case nrbf::BinaryType::Primitive:
        case nrbf::BinaryType::PrimitiveArray:
          U8(static_cast<int>(t.primitive));
          break;
        case nrbf::BinaryType::SystemClass:
          Str(t.className);
          break;
        case nrbf::BinaryType::Class:
          Str(t.className).I32(lib);
          break;
        default:
          break;
      }
    }
    // System classes have no library id; writing one would shift the values that follow.
    if (!c.isSystem) I32(lib);
    return *this;
  }
  NrbfStreamBuilder& ClassArray(int32_t id, int32_t length, std::string_view elementClass) {
    return U8(7).I32(id).U8(0).I32(1).I32(length).U8(4).Str(elementClass).I32(2);
  }
  // A metadataId of 0 means a full record; any other value reuses the members of an earlier record
  // with that id.
  NrbfStreamBuilder& Vector3(int32_t id, float x, float y, float z, int32_t metadataId = 0) {
    if (metadataId != 0)
      ClassWithId(id, metadataId);
    else
      Class(id, StoredClasses::Vector3());
    return F32(x).F32(y).F32(z);
  }
};

}  // namespace havrelo::test

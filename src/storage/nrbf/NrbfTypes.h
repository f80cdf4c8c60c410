#pragma once
// Codes and class descriptions of the .NET binary object-graph format (MS-NRBF), limited to the
// record kinds this application writes and accepts. Type bytes are the values on the wire.

#include <cstdint>
#include <string>
#include <vector>

namespace havrelo::nrbf {

enum class RecordType : uint8_t {
  SerializedStreamHeader = 0,
  ClassWithId = 1,
  SystemClassWithMembersAndTypes = 4,
  ClassWithMembersAndTypes = 5,
  BinaryObjectString = 6,
  BinaryArray = 7,
  MemberReference = 9,
  ObjectNull = 10,
  MessageEnd = 11,
  BinaryLibrary = 12,
  ObjectNullMultiple256 = 13,
  ObjectNullMultiple = 14,
  ArraySinglePrimitive = 15,
};

enum class BinaryType : uint8_t {
  Primitive = 0,
  String = 1,
  SystemClass = 3,
  Class = 4,
  PrimitiveArray = 7,
};

enum class PrimitiveType : uint8_t {
  None = 0,  // not on the wire: "no primitive type"
  Byte = 2,
  Int32 = 8,
  Single = 11,
};

// Size in bytes of one raw value; 0 for a code this format does not carry.
constexpr int PrimitiveSize(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::Byte:
      return 1;
    case PrimitiveType::Int32:
    case PrimitiveType::Single:
      return 4;
    default:
      return 0;
  }
}

// The declared type of a member or of array elements. `className` is set for SystemClass and
// Class; `primitive` for Primitive and PrimitiveArray. Class types always live in the
// application library (the only library these files use).
struct MemberType {
  BinaryType binaryType = BinaryType::Primitive;
  PrimitiveType primitive = PrimitiveType::None;
  std::string className;

  static MemberType Primitive(PrimitiveType p) { return {BinaryType::Primitive, p, {}}; }
  static MemberType String() { return {BinaryType::String, PrimitiveType::None, {}}; }
  static MemberType SystemClass(std::string name) {
    return {BinaryType::SystemClass, PrimitiveType::None, std::move(name)};
  }
  static MemberType Class(std::string name) {
    return {BinaryType::Class, PrimitiveType::None, std::move(name)};
  }
  static MemberType PrimitiveArray(PrimitiveType p) { return {BinaryType::PrimitiveArray, p, {}}; }
  bool operator==(const MemberType&) const = default;
};

struct Member {
  std::string name;
  MemberType type;
};

// A class as declared in a full class record. System classes (the generic lists) belong to the
// core library and have no library record; all others belong to the application library.
struct ClassLayout {
  std::string name;
  bool isSystem = false;
  std::vector<Member> members;

  int IndexOf(std::string_view memberName) const {
    for (size_t i = 0; i < members.size(); ++i)
      if (members[i].name == memberName) return static_cast<int>(i);
    return -1;
  }
};

}  // namespace havrelo::nrbf

namespace havrelo::nrbf {

// The classes a stream may contain, all of them in one application library.
struct Schema {
  std::string libraryName;
  std::vector<ClassLayout> classes;

  const ClassLayout* Find(std::string_view className) const {
    for (const auto& c : classes)
      if (c.name == className) return &c;
    return nullptr;
  }
};

}  // namespace havrelo::nrbf

/*
 * Turns calls made from body callbacks into the bytes of one object graph, appended to a growable
 * buffer. WriteGraph writes the header and runs the root body, then drains the queue that
 * Reference fills: a body writes the reference at once and leaves the object's own record for
 * later. Ids are handed out at the moment of each call, so the order of calls inside a body
 * decides the numbers. Library and class records are written on first need and remembered, so
 * whatever a record depends on has to be requested before its own first byte.
 */
#include "storage/nrbf/NrbfWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "storage/nrbf/NrbfError.h"

namespace havrelo::nrbf {

static_assert(std::endian::native == std::endian::little,
              "the format is little-endian and raw arrays are copied as they are in memory");

NrbfWriter::NrbfWriter(std::string libraryName, std::vector<uint8_t> buffer)
    : libraryName_(std::move(libraryName)), out_(std::move(buffer)) {}

// Called when fewer than n bytes are left past used_. The subtraction cannot wrap, because used_
// never exceeds the buffer's size. A full buffer of 256 bytes asked for 4 more becomes 512; asked
// for 1000 it becomes 1256.
void NrbfWriter::Grow(size_t n) {
  if (n > out_.max_size() - used_) throw NrbfError("stream too long to write");
  out_.resize(std::max({used_ + n, out_.size() * 2, size_t{256}}));
}


// The length goes out seven bits at a time, lowest first, with the high bit set on every byte but
// the last: 300 becomes AC 02. The test is at the end of the loop so that an empty string still
// gets one zero byte.
void NrbfWriter::WriteLengthPrefixed(std::string_view s) {
  if (s.size() > static_cast<size_t>(INT32_MAX)) throw NrbfError("string too long to write");
  auto n = static_cast<uint32_t>(s.size());
  do {
    uint8_t b = n & 0x7F;
    n >>= 7;
    if (n != 0) b |= 0x80;
    Byte(b);
  } while (n != 0);
  WriteRaw(s.data(), s.size());
}

int32_t NrbfWriter::ObjectId() {
  prevKind_ = Prev::None;
  return counter_++;
}

int32_t NrbfWriter::NestedId() {
  // Value records take a number but do not count as the previous request: a string repeated
  // across them still reuses its id without advancing (as the .NET writer does).
  return -(counter_++);
}

// With the counter at 5, the strings a, a, b, a get ids 5, 5, 6, 5 and leave it at 8: the
// immediate repeat costs nothing, the later one uses up a number although it returns the old id.
int32_t NrbfWriter::StringId(std::string_view value, bool& isNew) {
  if (prevKind_ == Prev::String && *prevString_ == value) {
    isNew = false;
    return prevId_;
  }
  auto [it, inserted] = strings_.try_emplace(std::string(value), counter_);
  ++counter_;
  isNew = inserted;
  prevKind_ = Prev::String;
  // Points at the key inside the map. Rehashing an unordered_map does not move its elements, so
  // later insertions leave the pointer valid.
  prevString_ = &it->first;
  prevId_ = it->second;
  return it->second;
}

// The first call also writes the record, so it must not happen while another record is half
// written.
int32_t NrbfWriter::LibraryId() {
  if (libraryId_ != 0) return libraryId_;
  libraryId_ = counter_++;
  prevKind_ = Prev::Library;
  prevId_ = libraryId_;
  Byte(static_cast<uint8_t>(RecordType::BinaryLibrary));
  Int32(libraryId_);
  WriteLengthPrefixed(libraryName_);
  return libraryId_;
}

void NrbfWriter::WriteGraph(const Body& root) {
  const int32_t rootId = ObjectId();
  Byte(static_cast<uint8_t>(RecordType::SerializedStreamHeader));
  Int32(rootId);
  Int32(-1);  // header id
  Int32(1);   // major version
  Int32(0);   // minor version
  root(*this, rootId);
  while (queueHead_ < queue_.size()) {
    // Bodies may queue more objects, which can move the queue: take the entry out first.
    Pending next = std::move(queue_[queueHead_++]);
    next.body(*this, next.id);
  }
  queue_.clear();
  queueHead_ = 0;
  Byte(static_cast<uint8_t>(RecordType::MessageEnd));
}

void NrbfWriter::WriteTypeInfo(const MemberType& type) {
  Byte(static_cast<uint8_t>(type.binaryType));
}

void NrbfWriter::WriteTypeExtra(const MemberType& type) {
  switch (type.binaryType) {
    case BinaryType::Primitive:
    case BinaryType::PrimitiveArray:
      Byte(static_cast<uint8_t>(type.primitive));
      break;
    case BinaryType::SystemClass:
      WriteLengthPrefixed(type.className);
      break;
    case BinaryType::Class:
      WriteLengthPrefixed(type.className);
      Int32(LibraryId());
      break;
    case BinaryType::String:
      break;
  }
}

void NrbfWriter::BeginClass(const ClassLayout& layout, int32_t id) {
  // Comparing addresses avoids hashing the name, and relies on a layout object describing the same
  // class for as long as the stream is written.
  if (&layout == lastRepeatedLayout_) {
    Byte(static_cast<uint8_t>(RecordType::ClassWithId));
    Int32(id);
    Int32(lastRepeatedRecord_);
    return;
  }
  if (auto it = classRecords_.find(layout.name); it != classRecords_.end()) {
    lastRepeatedLayout_ = &layout;
    lastRepeatedRecord_ = it->second;
    Byte(static_cast<uint8_t>(RecordType::ClassWithId));
    Int32(id);
    Int32(it->second);
    return;
  }
  // The library record must precede the first record that names it.
  if (!layout.isSystem) LibraryId();
  for (const auto& m : layout.members)
    if (m.type.binaryType == BinaryType::Class) LibraryId();
  // The id is negative if the class first appears as a nested value; later records then name that
  // negative id.
  classRecords_.emplace(layout.name, id);
  Byte(static_cast<uint8_t>(layout.isSystem ? RecordType::SystemClassWithMembersAndTypes
                                            : RecordType::ClassWithMembersAndTypes));
  Int32(id);
  WriteLengthPrefixed(layout.name);
  Int32(static_cast<int32_t>(layout.members.size()));
  for (const auto& m : layout.members) WriteLengthPrefixed(m.name);
  for (const auto& m : layout.members) WriteTypeInfo(m.type);
  for (const auto& m : layout.members) WriteTypeExtra(m.type);
  if (!layout.isSystem) Int32(libraryId_);
}

void NrbfWriter::String(std::string_view value) {
  bool isNew = false;
  const int32_t id = StringId(value, isNew);
  if (!isNew) {
    Byte(static_cast<uint8_t>(RecordType::MemberReference));
    Int32(id);
    return;
  }
  Byte(static_cast<uint8_t>(RecordType::BinaryObjectString));
  Int32(id);
  WriteLengthPrefixed(value);
}

void NrbfWriter::Null() { Byte(static_cast<uint8_t>(RecordType::ObjectNull)); }

void NrbfWriter::NullRun(int32_t count) {
  if (count <= 0) return;
  if (count == 1) {
    Null();
  } else if (count < 256) {
    // One byte counts up to 255, so a run of 255 takes two bytes in all and a run of 256 takes
    // five.
    Byte(static_cast<uint8_t>(RecordType::ObjectNullMultiple256));
    Byte(static_cast<uint8_t>(count));
  } else {
    Byte(static_cast<uint8_t>(RecordType::ObjectNullMultiple));
    Int32(count);
  }
}

// The id is fixed now but the body runs after the current one has finished, so whatever it
// captures must still be valid then.
void NrbfWriter::Reference(Body body) {
  const int32_t id = ObjectId();
  Byte(static_cast<uint8_t>(RecordType::MemberReference));
  Int32(id);
  queue_.push_back({id, std::move(body)});
}

void NrbfWriter::BinaryArray(int32_t id, int32_t length, const MemberType& elementType) {
  // WriteTypeExtra needs the library id in the middle of the array record; asking here keeps the
  // library record from landing inside it.
  if (elementType.binaryType == BinaryType::Class) LibraryId();
  Byte(static_cast<uint8_t>(RecordType::BinaryArray));
  Int32(id);
  Byte(0);   // single-dimensional
  Int32(1);  // rank
  Int32(length);
  WriteTypeInfo(elementType);
  WriteTypeExtra(elementType);
}

void NrbfWriter::ArraySinglePrimitive(int32_t id, PrimitiveType type, const void* data,
                                      size_t count) {
  if (count > static_cast<size_t>(INT32_MAX)) throw NrbfError("array too long to write");
  Byte(static_cast<uint8_t>(RecordType::ArraySinglePrimitive));
  Int32(id);
  Int32(static_cast<int32_t>(count));
  Byte(static_cast<uint8_t>(type));
  WriteRaw(data, count * static_cast<size_t>(PrimitiveSize(type)));
}

}  // namespace havrelo::nrbf

#pragma once
// Streaming writer of one MS-NRBF object graph. The caller describes each object through a body
// callback; the writer owns record placement and ids:
// - objects are written root first, then in the order they were first referenced (FIFO);
// - the first object of each class gets a full class record, later ones a ClassWithId;
// - ids come from one counter that advances at every id request, except that asking again for the
//   object of the immediately preceding object or string request returns its id unchanged (value
//   records in between do not count); nested value records get the counter's value negated;
// - equal string values share one id: the second and later occurrences are MemberReferences.
// Not thread-safe; one writer per stream.

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/nrbf/NrbfTypes.h"

namespace havrelo::nrbf {

class NrbfWriter {
 public:
  // Writes the members (or elements) of the object whose id is given.
  using Body = std::function<void(NrbfWriter&, int32_t id)>;

  // `buffer` lends its memory to the stream (its contents are dropped): a caller that writes
  // stream after stream hands each one's bytes back in, so no stream starts on fresh pages.
  explicit NrbfWriter(std::string libraryName, std::vector<uint8_t> buffer = {});

  // Writes the whole stream: header, the root object (whose body must start with BeginClass),
  // everything it references, MessageEnd. Call once.
  void WriteGraph(const Body& root);
  std::vector<uint8_t> TakeBytes() {
    out_.resize(used_);
    used_ = 0;
    return std::move(out_);
  }
  // Room for a stream of about n bytes, so that writing it does not copy what is written.
  void Reserve(size_t n) {
    if (out_.size() < n) out_.resize(n);
  }

  // --- inside bodies ---
  // The class record of object `id`.
  void BeginClass(const ClassLayout& layout, int32_t id);
  void Int32(int32_t v) { WriteRaw(&v, 4); }
  void Single(float v) { WriteRaw(&v, 4); }
  void Byte(uint8_t v) { WriteRaw(&v, 1); }
  void String(const std::optional<std::string>& value) {
    if (value)
      String(std::string_view(*value));
    else
      Null();
  }
  void String(std::string_view value);
  void Null();
  // A run of null array elements, in its shortest form.
  void NullRun(int32_t count);
  // A member or element that refers to a new object: writes a MemberReference and queues `body`.
  void Reference(Body body);
  // A value record written in place: its class record (id negative) followed by what `body`
  // writes.
  template <typename F>
  void Nested(const ClassLayout& layout, F&& body) {
    const int32_t id = NestedId();
    BeginClass(layout, id);
    body(*this);
  }
  // Array records, for use as the first thing in a referenced object's body.
  void BinaryArray(int32_t id, int32_t length, const MemberType& elementType);
  void ArraySinglePrimitive(int32_t id, PrimitiveType type, const void* data, size_t count);

 private:
  int32_t ObjectId();  // a new referenced object
  int32_t NestedId();
  int32_t StringId(std::string_view value, bool& isNew);
  int32_t LibraryId();
  // A bounds check and a copy: a frame's points are tens of thousands of four-byte fields. The
  // buffer grows by doubling and is cut to the stream's length when taken.
  void WriteRaw(const void* p, size_t n) {
    if (n == 0) return;  // p may be the null data() of an empty array
    if (out_.size() - used_ < n) Grow(n);
    std::memcpy(out_.data() + used_, p, n);
    used_ += n;
  }
  void Grow(size_t n);
  void WriteLengthPrefixed(std::string_view s);
  void WriteTypeInfo(const MemberType& type);
  void WriteTypeExtra(const MemberType& type);

  std::string libraryName_;
  std::vector<uint8_t> out_;  // the first used_ bytes are the stream so far
  size_t used_ = 0;
  int32_t counter_ = 1;
  // The previous request, for the "same object again" rule: its kind and key.
  enum class Prev { None, String, Library } prevKind_ = Prev::None;
  const std::string* prevString_ = nullptr;
  int32_t prevId_ = 0;
  std::unordered_map<std::string, int32_t> strings_;
  // The layout of the last class record written again, with that record's id: arrays of value
  // records repeat one layout thousands of times.
  const ClassLayout* lastRepeatedLayout_ = nullptr;
  int32_t lastRepeatedRecord_ = 0;
  int32_t libraryId_ = 0;                                  // 0 until the library record is written
  std::unordered_map<std::string, int32_t> classRecords_;  // class name -> metadata id
  struct Pending {
    int32_t id;
    Body body;
  };
  std::vector<Pending> queue_;
  size_t queueHead_ = 0;
};

}  // namespace havrelo::nrbf

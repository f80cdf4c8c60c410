/*
 * Parses a serialized object stream in one forward pass and checks it against a schema on the way.
 * After the header, top-level records are read until the end marker; ReadRecord and
 * ReadObjectValue call each other for records nested inside members and arrays. Results go into
 * the graph's flat vectors, linked by index or by id. References may point forward, so they are
 * checked only once the whole stream has been read. Problems end the parse with an NrbfError.
 */
#include "storage/nrbf/NrbfReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "storage/nrbf/NrbfError.h"

namespace havrelo::nrbf {

// I32 and F32 copy stream bytes straight into native values, which gives the right numbers only on
// a little-endian machine.
static_assert(std::endian::native == std::endian::little);

namespace {

// Good for one Run, which moves the graph out of it. The bytes and the schema are held by view and
// reference, so both must outlive the parser.
class Parser {
 public:
  Parser(std::span<const uint8_t> bytes, const Schema& schema) : bytes_(bytes), schema_(schema) {}

  NrbfGraph Run() {
    g_.source = bytes_;
    // Room for a typical file's records at once (one per 32 bytes or so), capped so that large
    // raw arrays do not reserve for records that are not there.
    const size_t guess = std::min<size_t>(bytes_.size() / 32, 1 << 14);
    // A 3200-byte stream reserves 100 records and 400 values; the cap of 16384 records is reached
    // at 512 KiB. These are only hints, and the containers still grow when needed.
    g_.records.reserve(guess);
    g_.values.reserve(guess * 4);
    g_.byId.reserve(guess);
    ReadHeader();
    for (;;) {
      // Taken before the type byte, so that error messages point at the start of the record.
      const size_t at = pos_;
      const uint8_t type = U8();
      if (type == static_cast<uint8_t>(RecordType::MessageEnd)) break;
      if (type == static_cast<uint8_t>(RecordType::BinaryLibrary)) {
        ReadLibrary();
        continue;
      }
      if (!IsObjectRecord(type))
        Fail(at, "record type " + std::to_string(type) + " is not allowed here");
      ReadRecord(type, at, 0);
    }
    if (pos_ != bytes_.size()) Fail(pos_, "data after the end of the stream");
    // An object may be referenced before its record appears, so a missing id can be told only now.
    // Accessors can then resolve the stored references without meeting a dangling one.
    for (const Value& v : g_.values)
      if (v.kind == Value::Kind::Reference && !g_.byId.contains(v.refId))
        throw NrbfError("reference to id " + std::to_string(v.refId) + ", which the stream lacks");
    g_.Root();  // throws when missing
    // A data member is not moved implicitly on return, so without std::move the whole graph would
    // be copied.
    return std::move(g_);
  }

 private:
  [[noreturn]] void Fail(size_t at, const std::string& what) const {
    throw NrbfError(what + " (at byte " + std::to_string(at) + ")");
  }

  // Compares with the bytes left instead of computing pos_ + n, which could wrap for a huge n. The
  // subtraction cannot wrap because pos_ advances only after a check and so never passes the end.
  void Need(size_t n) const {
    if (bytes_.size() - pos_ < n)
      Fail(pos_, "truncated: " + std::to_string(n) + " more bytes needed, " +
                     std::to_string(bytes_.size() - pos_) + " left");
  }
  size_t Left() const { return bytes_.size() - pos_; }

  uint8_t U8() {
    Need(1);
    return bytes_[pos_++];
  }
  int32_t I32() {
    Need(4);
    int32_t v;
    // memcpy is used because a value can start at any byte offset, where reading through an
    // int32_t pointer would be undefined.
    std::memcpy(&v, bytes_.data() + pos_, 4);
    pos_ += 4;
    return v;
  }
  float F32() {
    Need(4);
    float v;
    std::memcpy(&v, bytes_.data() + pos_, 4);
    pos_ += 4;
    return v;
  }
  // The length prefix holds seven bits per byte, lowest first, with the top bit set while more
  // follow. The bytes 0xAC 0x02 give 44 + (2 << 7) = 300. The length counts bytes, not characters.
  std::string Str() {
    const size_t at = pos_;
    uint32_t length = 0;
    for (int shift = 0;; shift += 7) {
      // Shifts 0, 7, 14, 21 and 28 cover five bytes; a sixth would need a shift of 35, beyond a
      // 32-bit integer.
      if (shift > 28) Fail(at, "string length prefix longer than 5 bytes");
      const uint8_t b = U8();
      length |= static_cast<uint32_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
    if (length > static_cast<uint32_t>(INT32_MAX)) Fail(at, "string length out of range");
    // Checked before the string is built, so a false length cannot cause an allocation larger than
    // the stream.
    Need(length);
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
    pos_ += length;
    return s;
  }

  // Selects the records that carry an object id and that ReadRecord can read. Nulls, references,
  // library records and the end marker are left to the callers.
  static bool IsObjectRecord(uint8_t type) {
    switch (static_cast<RecordType>(type)) {
      case RecordType::ClassWithId:
      case RecordType::SystemClassWithMembersAndTypes:
      case RecordType::ClassWithMembersAndTypes:
      case RecordType::BinaryObjectString:
      case RecordType::BinaryArray:
      case RecordType::ArraySinglePrimitive:
        return true;
      default:
        return false;
    }
  }

  void ReadHeader() {
    const uint8_t type = U8();
    if (type != static_cast<uint8_t>(RecordType::SerializedStreamHeader))
      Fail(0, "not a serialized object stream (first byte " + std::to_string(type) + ")");
    // The root's record comes later, so the id is only stored here and Run confirms at the end
    // that it exists.
    g_.rootId = I32();
    I32();  // header id: not used by object graphs
    const int32_t major = I32();
    const int32_t minor = I32();
    // The error offset 9 is where the major version starts: one type byte plus two four-byte ids.
    if (major != 1 || minor != 0)
      Fail(9, "unsupported format version " + std::to_string(major) + "." + std::to_string(minor));
  }

  // A library with another name may be defined without error; it is stored as false and rejected
  // only when a class or type names it. The id is read before the name, as they lie in the stream.
  void ReadLibrary() {
    const size_t at = pos_;
    const int32_t id = I32();
    std::string name = Str();
    if (!libraries_.emplace(id, name == schema_.libraryName).second)
      Fail(at, "library id " + std::to_string(id) + " defined twice");
  }

  void RequireAppLibrary(int32_t libraryId, size_t at, std::string_view what) const {
    auto it = libraries_.find(libraryId);
    if (it == libraries_.end())
      Fail(at, std::string(what) + " names library id " + std::to_string(libraryId) +
                   ", which is not defined before it");
    if (!it->second) Fail(at, std::string(what) + " belongs to an unknown library");
  }

  PrimitiveType ReadPrimitiveCode() {
    const size_t at = pos_;
    const uint8_t code = U8();
    const auto p = static_cast<PrimitiveType>(code);
    // Size 0 marks a code that is not supported. Refusing it here also keeps the array length
    // checks in ReadRecord from dividing by zero.
    if (PrimitiveSize(p) == 0) Fail(at, "unsupported primitive type code " + std::to_string(code));
    return p;
  }

  BinaryType ReadBinaryTypeCode() {
    const uint8_t code = U8();
    switch (static_cast<BinaryType>(code)) {
      case BinaryType::Primitive:
      case BinaryType::String:
      case BinaryType::SystemClass:
      case BinaryType::Class:
      case BinaryType::PrimitiveArray:
        return static_cast<BinaryType>(code);
    }
    // Reached for codes that match no case; pos_ - 1 is the byte just read.
    Fail(pos_ - 1, "unsupported binary type code " + std::to_string(code));
  }

  // Reads what follows a type code: a primitive code, a class name, or a class name and library
  // id. A plain string type has nothing more.
  void ReadTypeExtra(MemberType& t) {
    switch (t.binaryType) {
      case BinaryType::Primitive:
      case BinaryType::PrimitiveArray:
        t.primitive = ReadPrimitiveCode();
        break;
      case BinaryType::SystemClass:
        t.className = Str();
        break;
      case BinaryType::Class: {
        t.className = Str();
        const size_t at = pos_;
        RequireAppLibrary(I32(), at, "type " + t.className);
        break;
      }
      case BinaryType::String:
        break;
    }
  }

  // Id 0 is refused here and in references, so a link always names a real id. The uniqueness check
  // keeps a second record from being lost behind the first in byId.
  void Register(int32_t id, uint32_t index, size_t at) {
    if (id == 0) Fail(at, "object id 0");
    if (!g_.byId.emplace(id, index).second)
      Fail(at, "object id " + std::to_string(id) + " used twice");
  }

  // Reads the class record that starts after its type byte and returns its layout index.
  uint32_t ReadClassInfo(RecordType type, int32_t& id, size_t at) {
    id = I32();
    // This short form has no names or types of its own: it borrows the layout of an earlier class
    // record, named by that record's object id.
    if (type == RecordType::ClassWithId) {
      const int32_t metadataId = I32();
      auto it = classById_.find(metadataId);
      if (it == classById_.end())
        Fail(at,
             "class metadata id " + std::to_string(metadataId) + " names no earlier class record");
      const uint32_t index = it->second;
      // Lets a later record name this object, too, as its source of metadata. A duplicate id
      // leaves the old entry in place and is rejected afterwards by Register.
      classById_.emplace(id, index);
      return index;
    }
    ClassLayout layout;
    layout.name = Str();
    layout.isSystem = type == RecordType::SystemClassWithMembersAndTypes;
    const ClassLayout* known = schema_.Find(layout.name);
    if (known == nullptr) Fail(at, "unknown class " + layout.name);
    if (known->isSystem != layout.isSystem)
      Fail(at, "class " + layout.name + " in the wrong kind of class record");
    const int32_t count = I32();
    // Compared before the resize, so the allocation is bounded by the schema and not by a number
    // from the stream.
    if (count != static_cast<int32_t>(known->members.size()))
      Fail(at, "class " + layout.name + " with " + std::to_string(count) + " members, expected " +
                   std::to_string(known->members.size()));
    layout.members.resize(static_cast<size_t>(count));
    // Three passes are needed because the stream holds all the names, then all the type codes,
    // then the extra type data. Merging the loops would misread it.
    for (auto& m : layout.members) m.name = Str();
    for (auto& m : layout.members) m.type.binaryType = ReadBinaryTypeCode();
    for (auto& m : layout.members) ReadTypeExtra(m.type);
    if (!layout.isSystem) {
      const size_t libAt = pos_;
      RequireAppLibrary(I32(), libAt, "class " + layout.name);
    }
    // Members may come in any order, but each listed one exactly once and with its listed type.
    std::vector<bool> seen(known->members.size(), false);
    // Since the counts already match, refusing unknown and repeated names also proves that no
    // member is missing.
    for (const auto& m : layout.members) {
      const int k = known->IndexOf(m.name);
      if (k < 0) Fail(at, "class " + layout.name + " has an unknown member " + m.name);
      if (seen[static_cast<size_t>(k)])
        Fail(at, "class " + layout.name + " repeats member " + m.name);
      seen[static_cast<size_t>(k)] = true;
      if (!(known->members[static_cast<size_t>(k)].type == m.type))
        Fail(at, "member " + layout.name + "." + m.name + " has an unexpected type");
    }
    // The stream's layout is kept, not the schema's, because the values that follow are in the
    // stream's member order.
    g_.layouts.push_back(std::move(layout));
    const auto index = static_cast<uint32_t>(g_.layouts.size() - 1);
    // Done before any member value is read, so an object nested inside this one can already reuse
    // its layout.
    classById_[id] = index;
    return index;
  }

  // A member value or array element of a non-primitive type: an inline record, a reference or
  // null (runs of nulls only in arrays). Library records may precede it.
  Value ReadObjectValue(int depth, bool inArray, int32_t elementsLeft) {
    // Goes round again only after a library record; the other cases return or throw. What kind of
    // record was found is not compared with the declared type here, but checked by the graph's
    // accessors on use.
    for (;;) {
      const size_t at = pos_;
      const uint8_t type = U8();
      Value v;
      switch (static_cast<RecordType>(type)) {
        case RecordType::BinaryLibrary:
          ReadLibrary();
          continue;
        case RecordType::ObjectNull:
          v.kind = Value::Kind::Null;
          v.nullRun = 1;
          return v;
        case RecordType::ObjectNullMultiple256:
        case RecordType::ObjectNullMultiple: {
          if (!inArray) Fail(at, "a run of nulls outside an array");
          const int32_t n = type == static_cast<uint8_t>(RecordType::ObjectNullMultiple256)
                                ? static_cast<int32_t>(U8())
                                : I32();
          // With 3 elements left, a run of 4 fails. This keeps the caller's countdown from going
          // below zero, and a run of 0 is refused because it would make no progress.
          if (n < 1 || n > elementsLeft)
            Fail(at, "a run of " + std::to_string(n) + " nulls where " +
                         std::to_string(elementsLeft) + " elements are left");
          v.kind = Value::Kind::Null;
          v.nullRun = n;
          return v;
        }
        case RecordType::MemberReference:
          v.kind = Value::Kind::Reference;
          v.refId = I32();
          if (v.refId == 0) Fail(at, "reference to id 0");
          return v;
        default:
          if (!IsObjectRecord(type))
            Fail(at, "record type " + std::to_string(type) + " is not allowed here");
          v.kind = Value::Kind::Record;
          v.record = ReadRecord(type, at, depth + 1);
          return v;
      }
    }
  }

  Value ReadPrimitive(PrimitiveType p) {
    Value v;
    switch (p) {
      case PrimitiveType::Byte:
        v.kind = Value::Kind::Byte;
        v.u8 = U8();
        break;
      case PrimitiveType::Int32:
        v.kind = Value::Kind::Int32;
        v.i32 = I32();
        break;
      case PrimitiveType::Single:
        v.kind = Value::Kind::Single;
        v.f32 = F32();
        break;
      default:
        Fail(pos_, "unsupported primitive type");
    }
    return v;
  }

  uint32_t Append(std::vector<Value>& local) {
    const auto first = static_cast<uint32_t>(g_.values.size());
    g_.values.insert(g_.values.end(), local.begin(), local.end());
    return first;
  }

  // Appends one record and returns its index. The depth starts at 0 for top-level records and
  // grows with each nesting, so the limit bounds the recursion and thus the use of the call stack.
  uint32_t ReadRecord(uint8_t typeByte, size_t at, int depth) {
    if (depth > NrbfReader::MaxNesting) Fail(at, "records nested too deeply");
    const auto type = static_cast<RecordType>(typeByte);
    Record r;
    switch (type) {
      case RecordType::ClassWithId:
      case RecordType::SystemClassWithMembersAndTypes:
      case RecordType::ClassWithMembersAndTypes: {
        r.kind = Record::Kind::Class;
        r.layout = ReadClassInfo(type, r.id, at);
        const size_t count = g_.layouts[r.layout].members.size();
        // The member values take one contiguous range; nested records read meanwhile append
        // after it. Layouts and values may move while members are read, so index, never hold.
        r.firstValue = static_cast<uint32_t>(g_.values.size());
        r.valueCount = static_cast<uint32_t>(count);
        // With 10 values present and 3 members, this object takes slots 10 to 12 and values of
        // nested records start at 13.
        g_.values.resize(g_.values.size() + count);
        for (size_t i = 0; i < count; ++i) {
          const MemberType& t = g_.layouts[r.layout].members[i].type;
          const BinaryType binaryType = t.binaryType;
          const PrimitiveType primitive = t.primitive;
          const Value v = binaryType == BinaryType::Primitive ? ReadPrimitive(primitive)
                                                              : ReadObjectValue(depth, false, 0);
          // The value is finished in v before the slot is looked up, since reading it may have
          // reallocated g_.values.
          g_.values[r.firstValue + i] = v;
        }
        break;
      }
      case RecordType::BinaryObjectString:
        r.kind = Record::Kind::String;
        r.id = I32();
        r.text = Str();
        break;
      case RecordType::BinaryArray: {
        r.kind = Record::Kind::BinaryArray;
        r.id = I32();
        const uint8_t arrayKind = U8();
        if (arrayKind != 0) Fail(at, "only single-dimensional arrays are supported");
        const int32_t rank = I32();
        if (rank != 1) Fail(at, "array of rank " + std::to_string(rank));
        r.length = I32();
        if (r.length < 0) Fail(at, "negative array length");
        r.elementType.binaryType = ReadBinaryTypeCode();
        ReadTypeExtra(r.elementType);
        const MemberType& et = r.elementType;
        if (et.binaryType == BinaryType::PrimitiveArray)
          Fail(at, "arrays of arrays are not supported");
        // The element class is named without brackets here, for example FloorData, although the
        // member that holds the array is declared as "FloorData[]".
        if ((et.binaryType == BinaryType::Class || et.binaryType == BinaryType::SystemClass) &&
            schema_.Find(et.className) == nullptr)
          Fail(at, "array of unknown class " + et.className);
        // Elements are gathered apart because nested records append their own values to g_.values
        // meanwhile, and the number of stored values is unknown until null runs have been read.
        // Appending at the end keeps the array's range contiguous.
        std::vector<Value> local;
        if (et.binaryType == BinaryType::Primitive) {
          const auto size = static_cast<size_t>(PrimitiveSize(et.primitive));
          // Dividing avoids an overflowing product: 1000 Int32 elements with 3999 bytes left give
          // 999, so the array is refused before anything is reserved.
          if (static_cast<size_t>(r.length) > Left() / size)
            Fail(at, "array longer than the stream");
          local.reserve(static_cast<size_t>(r.length));
          for (int32_t i = 0; i < r.length; ++i) local.push_back(ReadPrimitive(et.primitive));
        } else {
          int32_t left = r.length;
          while (left > 0) {
            Value v = ReadObjectValue(depth, true, left);
            // A null run uses up several elements but stores one value. For length 5, a record, a
            // run of 3 nulls and a reference leave valueCount at 3.
            left -= v.kind == Value::Kind::Null ? v.nullRun : 1;
            local.push_back(v);
          }
        }
        r.firstValue = Append(local);
        r.valueCount = static_cast<uint32_t>(local.size());
        break;
      }
      case RecordType::ArraySinglePrimitive: {
        r.kind = Record::Kind::PrimitiveArray;
        r.id = I32();
        r.length = I32();
        if (r.length < 0) Fail(at, "negative array length");
        r.primitive = ReadPrimitiveCode();
        const auto size = static_cast<size_t>(PrimitiveSize(r.primitive));
        if (static_cast<size_t>(r.length) > Left() / size) Fail(at, "array longer than the stream");
        // The elements are skipped, not copied; RawValues later finds them through this offset in
        // the source bytes.
        r.rawOffset = pos_;
        pos_ += static_cast<size_t>(r.length) * size;
        break;
      }
      default:
        Fail(at, "record type " + std::to_string(typeByte) + " is not allowed here");
    }
    // Added only after its contents, so nested records get lower indexes than the record that
    // holds them. The final index is therefore not known while members are being read.
    g_.records.push_back(std::move(r));
    const auto index = static_cast<uint32_t>(g_.records.size() - 1);
    Register(g_.records[index].id, index, at);
    return index;
  }

  std::span<const uint8_t> bytes_;
  const Schema& schema_;
  size_t pos_ = 0;
  NrbfGraph g_;
  absl::flat_hash_map<int32_t, bool> libraries_;      // id -> is the application library
  absl::flat_hash_map<int32_t, uint32_t> classById_;  // object id of a class record -> layout
};

}  // namespace

// The graph keeps a view of bytes for its primitive arrays, so the caller must keep that buffer
// alive and unchanged as long as the graph is used.
NrbfGraph NrbfReader::Read(std::span<const uint8_t> bytes, const Schema& schema) {
  return Parser(bytes, schema).Run();
}

}  // namespace havrelo::nrbf

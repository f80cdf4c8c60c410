/*
 * Gives checked access to a parsed graph. A decoder starts at Root, picks values with Member and
 * passes them to ClassObject, StringValue or a primitive accessor, which follow links and throw
 * NrbfError on an unexpected kind. Returned pointers and references lead into the graph's vectors,
 * so they last only while those stay unchanged.
 */
#include "storage/nrbf/NrbfGraph.h"

#include "storage/nrbf/NrbfError.h"

namespace havrelo::nrbf {

const Record& NrbfGraph::Root() const {
  auto it = byId.find(rootId);
  if (it == byId.end())
    throw NrbfError("the root object (id " + std::to_string(rootId) + ") is missing");
  return records[it->second];
}

const Record* NrbfGraph::Resolve(const Value& v) const {
  switch (v.kind) {
    case Value::Kind::Null:
      return nullptr;
    // An inline record carries its index directly, whereas a reference carries a stream id that
    // must go through byId.
    case Value::Kind::Record:
      return &records[v.record];
    case Value::Kind::Reference: {
      auto it = byId.find(v.refId);
      if (it == byId.end())
        throw NrbfError("reference to id " + std::to_string(v.refId) + ", which the stream lacks");
      return &records[it->second];
    }
    default:
      throw NrbfError("a primitive value where an object was expected");
  }
}

// The object must be a Class record, because layout has no meaning for other kinds. Values lie in
// the order of the stream's own layout, so with firstValue 10 and the name at position 2 the
// result is values[12].
const Value& NrbfGraph::Member(const Record& object, std::string_view name) const {
  const ClassLayout& layout = LayoutOf(object);
  const int i = layout.IndexOf(name);
  if (i < 0) throw NrbfError("class " + layout.name + " lacks the member " + std::string(name));
  return values[object.firstValue + static_cast<uint32_t>(i)];
}

static std::string Describe(const NrbfGraph& g, const Record& r) {
  switch (r.kind) {
    case Record::Kind::Class:
      return "an object of class " + g.LayoutOf(r).name;
    case Record::Kind::String:
      return "a string";
    case Record::Kind::BinaryArray:
      return "an array";
    case Record::Kind::PrimitiveArray:
      return "a primitive array";
  }
  return "a record";
}

const Record* NrbfGraph::ClassObject(const Value& v, std::string_view className,
                                     bool nullable) const {
  const Record* r = Resolve(v);
  if (r == nullptr) {
    if (nullable) return nullptr;
    throw NrbfError("null where an object of class " + std::string(className) + " is required");
  }
  // The kind is tested first so that LayoutOf is asked only about class records.
  if (r->kind != Record::Kind::Class || LayoutOf(*r).name != className)
    throw NrbfError(Describe(*this, *r) + " where an object of class " + std::string(className) +
                    " is required");
  return r;
}

// A null string yields nullopt, which keeps it distinct from an empty one.
std::optional<std::string> NrbfGraph::StringValue(const Value& v) const {
  const Record* r = Resolve(v);
  if (r == nullptr) return std::nullopt;
  if (r->kind != Record::Kind::String)
    throw NrbfError(Describe(*this, *r) + " where a string is required");
  return r->text;
}

// Kind tells which union member is active, so it is checked before the read. No conversion is
// made: a Byte or Single is refused too.
int32_t NrbfGraph::Int32Value(const Value& v) const {
  if (v.kind != Value::Kind::Int32) throw NrbfError("an Int32 value was expected");
  return v.i32;
}

float NrbfGraph::SingleValue(const Value& v) const {
  if (v.kind != Value::Kind::Single) throw NrbfError("a Single value was expected");
  return v.f32;
}

uint8_t NrbfGraph::ByteValue(const Value& v) const {
  if (v.kind != Value::Kind::Byte) throw NrbfError("a Byte value was expected");
  return v.u8;
}

}  // namespace havrelo::nrbf

/*
 * Holds one table per stored class, giving its name, its members in stream order and their types,
 * and converts the small value records to and from the stream. Each layout is a function-local
 * static, built on first call and then kept, so layouts can call one another in any order and
 * references to them stay valid. The two schema functions gather the layouts into the set of
 * classes accepted for each kind of file. Writing relies on member order, since values go out
 * without names, while reading looks members up by name. A changed layout therefore needs the
 * matching write code changed with it.
 */
#include "storage/StoredClasses.h"

#include <bit>

#include "storage/nrbf/NrbfError.h"

namespace havrelo {

using nrbf::ClassLayout;
using nrbf::MemberType;
using nrbf::PrimitiveType;

namespace {

MemberType Int32() { return MemberType::Primitive(PrimitiveType::Int32); }
MemberType Single() { return MemberType::Primitive(PrimitiveType::Single); }

// Every list shares these three members; only the element name differs. The list itself is a
// system class (the `true`), but its `_items` array is typed as an application class, for example
// "FloorData[]".
ClassLayout MakeList(const std::string& element) {
  return {
      StoredClasses::ListClassName(element),
      true,
      {{"_items", MemberType::Class(element + "[]")}, {"_size", Int32()}, {"_version", Int32()}}};
}

}  // namespace

// The result serves both as the layout name in MakeList and as the declared type of list members
// such as `Floors`. Both must come from here, because class names are compared as whole strings,
// library part included.
std::string StoredClasses::ListClassName(const std::string& elementClass) {
  return "System.Collections.Generic.List`1[[" + elementClass + ", " + LibraryName + "]]";
}

const ClassLayout& StoredClasses::HomeData() {
  static const ClassLayout c{"HomeData",
                             false,
                             {{"SmartThingsToken", MemberType::String()},
                              {"PhilipsHueBridgeUserName", MemberType::String()},
                              {"Floors", MemberType::SystemClass(ListClassName("FloorData"))}}};
  return c;
}

const ClassLayout& StoredClasses::FloorList() {
  static const ClassLayout c = MakeList("FloorData");
  return c;
}

// The points themselves are not in this record, only the names of the files and the two counts.
// The four vectors are separate class records, which is why HomeSchema must list Vector3 too.
const ClassLayout& StoredClasses::FloorData() {
  static const ClassLayout c{
      "FloorData",
      false,
      {{"DeviceAnchors", MemberType::SystemClass(ListClassName("DeviceAnchor"))},
       {"MeshPointsFile", MemberType::String()},
       {"MeshDensityPointsFile", MemberType::String()},
       {"LowestPositionedPoint", MemberType::Class("Vector3Serializer")},
       {"BoundsMin", MemberType::Class("Vector3Serializer")},
       {"BoundsMax", MemberType::Class("Vector3Serializer")},
       {"Center", MemberType::Class("Vector3Serializer")},
       {"UniqueGuid", MemberType::String()},
       {"FloorNumber", Int32()},
       {"FloorName", MemberType::String()},
       {"NumberOfRegularPoints", Int32()},
       // Home files carry this member under its first, misspelt name.
       {"NumberOfDenistyPoints", Int32()}}};
  return c;
}

const ClassLayout& StoredClasses::DeviceList() {
  static const ClassLayout c = MakeList("DeviceAnchor");
  return c;
}

const ClassLayout& StoredClasses::DeviceAnchor() {
  static const ClassLayout c{"DeviceAnchor",
                             false,
                             {{"Position", MemberType::Class("Vector3Serializer")},
                              {"Rotation", MemberType::Class("QuaternionSerializer")},
                              {"DeviceIconStyle", Int32()},
                              {"DeviceId", MemberType::String()},
                              {"Label", MemberType::String()},
                              {"ComponentID", MemberType::String()},
                              {"DeviceCapability", MemberType::Class("Capability")},
                              {"SmartDeviceType", MemberType::Class("SmartDeviceType")}}};
  return c;
}

const ClassLayout& StoredClasses::Vector3() {
  static const ClassLayout c{
      "Vector3Serializer", false, {{"x", Single()}, {"y", Single()}, {"z", Single()}}};
  return c;
}

const ClassLayout& StoredClasses::Quaternion() {
  static const ClassLayout c{"QuaternionSerializer",
                             false,
                             {{"x", Single()}, {"y", Single()}, {"z", Single()}, {"w", Single()}}};
  return c;
}

namespace {
// Member order of the stored matrix, as (row, col) of each field.
constexpr int kMatrixOrder[16][2] = {{0, 0}, {3, 3}, {2, 3}, {1, 3}, {0, 3}, {3, 2},
                                     {2, 2}, {0, 2}, {1, 2}, {2, 1}, {1, 1}, {0, 1},
                                     {3, 0}, {2, 0}, {1, 0}, {3, 1}};
}  // namespace

// Member names are built from kMatrixOrder, so the first three are "m00", "m33" and "m23". Entry i
// of the table thus always describes member i of the layout, which WriteMatrix4 and ReadMatrix4
// both depend on.
const ClassLayout& StoredClasses::Matrix4() {
  static const ClassLayout c = [] {
    ClassLayout l{"Matrix4Serializer", false, {}};
    for (const auto& rc : kMatrixOrder)
      l.members.push_back({"m" + std::to_string(rc[0]) + std::to_string(rc[1]), Single()});
    return l;
  }();
  return c;
}

// .NET stores an enum as a class record whose single member, "value__", holds the underlying
// integer. WriteEnum and ReadEnum work with any layout of this shape.
const ClassLayout& StoredClasses::Capability() {
  static const ClassLayout c{"Capability", false, {{"value__", Int32()}}};
  return c;
}

const ClassLayout& StoredClasses::SmartDeviceType() {
  static const ClassLayout c{"SmartDeviceType", false, {{"value__", Int32()}}};
  return c;
}

// The "+" in FrameClassName is how .NET names a class nested in another. The image buffers are
// primitive arrays, whereas the three matrices, two vectors and the point list are records that
// FrameSchema has to cover.
const ClassLayout& StoredClasses::Frame() {
  static const ClassLayout c{
      FrameClassName,
      false,
      {{"CpuImageBuffer", MemberType::PrimitiveArray(PrimitiveType::Byte)},
       {"CpuImageSizeX", Int32()},
       {"CpuImageSizeY", Int32()},
       {"DepthImageInMeters", MemberType::PrimitiveArray(PrimitiveType::Single)},
       {"DepthImageSizeX", Int32()},
       {"DepthImageSizeY", Int32()},
       {"CpuImageAdjustedWidth", Single()},
       {"CameraToWorldMatrix", MemberType::Class("Matrix4Serializer")},
       {"ProjectionMatrix", MemberType::Class("Matrix4Serializer")},
       {"World2Screen", MemberType::Class("Matrix4Serializer")},
       {"CameraTransformForward", MemberType::Class("Vector3Serializer")},
       {"CameraTransformPosition", MemberType::Class("Vector3Serializer")},
       {"AddedPoints", MemberType::SystemClass(ListClassName("Vector3Serializer"))}}};
  return c;
}

const ClassLayout& StoredClasses::Vector3List() {
  static const ClassLayout c = MakeList("Vector3Serializer");
  return c;
}

// The reader rejects a class that is not listed, so a layout that gains a member of a new class
// type needs that class added here as well.
const nrbf::Schema& StoredClasses::HomeSchema() {
  static const nrbf::Schema s{LibraryName,
                              {HomeData(), FloorList(), FloorData(), DeviceList(), DeviceAnchor(),
                               Vector3(), Quaternion(), Capability(), SmartDeviceType()}};
  return s;
}

const nrbf::Schema& StoredClasses::FrameSchema() {
  static const nrbf::Schema s{LibraryName, {Frame(), Matrix4(), Vector3(), Vector3List()}};
  return s;
}

// Nested writes the class record first and then runs the body, so the body must emit exactly the
// layout's members in the layout's order.
void StoredClasses::WriteVector3(nrbf::NrbfWriter& w, const Vector3Serializer& v) {
  w.Nested(Vector3(), [&](nrbf::NrbfWriter& n) {
    n.Single(v.x);
    n.Single(v.y);
    n.Single(v.z);
  });
}

void StoredClasses::WriteQuaternion(nrbf::NrbfWriter& w, const QuaternionSerializer& q) {
  w.Nested(Quaternion(), [&](nrbf::NrbfWriter& n) {
    n.Single(q.x);
    n.Single(q.y);
    n.Single(q.z);
    n.Single(q.w);
  });
}

// Walks the same table that named the members, so each value lands under its own name: the second
// value written is At(3, 3), for "m33".
void StoredClasses::WriteMatrix4(nrbf::NrbfWriter& w, const Matrix4Serializer& m) {
  w.Nested(Matrix4(), [&](nrbf::NrbfWriter& n) {
    for (const auto& rc : kMatrixOrder) n.Single(m.At(rc[0], rc[1]));
  });
}

void StoredClasses::WriteEnum(nrbf::NrbfWriter& w, const ClassLayout& layout, int32_t value) {
  w.Nested(layout, [&](nrbf::NrbfWriter& n) { n.Int32(value); });
}

// Passing false for `nullable` makes a null vector an error, so `r` can be dereferenced without a
// check. The other value readers below do the same.
Vector3Serializer StoredClasses::ReadVector3(const nrbf::NrbfGraph& g, const nrbf::Value& v) {
  const nrbf::Record* r = g.ClassObject(v, "Vector3Serializer", false);
  return {g.SingleValue(g.Member(*r, "x")), g.SingleValue(g.Member(*r, "y")),
          g.SingleValue(g.Member(*r, "z"))};
}

QuaternionSerializer StoredClasses::ReadQuaternion(const nrbf::NrbfGraph& g, const nrbf::Value& v) {
  const nrbf::Record* r = g.ClassObject(v, "QuaternionSerializer", false);
  return {g.SingleValue(g.Member(*r, "x")), g.SingleValue(g.Member(*r, "y")),
          g.SingleValue(g.Member(*r, "z")), g.SingleValue(g.Member(*r, "w"))};
}

Matrix4Serializer StoredClasses::ReadMatrix4(const nrbf::NrbfGraph& g, const nrbf::Value& v) {
  const nrbf::Record* r = g.ClassObject(v, "Matrix4Serializer", false);
  Matrix4Serializer m;
  const ClassLayout& layout = Matrix4();
  // Members are fetched by name, so a stream that declares them in another order still fills the
  // right cells.
  for (size_t i = 0; i < 16; ++i)
    m.At(kMatrixOrder[i][0], kMatrixOrder[i][1]) =
        g.SingleValue(g.Member(*r, layout.members[i].name));
  return m;
}

// The integer comes back as stored; deciding whether it is a known enumerator is left to the
// caller.
int32_t StoredClasses::ReadEnum(const nrbf::NrbfGraph& g, const nrbf::Value& v,
                                const ClassLayout& layout) {
  const nrbf::Record* r = g.ClassObject(v, layout.name, false);
  return g.Int32Value(g.Member(*r, "value__"));
}

// Subtracts before testing, so a budget of 3 lets three objects through and the fourth throws.
// ForEachListElement charges one per non-null element before handing it on, which also counts an
// element again each time it is shared.
void StoredClasses::ReadBudget::Take(int64_t n) {
  left -= n;
  if (left < 0)
    throw nrbf::NrbfError("the stream's shared references expand into too many objects");
}

int32_t StoredClasses::ListCapacity(size_t count) {
  // Zero needs its own case, as the minimum of 4 below would otherwise apply to an empty list.
  if (count == 0) return 0;
  // 2^30 is the largest power of two an int32 can hold; one element more would round up to 2^31
  // and overflow the cast.
  if (count > (1u << 30)) throw nrbf::NrbfError("list too long to write");
  // Rounds up to a power of two, at least 4: 3 gives 4, 5 gives 8 and 9 gives 16.
  return static_cast<int32_t>(std::max<size_t>(4, std::bit_ceil(count)));
}

}  // namespace havrelo

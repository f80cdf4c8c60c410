#pragma once
// The classes of the home and frame files as they appear in the stream (names, members, member
// types), the two schemas the reader enforces, and the value records' read and write forms shared
// by both files.

#include <string>

#include "storage/Matrix4Serializer.h"
#include "storage/QuaternionSerializer.h"
#include "storage/Vector3Serializer.h"
#include "storage/nrbf/NrbfError.h"
#include "storage/nrbf/NrbfGraph.h"
#include "storage/nrbf/NrbfTypes.h"
#include "storage/nrbf/NrbfWriter.h"

namespace havrelo {

class StoredClasses {
 public:
  static constexpr const char* LibraryName =
      "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
  static constexpr const char* FrameClassName = "Meshing.DelayedMeshProvider+FrameDescription";

  // "System.Collections.Generic.List`1[[<element>, <library>]]".
  static std::string ListClassName(const std::string& elementClass);

  static const nrbf::ClassLayout& HomeData();
  static const nrbf::ClassLayout& FloorList();
  static const nrbf::ClassLayout& FloorData();
  static const nrbf::ClassLayout& DeviceList();
  static const nrbf::ClassLayout& DeviceAnchor();
  static const nrbf::ClassLayout& Vector3();
  static const nrbf::ClassLayout& Quaternion();
  static const nrbf::ClassLayout& Matrix4();
  static const nrbf::ClassLayout& Capability();
  static const nrbf::ClassLayout& SmartDeviceType();
  static const nrbf::ClassLayout& Frame();
  static const nrbf::ClassLayout& Vector3List();

  static const nrbf::Schema& HomeSchema();
  static const nrbf::Schema& FrameSchema();

  static void WriteVector3(nrbf::NrbfWriter& w, const Vector3Serializer& v);
  static void WriteQuaternion(nrbf::NrbfWriter& w, const QuaternionSerializer& q);
  static void WriteMatrix4(nrbf::NrbfWriter& w, const Matrix4Serializer& m);
  static void WriteEnum(nrbf::NrbfWriter& w, const nrbf::ClassLayout& layout, int32_t value);

  static Vector3Serializer ReadVector3(const nrbf::NrbfGraph& g, const nrbf::Value& v);
  static QuaternionSerializer ReadQuaternion(const nrbf::NrbfGraph& g, const nrbf::Value& v);
  static Matrix4Serializer ReadMatrix4(const nrbf::NrbfGraph& g, const nrbf::Value& v);
  static int32_t ReadEnum(const nrbf::NrbfGraph& g, const nrbf::Value& v,
                          const nrbf::ClassLayout& layout);

  // Bounds the objects decoded from one stream, so that a small stream whose arrays share
  // elements cannot expand into an enormous graph.
  struct ReadBudget {
    int64_t left;
    void Take(int64_t n = 1);
  };
  // Calls `element` for each non-null element among the first `_size` of a generic list (of
  // class `layout`, holding `elementClass` objects). A null list counts as empty.
  template <typename F>
  static void ForEachListElement(const nrbf::NrbfGraph& g, const nrbf::Value& list,
                                 const nrbf::ClassLayout& layout, const std::string& elementClass,
                                 ReadBudget& budget, F&& element);

  // A list's element capacity after growing one element at a time: 0, 4, 8, 16, ...
  static int32_t ListCapacity(size_t count);
};

template <typename F>
void StoredClasses::ForEachListElement(const nrbf::NrbfGraph& g, const nrbf::Value& list,
                                       const nrbf::ClassLayout& layout,
                                       const std::string& elementClass, ReadBudget& budget,
                                       F&& element) {
  const nrbf::Record* r = g.ClassObject(list, layout.name, true);
  if (r == nullptr) return;
  const int32_t size = g.Int32Value(g.Member(*r, "_size"));
  const nrbf::Record* items = g.Resolve(g.Member(*r, "_items"));
  if (items == nullptr) {
    if (size != 0) throw nrbf::NrbfError("list of " + elementClass + " with elements but no array");
    return;
  }
  if (items->kind != nrbf::Record::Kind::BinaryArray ||
      items->elementType.binaryType != nrbf::BinaryType::Class ||
      items->elementType.className != elementClass)
    throw nrbf::NrbfError("list of " + elementClass + " whose items are not an array of " +
                          elementClass);
  if (size < 0 || size > items->length)
    throw nrbf::NrbfError("list of " + elementClass + " with size " + std::to_string(size) +
                          " but capacity " + std::to_string(items->length));
  int32_t index = 0;
  for (const nrbf::Value& v : g.Elements(*items)) {
    if (index >= size) break;
    if (v.kind == nrbf::Value::Kind::Null) {
      index += v.nullRun;
      continue;
    }
    budget.Take();
    element(v);
    ++index;
  }
}

}  // namespace havrelo

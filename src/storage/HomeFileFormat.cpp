/*
 * Converts a home to the stored binary graph and back. Writing goes from the home to its floor
 * list, each floor and each floor's device list, and puts out values by position, so each Write
 * function must follow the member order of its class layout. Reading decodes the whole record
 * graph first, then walks it from the root and looks members up by name. A member added to a
 * layout needs a matching change in both directions.
 */
#include "storage/HomeFileFormat.h"

#include "storage/StoredClasses.h"
#include "storage/nrbf/NrbfReader.h"
#include "storage/nrbf/NrbfWriter.h"

namespace havrelo {

using nrbf::NrbfWriter;
using SC = StoredClasses;

namespace {

// The values carry no names here, so swapping two of the strings would store them under each
// other's member.
void WriteDeviceAnchor(NrbfWriter& w, int32_t id, const DeviceAnchor& d) {
  w.BeginClass(SC::DeviceAnchor(), id);
  SC::WriteVector3(w, d.Position);
  SC::WriteQuaternion(w, d.Rotation);
  w.Int32(d.DeviceIconStyle);
  w.String(d.DeviceId);
  w.String(d.Label);
  w.String(d.ComponentID);
  SC::WriteEnum(w, SC::Capability(), static_cast<int32_t>(d.DeviceCapability));
  SC::WriteEnum(w, SC::SmartDeviceType(), static_cast<int32_t>(d.SmartDeviceType));
}

// A generic list of referenced objects: list record, then its items array with the spare
// capacity as nulls. The list's change counter is written as one change per element added.
template <typename T, typename WriteElement>
void WriteObjectList(NrbfWriter& w, int32_t id, const nrbf::ClassLayout& layout,
                     const std::string& elementClass, const std::vector<T>& items,
                     WriteElement write) {
  w.BeginClass(layout, id);
  // The callbacks refer to the items and the element name instead of copying them, so both must
  // outlive the writing: the names are static strings and the items belong to the caller's home.
  w.Reference([&items, &elementClass, write](NrbfWriter& a, int32_t arrayId) {
    const int32_t capacity = SC::ListCapacity(items.size());
    a.BinaryArray(arrayId, capacity, nrbf::MemberType::Class(elementClass));
    for (const T& item : items)
      a.Reference([&item, write](NrbfWriter& o, int32_t objectId) { write(o, objectId, item); });
    // The array is as long as the capacity, so its unused slots must be filled: with 3 items and a
    // capacity of 4, one null follows.
    a.NullRun(capacity - static_cast<int32_t>(items.size()));
  });
  w.Int32(static_cast<int32_t>(items.size()));
  w.Int32(static_cast<int32_t>(items.size()));
}

void WriteFloor(NrbfWriter& w, int32_t id, const FloorData& f) {
  static const std::string kDeviceAnchor = "DeviceAnchor";
  w.BeginClass(SC::FloorData(), id);
  w.Reference([&f](NrbfWriter& l, int32_t listId) {
    WriteObjectList(l, listId, SC::DeviceList(), kDeviceAnchor, f.DeviceAnchors, WriteDeviceAnchor);
  });
  w.String(f.MeshPointsFile);
  w.String(f.MeshDensityPointsFile);
  SC::WriteVector3(w, f.LowestPositionedPoint);
  SC::WriteVector3(w, f.BoundsMin);
  SC::WriteVector3(w, f.BoundsMax);
  SC::WriteVector3(w, f.Center);
  w.String(f.UniqueGuid);
  w.Int32(f.FloorNumber);
  w.String(f.FloorName);
  w.Int32(f.NumberOfRegularPoints);
  w.Int32(f.NumberOfDensityPoints);
}

DeviceAnchor ReadDeviceAnchor(const nrbf::NrbfGraph& g, const nrbf::Value& v) {
  const nrbf::Record* r = g.ClassObject(v, "DeviceAnchor", false);
  DeviceAnchor d;
  d.Position = SC::ReadVector3(g, g.Member(*r, "Position"));
  d.Rotation = SC::ReadQuaternion(g, g.Member(*r, "Rotation"));
  d.DeviceIconStyle = g.Int32Value(g.Member(*r, "DeviceIconStyle"));
  d.DeviceId = g.StringValue(g.Member(*r, "DeviceId"));
  d.Label = g.StringValue(g.Member(*r, "Label"));
  d.ComponentID = g.StringValue(g.Member(*r, "ComponentID"));
  // ReadEnum is given the layout of the expected enum and yields a plain number, which is then
  // cast to the C++ type.
  d.DeviceCapability =
      static_cast<Capability>(SC::ReadEnum(g, g.Member(*r, "DeviceCapability"), SC::Capability()));
  d.SmartDeviceType = static_cast<SmartDeviceType>(
      SC::ReadEnum(g, g.Member(*r, "SmartDeviceType"), SC::SmartDeviceType()));
  return d;
}

FloorData ReadFloor(const nrbf::NrbfGraph& g, const nrbf::Value& v, SC::ReadBudget& budget) {
  static const std::string kDeviceAnchor = "DeviceAnchor";
  const nrbf::Record* r = g.ClassObject(v, "FloorData", false);
  FloorData f;
  SC::ForEachListElement(
      g, g.Member(*r, "DeviceAnchors"), SC::DeviceList(), kDeviceAnchor, budget,
      [&](const nrbf::Value& e) { f.DeviceAnchors.push_back(ReadDeviceAnchor(g, e)); });
  f.MeshPointsFile = g.StringValue(g.Member(*r, "MeshPointsFile"));
  f.MeshDensityPointsFile = g.StringValue(g.Member(*r, "MeshDensityPointsFile"));
  f.LowestPositionedPoint = SC::ReadVector3(g, g.Member(*r, "LowestPositionedPoint"));
  f.BoundsMin = SC::ReadVector3(g, g.Member(*r, "BoundsMin"));
  f.BoundsMax = SC::ReadVector3(g, g.Member(*r, "BoundsMax"));
  f.Center = SC::ReadVector3(g, g.Member(*r, "Center"));
  f.UniqueGuid = g.StringValue(g.Member(*r, "UniqueGuid"));
  f.FloorNumber = g.Int32Value(g.Member(*r, "FloorNumber"));
  f.FloorName = g.StringValue(g.Member(*r, "FloorName"));
  f.NumberOfRegularPoints = g.Int32Value(g.Member(*r, "NumberOfRegularPoints"));
  // The stored class spells the member this way, and the lookup is by name, so a corrected
  // spelling here would not match it.
  f.NumberOfDensityPoints = g.Int32Value(g.Member(*r, "NumberOfDenistyPoints"));
  return f;
}

}  // namespace

std::vector<uint8_t> HomeFileFormat::Write(const HomeData& home) {
  static const std::string kFloorData = "FloorData";
  NrbfWriter w(SC::LibraryName);
  w.WriteGraph([&home](NrbfWriter& r, int32_t id) {
    r.BeginClass(SC::HomeData(), id);
    r.String(home.SmartThingsToken);
    r.String(home.PhilipsHueBridgeUserName);
    r.Reference([&home](NrbfWriter& l, int32_t listId) {
      WriteObjectList(l, listId, SC::FloorList(), kFloorData, home.Floors, WriteFloor);
    });
  });
  return w.TakeBytes();
}

HomeData HomeFileFormat::Read(std::span<const uint8_t> bytes) {
  static const std::string kFloorData = "FloorData";
  const nrbf::NrbfGraph g = nrbf::NrbfReader::Read(bytes, SC::HomeSchema());
  const nrbf::Record& root = g.Root();
  // The kind is tested first so that LayoutOf is asked only about a class record. A stream can
  // decode well and still hold some other object at its root.
  if (root.kind != nrbf::Record::Kind::Class || g.LayoutOf(root).name != "HomeData")
    throw nrbf::NrbfError("the root object is not a HomeData");
  // Sized from the file's own record count, 40 records giving 56, and shared by the floor list and
  // the device list of each floor, so one budget serves the whole home instead of each list
  // getting a fresh one. The cast widens the count before the addition.
  SC::ReadBudget budget{static_cast<int64_t>(g.records.size()) + 16};
  HomeData home;
  home.SmartThingsToken = g.StringValue(g.Member(root, "SmartThingsToken"));
  home.PhilipsHueBridgeUserName = g.StringValue(g.Member(root, "PhilipsHueBridgeUserName"));
  SC::ForEachListElement(
      g, g.Member(root, "Floors"), SC::FloorList(), kFloorData, budget,
      [&](const nrbf::Value& e) { home.Floors.push_back(ReadFloor(g, e, budget)); });
  return home;
}

}  // namespace havrelo

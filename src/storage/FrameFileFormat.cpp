/*
 * Turns a captured frame into an object graph and back. Write emits the member values one after
 * another with no names beside them, so it has to keep to the member order of the frame layout in
 * StoredClasses; the arrays and the point list go out through callbacks as objects of their own.
 * Read parses the whole stream first, then looks up members by name and copies their data out. A
 * root or array of the wrong kind ends in an NrbfError, so no half-read frame is returned.
 */
#include "storage/FrameFileFormat.h"

#include <cstring>

#include "storage/StoredClasses.h"
#include "storage/nrbf/NrbfReader.h"
#include "storage/nrbf/NrbfWriter.h"

namespace havrelo {

using nrbf::NrbfWriter;
using SC = StoredClasses;

namespace {

template <typename T>
void WritePrimitiveArray(NrbfWriter& w, const std::optional<std::vector<T>>& array,
                         nrbf::PrimitiveType type) {
  // A missing array is a null in the member's place, while an empty one still gets a record of
  // length zero. That is how reading tells them apart.
  if (!array) {
    w.Null();
    return;
  }
  // The callback refers to the frame's own array, so the frame must live until the graph is
  // written.
  w.Reference([&array, type](NrbfWriter& a, int32_t id) {
    a.ArraySinglePrimitive(id, type, array->data(), array->size());
  });
}

template <typename T>
std::optional<std::vector<T>> ReadPrimitiveArray(const nrbf::NrbfGraph& g, const nrbf::Value& v,
                                                 nrbf::PrimitiveType type, const char* member) {
  const nrbf::Record* r = g.Resolve(v);
  // A null reference has no record behind it and comes back as nullopt.
  if (r == nullptr) return std::nullopt;
  // The element type is checked along with the kind, because the copy below takes the bytes as T
  // without converting them.
  if (r->kind != nrbf::Record::Kind::PrimitiveArray || r->primitive != type)
    throw nrbf::NrbfError(std::string("member ") + member +
                          " is not an array of the expected type");
  std::vector<T> out(static_cast<size_t>(r->length));
  // For length zero the copy is skipped, as the vector's data pointer may then be null.
  if (!out.empty()) std::memcpy(out.data(), g.RawValues(*r).data(), out.size() * sizeof(T));
  return out;
}

}  // namespace

std::vector<uint8_t> FrameFileFormat::Write(const FrameDescription& f,
                                            std::vector<uint8_t> buffer) {
  NrbfWriter w(SC::LibraryName, std::move(buffer));
  // The two images, 21 bytes per list slot (a ClassWithId and three floats), and the records
  // and matrices around them.
  const size_t imageBytes = f.CpuImageBuffer ? f.CpuImageBuffer->size() : 0;
  const size_t depthBytes = f.DepthImageInMeters ? f.DepthImageInMeters->size() * 4 : 0;
  // For example, 100 image bytes, 50 depth values and a list capacity of 8 reserve 100 + 200 + 168
  // + 8192 = 8660 bytes.
  w.Reserve(imageBytes + depthBytes +
            21 * static_cast<size_t>(SC::ListCapacity(f.AddedPoints.size())) + 8192);
  w.WriteGraph([&f](NrbfWriter& r, int32_t id) {
    // From here on each value fills the next member of the layout; swapping two lines would store
    // one member's value under another's name.
    r.BeginClass(SC::Frame(), id);
    WritePrimitiveArray(r, f.CpuImageBuffer, nrbf::PrimitiveType::Byte);
    r.Int32(f.CpuImageSizeX);
    r.Int32(f.CpuImageSizeY);
    WritePrimitiveArray(r, f.DepthImageInMeters, nrbf::PrimitiveType::Single);
    r.Int32(f.DepthImageSizeX);
    r.Int32(f.DepthImageSizeY);
    r.Single(f.CpuImageAdjustedWidth);
    SC::WriteMatrix4(r, f.CameraToWorldMatrix);
    SC::WriteMatrix4(r, f.ProjectionMatrix);
    SC::WriteMatrix4(r, f.World2Screen);
    SC::WriteVector3(r, f.CameraTransformForward);
    SC::WriteVector3(r, f.CameraTransformPosition);
    r.Reference([&f](NrbfWriter& l, int32_t listId) {
      l.BeginClass(SC::Vector3List(), listId);
      l.Reference([&f](NrbfWriter& a, int32_t arrayId) {
        // The array is as long as the capacity, not the point count, and its header announces that
        // length before the elements follow.
        const int32_t capacity = SC::ListCapacity(f.AddedPoints.size());
        a.BinaryArray(arrayId, capacity, nrbf::MemberType::Class("Vector3Serializer"));
        // Value-record arrays have no nulls: spare slots hold default vectors.
        for (const auto& p : f.AddedPoints) SC::WriteVector3(a, p);
        // With three points and a capacity of four, this adds one default vector, so the number of
        // elements matches the announced length.
        for (size_t i = f.AddedPoints.size(); i < static_cast<size_t>(capacity); ++i)
          SC::WriteVector3(a, Vector3Serializer{});
      });
      l.Int32(static_cast<int32_t>(f.AddedPoints.size()));
      // The count comes first; this second number is the list's change counter, one change per
      // point added.
      l.Int32(static_cast<int32_t>(f.AddedPoints.size()));
    });
  });
  return w.TakeBytes();
}

FrameDescription FrameFileFormat::Read(std::span<const uint8_t> bytes) {
  static const std::string kVector3 = "Vector3Serializer";
  const nrbf::NrbfGraph g = nrbf::NrbfReader::Read(bytes, SC::FrameSchema());
  const nrbf::Record& root = g.Root();
  // The kind is tested first, so LayoutOf is asked only about a class record.
  if (root.kind != nrbf::Record::Kind::Class || g.LayoutOf(root).name != SC::FrameClassName)
    throw nrbf::NrbfError("the root object is not a frame description");
  FrameDescription f;
  // The name is passed twice, once to find the member and once for the error text.
  f.CpuImageBuffer = ReadPrimitiveArray<uint8_t>(g, g.Member(root, "CpuImageBuffer"),
                                                 nrbf::PrimitiveType::Byte, "CpuImageBuffer");
  f.CpuImageSizeX = g.Int32Value(g.Member(root, "CpuImageSizeX"));
  f.CpuImageSizeY = g.Int32Value(g.Member(root, "CpuImageSizeY"));
  f.DepthImageInMeters = ReadPrimitiveArray<float>(
      g, g.Member(root, "DepthImageInMeters"), nrbf::PrimitiveType::Single, "DepthImageInMeters");
  f.DepthImageSizeX = g.Int32Value(g.Member(root, "DepthImageSizeX"));
  f.DepthImageSizeY = g.Int32Value(g.Member(root, "DepthImageSizeY"));
  f.CpuImageAdjustedWidth = g.SingleValue(g.Member(root, "CpuImageAdjustedWidth"));
  f.CameraToWorldMatrix = SC::ReadMatrix4(g, g.Member(root, "CameraToWorldMatrix"));
  f.ProjectionMatrix = SC::ReadMatrix4(g, g.Member(root, "ProjectionMatrix"));
  f.World2Screen = SC::ReadMatrix4(g, g.Member(root, "World2Screen"));
  f.CameraTransformForward = SC::ReadVector3(g, g.Member(root, "CameraTransformForward"));
  f.CameraTransformPosition = SC::ReadVector3(g, g.Member(root, "CameraTransformPosition"));
  // Sized from the number of records parsed: 40 records give a budget of 56.
  SC::ReadBudget budget{static_cast<int64_t>(g.records.size()) + 16};
  SC::ForEachListElement(
      g, g.Member(root, "AddedPoints"), SC::Vector3List(), kVector3, budget,
      [&](const nrbf::Value& e) { f.AddedPoints.push_back(SC::ReadVector3(g, e)); });
  return f;
}

}  // namespace havrelo

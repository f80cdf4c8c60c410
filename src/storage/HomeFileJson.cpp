/*
 * Renders homes and frames as indented JSON and parses that JSON back into the same values. The
 * functions ending in Json build the tree going out; those ending in Of check it and take it apart
 * coming in, each agreeing with its counterpart on member names and number forms. A path such as
 * Floors[0].Center.x is handed down through the readers so that Fail can say where a value is
 * wrong. Each member written is also required on reading, so a new field needs its writer, its
 * Known list and its reader changed together.
 */
#include "storage/HomeFileJson.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "storage/FrameFileFormat.h"
#include "storage/HomeFileFormat.h"
#include "storage/StoredClasses.h"

namespace havrelo {

// Members in the order the file stores them.
using json = nlohmann::ordered_json;

namespace {

// The one NaN pattern written without its bits. FloatOf turns a plain NaN back into exactly this
// value, so both directions must use the same constant.
constexpr uint32_t kDefaultNaNBits = 0x7fc00000u;

// Without a precision, to_chars gives the shortest text that still reads back as the same float:
// 0.1f gives 0.1, where widening it to a double first would print 0.10000000149011612.
std::string ShortestFloat(float f) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, r.ptr);
}

double ParseDouble(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

json FloatJson(float f) {
  if (std::isnan(f)) {
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    if (bits == kDefaultNaNBits) return "NaN";
    // Other NaNs keep their sign and payload in the text, for example NaN(0xffc00000), so a round
    // trip returns the same bits.
    char buf[32];
    std::snprintf(buf, sizeof buf, "NaN(0x%08x)", bits);
    return buf;
  }
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  // The double nearest the float's shortest decimal prints as that same decimal.
  return ParseDouble(ShortestFloat(f));
}

// A null stays null and does not become an empty string; StringOf keeps the same difference on the
// way back.
json StringJson(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

// Each inner pair starts with a string, which makes the library build an object here rather than
// an array of arrays.
json Vector3Json(const Vector3Serializer& v) {
  return {{"x", FloatJson(v.x)}, {"y", FloatJson(v.y)}, {"z", FloatJson(v.z)}};
}

json QuaternionJson(const QuaternionSerializer& q) {
  return {{"x", FloatJson(q.x)}, {"y", FloatJson(q.y)}, {"z", FloatJson(q.z)}, {"w", FloatJson(q.w)}};
}

// The matrix goes out as an array of rows, so the number at [r][c] in the text is At(r, c), which
// MatrixOf relies on.
json MatrixJson(const Matrix4Serializer& m) {
  json rows = json::array();
  for (int r = 0; r < 4; ++r) {
    json row = json::array();
    for (int c = 0; c < 4; ++c) row.push_back(FloatJson(m.At(r, c)));
    rows.push_back(std::move(row));
  }
  return rows;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters of six bits each. A remainder is padded with equals signs:
// the single byte 0x4D gives TQ== and the pair 0x4D 0x61 gives TWE=.
std::string Base64(const std::vector<uint8_t>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) v |= uint32_t{bytes[i + 1]} << 8;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

json DeviceJson(const DeviceAnchor& d) {
  json j = json::object();
  j["Position"] = Vector3Json(d.Position);
  j["Rotation"] = QuaternionJson(d.Rotation);
  j["DeviceIconStyle"] = d.DeviceIconStyle;
  j["DeviceId"] = StringJson(d.DeviceId);
  j["Label"] = StringJson(d.Label);
  j["ComponentID"] = StringJson(d.ComponentID);
  // Both enums go out as numbers, not names, so renumbering an enumerator changes what existing
  // JSON means.
  j["DeviceCapability"] = static_cast<int32_t>(d.DeviceCapability);
  j["SmartDeviceType"] = static_cast<int32_t>(d.SmartDeviceType);
  return j;
}

json FloorJson(const FloorData& f) {
  json j = json::object();
  json devices = json::array();
  for (const auto& d : f.DeviceAnchors) devices.push_back(DeviceJson(d));
  j["DeviceAnchors"] = std::move(devices);
  j["MeshPointsFile"] = StringJson(f.MeshPointsFile);
  j["MeshDensityPointsFile"] = StringJson(f.MeshDensityPointsFile);
  j["LowestPositionedPoint"] = Vector3Json(f.LowestPositionedPoint);
  j["BoundsMin"] = Vector3Json(f.BoundsMin);
  j["BoundsMax"] = Vector3Json(f.BoundsMax);
  j["Center"] = Vector3Json(f.Center);
  j["UniqueGuid"] = StringJson(f.UniqueGuid);
  j["FloorNumber"] = f.FloorNumber;
  j["FloorName"] = StringJson(f.FloorName);
  j["NumberOfRegularPoints"] = f.NumberOfRegularPoints;
  j["NumberOfDenistyPoints"] = f.NumberOfDensityPoints;  // the stored name keeps its first spelling
  return j;
}

// Text outside ASCII is written as it is, not escaped. A string altered by the replacement does
// not read back as it was.
std::string Dump(const json& j) {
  // Strings that are not UTF-8 are shown with replacement characters rather than refused.
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// ---- reading JSON: every access names the path of the value it looks at.

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw HomeFileJsonError((path.empty() ? std::string("top level") : path) + ": " + what);
}

// The members of an object, each required once; unknown members are refused so that a misspelt
// name is not silently dropped.
class ObjectReader {
 public:
  // Only a reference to the value is kept, so the parsed tree must outlive the reader. The type is
  // checked here so that Get can search members without checking again.
  ObjectReader(const json& j, std::string path) : j_(j), path_(std::move(path)) {
    // The path parameter has been moved from by now, so the message must use the member.
    if (!j_.is_object()) Fail(path_, "expected an object");
  }
  // Each successful call is counted, so a member may be fetched just once; a second fetch would
  // upset the comparison in Finish.
  const json& Get(const char* name) {
    const auto it = j_.find(name);
    if (it == j_.end()) Fail(path_, std::string("missing member \"") + name + "\"");
    ++used_;
    return *it;
  }
  // At the top level there is no parent, so the name stands alone without a leading dot; below it,
  // Center and y give Center.y.
  std::string Path(const char* name) const { return path_.empty() ? name : path_ + "." + name; }
  void Finish() const {
    // Call this after the last Get: equal counts then mean that nothing extra is present. The
    // Known list serves to name the culprit, so it must match the fetched names exactly. A fetched
    // name left off it could be reported as the unknown one, and a name listed but not fetched
    // would slip through.
    if (used_ == j_.size()) return;
    for (auto it = j_.begin(); it != j_.end(); ++it)
      if (std::find(known_.begin(), known_.end(), it.key()) == known_.end())
        Fail(path_, "unknown member \"" + it.key() + "\"");
  }
  void Known(std::initializer_list<const char*> names) { known_.assign(names.begin(), names.end()); }

 private:
  const json& j_;
  std::string path_;
  size_t used_ = 0;
  std::vector<std::string> known_;
};

float FloatOf(const json& j, const std::string& path) {
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    if (s == "NaN") return std::bit_cast<float>(kDefaultNaNBits);
    if (s == "Infinity") return std::numeric_limits<float>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<float>::infinity();
    unsigned bits = 0;
    char tail = 0;
    // The final %c catches text after the bracket: NaN(0x7fc00001) converts one item,
    // NaN(0x7fc00001)x two. A missing bracket also converts one, so the last character is tested
    // separately.
    if (std::sscanf(s.c_str(), "NaN(0x%8x)%c", &bits, &tail) == 1 && s.back() == ')') {
      const float f = std::bit_cast<float>(static_cast<uint32_t>(bits));
      // Bits that are not a NaN, such as 0x3f800000 for 1.0, fall through to the error.
      if (std::isnan(f)) return f;
    }
    Fail(path, "expected a number, \"NaN\", \"Infinity\" or \"-Infinity\", got \"" + s + "\"");
  }
  if (!j.is_number()) Fail(path, "expected a number");
  const double d = j.get<double>();
  if (!std::isfinite(d)) Fail(path, "number out of range");
  // The slack admits 3.4028235e38, the shortest decimal of the largest float, which lies slightly
  // above its exact value.
  if (std::abs(d) > static_cast<double>(std::numeric_limits<float>::max()) * (1 + 0x1p-24))
    Fail(path, "number too large for a 32-bit float");
  // Of the float nearest the double and its neighbours, take the one whose shortest decimal is
  // this number, which avoids a rounding twice (decimal -> double -> float) going wrong.
  const float f = static_cast<float>(d);
  // The nearest float is tried first, so the neighbours matter only when its shortest decimal is a
  // different number. For 0.1 the first candidate matches at once; a number with more digits than
  // a float prints, such as 0.123456789012, matches none and gets the nearest float.
  for (const float c : {f, std::nextafter(f, -INFINITY), std::nextafter(f, INFINITY)})
    if (std::isfinite(c) && ParseDouble(ShortestFloat(c)) == d) return c;
  return f;
}

int32_t Int32Of(const json& j, const std::string& path) {
  // This refuses 1.0 and 1e3 too, since the parser makes them floating-point values.
  if (!j.is_number_integer()) Fail(path, "expected an integer");
  // The parser stores non-negative integers as unsigned. One above the signed 64-bit range could
  // turn negative if fetched as int64_t and pass the check below, so this case is tested on its
  // own.
  if (j.is_number_unsigned()) {
    const auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      Fail(path, "integer out of the 32-bit range");
    return static_cast<int32_t>(u);
  }
  const auto v = j.get<int64_t>();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    Fail(path, "integer out of the 32-bit range");
  return static_cast<int32_t>(v);
}

std::optional<std::string> StringOf(const json& j, const std::string& path) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_string()) Fail(path, "expected a string or null");
  return j.get<std::string>();
}

// Hands back the same reference it was given, so the check can stand inside the expression that
// uses the array.
const json& ArrayOf(const json& j, const std::string& path) {
  if (!j.is_array()) Fail(path, "expected an array");
  return j;
}

std::string Index(const std::string& path, size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

Vector3Serializer Vector3Of(const json& j, const std::string& path) {
  ObjectReader o(j, path);
  o.Known({"x", "y", "z"});
  Vector3Serializer v;
  v.x = FloatOf(o.Get("x"), o.Path("x"));
  v.y = FloatOf(o.Get("y"), o.Path("y"));
  v.z = FloatOf(o.Get("z"), o.Path("z"));
  o.Finish();
  return v;
}

QuaternionSerializer QuaternionOf(const json& j, const std::string& path) {
  ObjectReader o(j, path);
  o.Known({"x", "y", "z", "w"});
  QuaternionSerializer q;
  q.x = FloatOf(o.Get("x"), o.Path("x"));
  q.y = FloatOf(o.Get("y"), o.Path("y"));
  q.z = FloatOf(o.Get("z"), o.Path("z"));
  q.w = FloatOf(o.Get("w"), o.Path("w"));
  o.Finish();
  return q;
}

Matrix4Serializer MatrixOf(const json& j, const std::string& path) {
  const json& rows = ArrayOf(j, path);
  // The size is exact in both directions: a shorter matrix would leave entries at their defaults,
  // and a longer one would lose numbers unnoticed.
  if (rows.size() != 4) Fail(path, "expected four rows");
  Matrix4Serializer m;
  for (int r = 0; r < 4; ++r) {
    const std::string rowPath = Index(path, static_cast<size_t>(r));
    const json& row = ArrayOf(rows[static_cast<size_t>(r)], rowPath);
    if (row.size() != 4) Fail(rowPath, "expected four numbers");
    for (int c = 0; c < 4; ++c)
      m.At(r, c) = FloatOf(row[static_cast<size_t>(c)], Index(rowPath, static_cast<size_t>(c)));
  }
  return m;
}

std::vector<uint8_t> Base64Of(const std::string& s, const std::string& path) {
  // Text without its padding is refused. An empty string passes and gives an empty array, which
  // FrameOf keeps apart from null.
  if (s.size() % 4 != 0) Fail(path, "base64 text whose length is not a multiple of 4");
  std::vector<uint8_t> out;
  out.reserve(s.size() / 4 * 3);
  for (size_t i = 0; i < s.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char ch = s[i + k];
      uint32_t digit = 0;
      if (ch == '=' && i + 4 == s.size() && k >= 2) {
        ++pad;
      } else {
        // Once padding has begun, anything but another equals sign fails, so TQ=A is refused. The
        // zero character is excluded because strchr would match the table's terminator and yield
        // digit 64.
        const char* p = pad == 0 && ch != '\0' ? std::strchr(kBase64, ch) : nullptr;
        if (p == nullptr) Fail(path, "not base64 text");
        digit = static_cast<uint32_t>(p - kBase64);
      }
      v = (v << 6) | digit;
    }
    // For TQ== the value is 0x4D0000 with two pads, so the single byte 0x4D comes out.
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

DeviceAnchor DeviceOf(const json& j, const std::string& path) {
  ObjectReader o(j, path);
  o.Known({"Position", "Rotation", "DeviceIconStyle", "DeviceId", "Label", "ComponentID",
           "DeviceCapability", "SmartDeviceType"});
  DeviceAnchor d;
  d.Position = Vector3Of(o.Get("Position"), o.Path("Position"));
  d.Rotation = QuaternionOf(o.Get("Rotation"), o.Path("Rotation"));
  d.DeviceIconStyle = Int32Of(o.Get("DeviceIconStyle"), o.Path("DeviceIconStyle"));
  d.DeviceId = StringOf(o.Get("DeviceId"), o.Path("DeviceId"));
  d.Label = StringOf(o.Get("Label"), o.Path("Label"));
  d.ComponentID = StringOf(o.Get("ComponentID"), o.Path("ComponentID"));
  d.DeviceCapability =
      static_cast<Capability>(Int32Of(o.Get("DeviceCapability"), o.Path("DeviceCapability")));
  d.SmartDeviceType =
      static_cast<SmartDeviceType>(Int32Of(o.Get("SmartDeviceType"), o.Path("SmartDeviceType")));
  o.Finish();
  return d;
}

FloorData FloorOf(const json& j, const std::string& path) {
  ObjectReader o(j, path);
  o.Known({"DeviceAnchors", "MeshPointsFile", "MeshDensityPointsFile", "LowestPositionedPoint",
           "BoundsMin", "BoundsMax", "Center", "UniqueGuid", "FloorNumber", "FloorName",
           "NumberOfRegularPoints", "NumberOfDenistyPoints"});
  FloorData f;
  const std::string devicesPath = o.Path("DeviceAnchors");
  const json& devices = ArrayOf(o.Get("DeviceAnchors"), devicesPath);
  // The loop counts so that an error can name the element, as in Floors[0].DeviceAnchors[2].
  for (size_t i = 0; i < devices.size(); ++i)
    f.DeviceAnchors.push_back(DeviceOf(devices[i], Index(devicesPath, i)));
  f.MeshPointsFile = StringOf(o.Get("MeshPointsFile"), o.Path("MeshPointsFile"));
  f.MeshDensityPointsFile = StringOf(o.Get("MeshDensityPointsFile"), o.Path("MeshDensityPointsFile"));
  f.LowestPositionedPoint = Vector3Of(o.Get("LowestPositionedPoint"), o.Path("LowestPositionedPoint"));
  f.BoundsMin = Vector3Of(o.Get("BoundsMin"), o.Path("BoundsMin"));
  f.BoundsMax = Vector3Of(o.Get("BoundsMax"), o.Path("BoundsMax"));
  f.Center = Vector3Of(o.Get("Center"), o.Path("Center"));
  f.UniqueGuid = StringOf(o.Get("UniqueGuid"), o.Path("UniqueGuid"));
  f.FloorNumber = Int32Of(o.Get("FloorNumber"), o.Path("FloorNumber"));
  f.FloorName = StringOf(o.Get("FloorName"), o.Path("FloorName"));
  f.NumberOfRegularPoints = Int32Of(o.Get("NumberOfRegularPoints"), o.Path("NumberOfRegularPoints"));
  f.NumberOfDensityPoints =
      Int32Of(o.Get("NumberOfDenistyPoints"), o.Path("NumberOfDenistyPoints"));
  o.Finish();
  return f;
}

json Parse(std::string_view text) {
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    // Syntax errors are given the same exception type that Fail throws for wrong content, so a
    // caller can handle both in one place.
    throw HomeFileJsonError(std::string("not valid JSON: ") + e.what());
  }
}

// Runs before HomeOf or FrameOf, so a wrong kind is reported ahead of the missing members it would
// otherwise cause.
std::string KindOf(const json& j) {
  if (!j.is_object()) Fail("", "expected an object");
  const auto it = j.find("kind");
  if (it == j.end() || !it->is_string())
    Fail("", "missing member \"kind\" (\"home\" or \"frame\")");
  return it->get<std::string>();
}

HomeData HomeOf(const json& j) {
  ObjectReader o(j, "");
  o.Known({"kind", "SmartThingsToken", "PhilipsHueBridgeUserName", "Floors"});
  // The value was checked by the caller; it is fetched again because Finish counts it among the
  // members.
  o.Get("kind");
  HomeData home;
  home.SmartThingsToken = StringOf(o.Get("SmartThingsToken"), "SmartThingsToken");
  home.PhilipsHueBridgeUserName =
      StringOf(o.Get("PhilipsHueBridgeUserName"), "PhilipsHueBridgeUserName");
  const json& floors = ArrayOf(o.Get("Floors"), "Floors");
  for (size_t i = 0; i < floors.size(); ++i) home.Floors.push_back(FloorOf(floors[i], Index("Floors", i)));
  o.Finish();
  return home;
}

FrameDescription FrameOf(const json& j) {
  ObjectReader o(j, "");
  o.Known({"kind", "CpuImageBuffer", "CpuImageSizeX", "CpuImageSizeY", "DepthImageInMeters",
           "DepthImageSizeX", "DepthImageSizeY", "CpuImageAdjustedWidth", "CameraToWorldMatrix",
           "ProjectionMatrix", "World2Screen", "CameraTransformForward",
           "CameraTransformPosition", "AddedPoints"});
  o.Get("kind");
  FrameDescription f;
  const json& image = o.Get("CpuImageBuffer");
  if (!image.is_null()) {
    if (!image.is_string()) Fail("CpuImageBuffer", "expected base64 text or null");
    f.CpuImageBuffer = Base64Of(image.get<std::string>(), "CpuImageBuffer");
  }
  f.CpuImageSizeX = Int32Of(o.Get("CpuImageSizeX"), "CpuImageSizeX");
  f.CpuImageSizeY = Int32Of(o.Get("CpuImageSizeY"), "CpuImageSizeY");
  const json& depth = o.Get("DepthImageInMeters");
  // Null leaves the depth image unset, while an empty array sets an empty one.
  if (!depth.is_null()) {
    ArrayOf(depth, "DepthImageInMeters");
    std::vector<float> values;
    values.reserve(depth.size());
    for (size_t i = 0; i < depth.size(); ++i)
      values.push_back(FloatOf(depth[i], Index("DepthImageInMeters", i)));
    f.DepthImageInMeters = std::move(values);
  }
  f.DepthImageSizeX = Int32Of(o.Get("DepthImageSizeX"), "DepthImageSizeX");
  f.DepthImageSizeY = Int32Of(o.Get("DepthImageSizeY"), "DepthImageSizeY");
  f.CpuImageAdjustedWidth = FloatOf(o.Get("CpuImageAdjustedWidth"), "CpuImageAdjustedWidth");
  f.CameraToWorldMatrix = MatrixOf(o.Get("CameraToWorldMatrix"), "CameraToWorldMatrix");
  f.ProjectionMatrix = MatrixOf(o.Get("ProjectionMatrix"), "ProjectionMatrix");
  f.World2Screen = MatrixOf(o.Get("World2Screen"), "World2Screen");
  f.CameraTransformForward = Vector3Of(o.Get("CameraTransformForward"), "CameraTransformForward");
  f.CameraTransformPosition = Vector3Of(o.Get("CameraTransformPosition"), "CameraTransformPosition");
  const json& points = ArrayOf(o.Get("AddedPoints"), "AddedPoints");
  for (size_t i = 0; i < points.size(); ++i)
    f.AddedPoints.push_back(Vector3Of(points[i], Index("AddedPoints", i)));
  o.Finish();
  return f;
}

// The stream's first class record is its root object's, so the first class name tells the file.
bool LooksLikeFrame(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const size_t frame = text.find(StoredClasses::FrameClassName);
  // The byte 8 is the length stored before the name, which keeps a longer name ending in HomeData
  // from matching. The escape stops at the H, since that is not a hexadecimal digit.
  const size_t home = text.find("\x08HomeData");
  // When neither name occurs the answer is no, and the home decoder is left to refuse the bytes.
  return frame != std::string_view::npos && (home == std::string_view::npos || frame < home);
}

}  // namespace

std::string HomeFileJson::ToJson(const HomeData& home) {
  json j = json::object();
  j["kind"] = "home";
  j["SmartThingsToken"] = StringJson(home.SmartThingsToken);
  j["PhilipsHueBridgeUserName"] = StringJson(home.PhilipsHueBridgeUserName);
  json floors = json::array();
  for (const auto& f : home.Floors) floors.push_back(FloorJson(f));
  j["Floors"] = std::move(floors);
  return Dump(j);
}

std::string HomeFileJson::ToJson(const FrameDescription& f) {
  json j = json::object();
  j["kind"] = "frame";
  // Both branches are wrapped in json because the conditional operator needs a common type.
  j["CpuImageBuffer"] = f.CpuImageBuffer ? json(Base64(*f.CpuImageBuffer)) : json(nullptr);
  j["CpuImageSizeX"] = f.CpuImageSizeX;
  j["CpuImageSizeY"] = f.CpuImageSizeY;
  if (f.DepthImageInMeters) {
    json depth = json::array();
    for (const float v : *f.DepthImageInMeters) depth.push_back(FloatJson(v));
    j["DepthImageInMeters"] = std::move(depth);
  } else {
    j["DepthImageInMeters"] = nullptr;
  }
  j["DepthImageSizeX"] = f.DepthImageSizeX;
  j["DepthImageSizeY"] = f.DepthImageSizeY;
  j["CpuImageAdjustedWidth"] = FloatJson(f.CpuImageAdjustedWidth);
  j["CameraToWorldMatrix"] = MatrixJson(f.CameraToWorldMatrix);
  j["ProjectionMatrix"] = MatrixJson(f.ProjectionMatrix);
  j["World2Screen"] = MatrixJson(f.World2Screen);
  j["CameraTransformForward"] = Vector3Json(f.CameraTransformForward);
  j["CameraTransformPosition"] = Vector3Json(f.CameraTransformPosition);
  json points = json::array();
  for (const auto& p : f.AddedPoints) points.push_back(Vector3Json(p));
  j["AddedPoints"] = std::move(points);
  return Dump(j);
}

std::string HomeFileJson::ToJson(std::span<const uint8_t> fileBytes) {
  if (LooksLikeFrame(fileBytes)) return ToJson(FrameFileFormat::Read(fileBytes));
  return ToJson(HomeFileFormat::Read(fileBytes));
}

HomeData HomeFileJson::HomeFromJson(std::string_view text) {
  // Kept as a named value because the readers hold references into the tree while they work.
  const json j = Parse(text);
  if (KindOf(j) != "home") Fail("kind", "expected \"home\"");
  return HomeOf(j);
}

FrameDescription HomeFileJson::FrameFromJson(std::string_view text) {
  const json j = Parse(text);
  if (KindOf(j) != "frame") Fail("kind", "expected \"frame\"");
  return FrameOf(j);
}

std::vector<uint8_t> HomeFileJson::FromJson(std::string_view text) {
  const json j = Parse(text);
  const std::string kind = KindOf(j);
  if (kind == "home") return HomeFileFormat::Write(HomeOf(j));
  if (kind == "frame") return FrameFileFormat::Write(FrameOf(j));
  Fail("kind", "expected \"home\" or \"frame\", got \"" + kind + "\"");
}

}  // namespace havrelo

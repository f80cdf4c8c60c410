/*
 * Checks the records used for storing floors: conversions between engine values and their
 * serializer forms, the text forms of vectors and floats, and the initial state of a new
 * FloorData. Values go through a conversion and, where one exists, back again, so a swapped or
 * dropped field shows up.
 */
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "storage/Extensions.h"
#include "storage/FloorData.h"
#include "storage/VertexSerializer.h"

namespace havrelo {
namespace {

TEST(RecordsTest, MatrixFieldsHoldTheElementOfTheirRowAndColumn) {
  engine::Matrix4x4 m;
  // Each element is 10 * row + column, so a transposed copy is caught: m03 must be 3, not 30.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m(r, c) = static_cast<float>(10 * r + c);
  const Matrix4Serializer s = Extensions::ToMatrix4Serializer(m);
  EXPECT_EQ(s.m00, 0.0f);
  EXPECT_EQ(s.m03, 3.0f);
  EXPECT_EQ(s.m30, 30.0f);
  EXPECT_EQ(s.m12, 12.0f);
  EXPECT_EQ(s.m31, 31.0f);
  EXPECT_TRUE(s.ToMatrix4x4() == m);
}

TEST(RecordsTest, ValueRecordsConvertBothWays) {
  const engine::Vector3 v(1.5f, -2.0f, 0.25f);
  EXPECT_EQ(Extensions::ToVector3Serializer(v).ToVector3(), v);
  const engine::Quaternion q = engine::Euler(10, 20, 30);
  const QuaternionSerializer qs = Extensions::ToQuaternionSerializer(q);
  EXPECT_EQ(qs.w, q.w);
  EXPECT_EQ(qs.ToQuaternion(), q);
  const std::vector<engine::Vector3> list{{1, 2, 3}, {4, 5, 6}};
  EXPECT_EQ(Extensions::ToVector3SerializerList(list),
            (std::vector<Vector3Serializer>{{1, 2, 3}, {4, 5, 6}}));
  // Alpha 40 goes in and 255 comes out, as the record does not keep it.
  const VertexSerializer vs(engine::PointVertex({1, 2, 3}, engine::Color32(10, 20, 30, 40)));
  EXPECT_EQ(vs.ToVertex().color, engine::Color32(10, 20, 30, 255));
  EXPECT_EQ(Extensions::ToStringVector(engine::Vector3(1, -0.5f, 2.25f)),
            "(1.0000, -0.5000, 2.2500)");
  EXPECT_EQ(Extensions::ToStringFloat(3.14159f), "3.1416");
}

TEST(RecordsTest, NewFloorsHaveTheirInitialValuesAndDistinctGuids) {
  const FloorData f;
  EXPECT_EQ(f.FloorName, "Floor");
  // The bounds start inverted, so taking the minimum and maximum with a first point gives that
  // point.
  EXPECT_EQ(f.BoundsMin.x, 3.4028235e38f);
  EXPECT_EQ(f.BoundsMax.y, -3.4028235e38f);
  EXPECT_EQ(f.LowestPositionedPoint.z, -std::numeric_limits<float>::infinity());
  EXPECT_FALSE(f.MeshPointsFile.has_value());
  // The pattern asks for a random (version 4) GUID in lower case.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string g = FloorData::NewGuid();
    ASSERT_TRUE(std::regex_match(g, form)) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace havrelo

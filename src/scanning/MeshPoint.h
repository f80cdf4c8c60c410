#pragma once
// One cell of the scanned cloud on the 2 cm grid, and the grid-snapping rule. Points are owned by
// the PointsManager; the point map, the render queues, the render buffers and the point files all
// share the same object by pointer.

#include <cstdint>
#include <string>

#include "engine/core/Math.h"
#include "engine/render/PointVertex.h"

namespace havrelo {

class ARDensePointCloud;

class MeshPoint {
 public:
  using Vertex = engine::PointVertex;

  static constexpr int MINIMUM_NUMBER_OF_OBSERVATIONS = 10;
  static constexpr float SNAP_PRECISION_1cm = 50.0f;  // cells per metre: a 2 cm pitch
  static constexpr float SNAP_PRECISION_10cm = 10.0f;
  static constexpr float SNAP_PRECISION_1meter = 1.0f;
  static constexpr float FilterPointsFartherThan = 5.0f;

  MeshPoint(const engine::Vector3& position, engine::Color32 color, bool isDensityPoint);

  // Ordered to pack into 40 bytes: a manager keeps millions of these. For a point held by a
  // PointsManager the position is its key in the map: change the colour, never the position.
  Vertex VertexValue;
  ARDensePointCloud* PointCloud = nullptr;
  int32_t VertexIndex = 0;
  int32_t Observations = 1;
  bool IsActive = true;
  bool IsDensityPoint = false;

  bool IsReadyToRender() const { return Observations > MINIMUM_NUMBER_OF_OBSERVATIONS; }
  // " Position: (x, y, z), Color: RGBA(r, g, b, a), Observations: n", six decimals.
  std::string ToString() const;

  static engine::Vector3 SnapToGrid(const engine::Vector3& point);
  static engine::Vector3 SnapToGrid(const engine::Vector3& point, float snapPrecision);
  static engine::Vector3 SnapToMeterCube(const engine::Vector3& point);
  static float SnapCoordinate(float coordinate, float snapPrecision);
  static engine::Vector3 GetNormal(const engine::Vector3& a, const engine::Vector3& b,
                                   const engine::Vector3& c);
  static engine::Vector3 GetCentroidOfTriangle(const engine::Vector3& p1, const engine::Vector3& p2,
                                               const engine::Vector3& p3);
};

}  // namespace havrelo

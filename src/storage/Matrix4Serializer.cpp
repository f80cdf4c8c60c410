/*
 * Copies between the engine's matrix and the named fields through At, so the copying does not
 * depend on the order in which the fields are declared.
 */
#include "storage/Matrix4Serializer.h"

#include <stdexcept>

namespace havrelo {

Matrix4Serializer::Matrix4Serializer(const engine::Matrix4x4& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) At(r, c) = m(r, c);
}

engine::Matrix4x4 Matrix4Serializer::ToMatrix4x4() const {
  engine::Matrix4x4 m = engine::Matrix4x4::Zero();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m(r, c) = At(r, c);
  return m;
}

float& Matrix4Serializer::At(int row, int col) {
  // Laid out by row and column, unlike the declaration: At(1, 2) yields m12.
  float* const fields[4][4] = {
      {&m00, &m01, &m02, &m03},
      {&m10, &m11, &m12, &m13},
      {&m20, &m21, &m22, &m23},
      {&m30, &m31, &m32, &m33},
  };
  if (row < 0 || row > 3 || col < 0 || col > 3) throw std::out_of_range("Matrix4Serializer index");
  return *fields[row][col];
}

}  // namespace havrelo

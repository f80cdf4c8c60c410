#pragma once
// A 4x4 matrix as stored in the frame files. Each field holds the element of its row and column
// (m12 = row 1, column 2); the declaration order below is the member order in the file and must
// not be changed.

#include "engine/core/Math.h"

namespace havrelo {

struct Matrix4Serializer {
  float m00 = 0.0f;
  float m33 = 0.0f;
  float m23 = 0.0f;
  float m13 = 0.0f;
  float m03 = 0.0f;
  float m32 = 0.0f;
  float m22 = 0.0f;
  float m02 = 0.0f;
  float m12 = 0.0f;
  float m21 = 0.0f;
  float m11 = 0.0f;
  float m01 = 0.0f;
  float m30 = 0.0f;
  float m20 = 0.0f;
  float m10 = 0.0f;
  float m31 = 0.0f;

  Matrix4Serializer() = default;
  explicit Matrix4Serializer(const engine::Matrix4x4& m);

  engine::Matrix4x4 ToMatrix4x4() const;
  // The field of element (row, col), 0 <= row, col < 4.
  float& At(int row, int col);
  float At(int row, int col) const { return const_cast<Matrix4Serializer*>(this)->At(row, col); }
  bool operator==(const Matrix4Serializer&) const = default;
};

}  // namespace havrelo

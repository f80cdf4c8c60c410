#pragma once
// The GL backend's shader programs and their uniform locations, looked up once when they are
// built. Frame thread, with the renderer's context current.

#include "engine/core/Math.h"
#include "engine/render/GlApi.h"

namespace engine {

struct GlPrograms {
  struct Point {
    GLuint id = 0;
    GLint mvp = -1, pointSize = -1, sizeScale = -1, maxSize = -1, tint = -1;
  } point;
  struct Mesh {
    GLuint id = 0;
    GLint mvp = -1, model = -1, color = -1;
  } mesh;
  struct Text {
    GLuint id = 0;
    GLint mvp = -1, color = -1, atlas = -1;
  } text;
  // A full-screen image.
  struct Quad {
    GLuint id = 0;
    GLint image = -1;
  } quad;
  // CPU-splatted points composed with their depths.
  struct Splat {
    GLuint id = 0;
    GLint splat = -1;
  } splat;

  // Eye-dome lighting over a copy of the depths, multiplied into the colours.
  struct Dome {
    GLuint id = 0;
    GLint depth = -1, nearFar = -1, radius = -1, threshold = -1, strength = -1, minShade = -1;
  } dome;

  GlPrograms() = default;
  GlPrograms(const GlPrograms&) = delete;
  GlPrograms& operator=(const GlPrograms&) = delete;
  ~GlPrograms();

  // False (logged) when one does not compile or link.
  bool Build();
};

// Our matrices are column-major underneath, as GL wants them.
inline void SetUniform(GLint location, const Matrix4x4& m) {
  glUniformMatrix4fv(location, 1, GL_FALSE, &m.g[0][0]);
}
inline void SetUniform(GLint location, const Color& c) {
  glUniform4f(location, c.r, c.g, c.b, c.a);
}

}  // namespace engine

/*
 * Builds one matrix, m_, that carries points of the recording's world into the engine's, and
 * combines it with the fixed matrix from CameraAxes to convert camera poses both ways. Both
 * matrices are reflections, so putting one on each side of a camera rotation gives a proper
 * rotation again, which a quaternion can hold. ParseUp and DescribeUp turn the up axis from text
 * and into text.
 */
#include "capture/RecordingWorld.h"

#include <cmath>
#include <cstdio>

#include <glm/gtc/quaternion.hpp>

namespace capture {

namespace {

// A proper rotation turning unit vector a onto unit vector b.
glm::mat3 RotationBetween(const glm::vec3& a, const glm::vec3& b) {
  const float c = glm::dot(a, b);
  if (c > 0.999999f) return glm::mat3(1.0f);
  // The cross product of opposite vectors vanishes and gives no axis. Crossing a with x, or with y
  // when a lies near x, keeps a usable length: a = (0,-1,0) gives (0,0,1).
  if (c < -0.999999f) {
    // Half a turn about any axis perpendicular to a.
    glm::vec3 axis = std::fabs(a.x) < 0.9f ? glm::cross(a, glm::vec3(1, 0, 0))
                                           : glm::cross(a, glm::vec3(0, 1, 0));
    axis = glm::normalize(axis);
    return glm::mat3_cast(glm::angleAxis(glm::pi<float>(), axis));
  }
  const glm::vec3 axis = glm::normalize(glm::cross(a, b));
  return glm::mat3_cast(glm::angleAxis(std::acos(c), axis));
}

}  // namespace

const glm::mat3& RecordingWorld::CameraAxes() {
  // Columns are the images of the recorded axes: x_rec -> -y_engine, y_rec -> -x_engine.
  static const glm::mat3 c(glm::vec3(0, -1, 0), glm::vec3(-1, 0, 0), glm::vec3(0, 0, 1));
  return c;
}

RecordingWorld::RecordingWorld(engine::Vector3 up) : up_(engine::Normalized(up)) {
  const glm::vec3 u = up_;
  // Exact permutations for the axes, so that a recording written from the engine's world reads
  // back bit for bit.
  const glm::mat3 flipZ(glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, -1));
  // Each branch is a reflection that sends u to +y. The general one can put flipZ after the
  // rotation because flipZ leaves y alone: for x up, a quarter turn about z takes x to y.
  if (u == glm::vec3(0, 0, 1))
    m_ = glm::mat3(glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(0, 1, 0));
  else if (u == glm::vec3(0, 1, 0))
    m_ = flipZ;
  else
    m_ = flipZ * RotationBetween(u, glm::vec3(0, 1, 0));
}

bool RecordingWorld::ParseUp(const std::string& text, engine::Vector3& up, std::string& error) {
  const bool negative = !text.empty() && text[0] == '-';
  // Drops one leading sign, so "+y" reads as "y". On an empty text, text[0] is the terminating
  // null, and the empty axis ends in the error below.
  const std::string axis = negative ? text.substr(1) : (text[0] == '+' ? text.substr(1) : text);
  const float s = negative ? -1.0f : 1.0f;
  if (axis == "x")
    up = {s, 0.0f, 0.0f};
  else if (axis == "y")
    up = {0.0f, s, 0.0f};
  else if (axis == "z")
    up = {0.0f, 0.0f, s};
  else {
    error = "up axis '" + text + "': expected x, y, z, -x, -y or -z";
    return false;
  }
  return true;
}

EnginePose RecordingWorld::ToEngine(const RecordedPose& p) const {
  // Read from the right: engine camera axes to the recorded camera's (the matrix is its own
  // inverse), then to the recording's world, then to the engine's.
  const glm::mat3 r = m_ * glm::mat3_cast(p.rotation) * CameraAxes();
  return {m_ * p.position, engine::Normalize(glm::quat_cast(r))};
}

RecordedPose RecordingWorld::ToRecording(const EnginePose& p) const {
  // m_ is orthogonal, so its transpose undoes it.
  const glm::mat3 mt = glm::transpose(m_);
  const glm::mat3 r = mt * glm::mat3_cast(p.rotation) * glm::transpose(CameraAxes());
  return {mt * p.position, engine::Normalize(glm::quat_cast(r))};
}

std::string DescribeUp(const engine::Vector3& up, UpSource source) {
  const char* from = source == UpSource::Recording ? "from the recording"
                     : source == UpSource::Given   ? "given"
                                                   : "from the floor below the path";
  const char* names[] = {"x", "y", "z"};
  for (int a = 0; a < 3; ++a)
    if (std::fabs(std::fabs(up[a]) - 1.0f) < 1e-6f)
      return std::string(up[a] < 0.0f ? "-" : "") + names[a] + " (" + from + ")";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.3f,%.3f,%.3f (%s)", up.x, up.y, up.z, from);
  return buf;
}

}  // namespace capture

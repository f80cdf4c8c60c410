#pragma once
// Turns a recording's poses into the engine's world: left-handed, y up, the camera looking along
// its +z. The recording's world is right-handed with some up axis; its cameras look along +z with
// image x right and y down.
//
// The recorded image is served as the device's landscape sensor image unchanged: its columns run
// from the top of the portrait display to its bottom and its rows from the display's right edge to
// its left, as a phone held upright delivers them. So the engine camera's +x is the recorded
// image's up (-y) and its +y the image's left (-x); a camera held in landscape reads as a phone
// held sideways.

#include <string>

#include <glm/mat3x3.hpp>

#include "capture/Recording.h"
#include "engine/core/Math.h"

namespace capture {

struct EnginePose {
  engine::Vector3 position{};
  engine::Quaternion rotation = engine::quat::Identity;
};

enum class UpSource { Recording, Given, Floor };

class RecordingWorld {
 public:
  // Up along `up`, a unit vector of the recording's world.
  explicit RecordingWorld(engine::Vector3 up = {0.0f, 1.0f, 0.0f});

  // "x", "y", "z", "-x", "-y" or "-z".
  static bool ParseUp(const std::string& text, engine::Vector3& up, std::string& error);

  EnginePose ToEngine(const RecordedPose& p) const;
  RecordedPose ToRecording(const EnginePose& p) const;
  engine::Vector3 PointToEngine(const engine::Vector3& p) const { return m_ * p; }
  engine::Vector3 up() const { return up_; }

  // Engine camera axes in terms of the recorded camera's: (x, y, z)_engine = C (x, y, z)_recorded.
  static const glm::mat3& CameraAxes();

 private:
  engine::Vector3 up_;
  glm::mat3 m_;  // recording world to engine world; a reflection (determinant -1)
};

// The up axis as the summary says it: "+y (from the recording)", "z (given)", "-0.03,0.99,0.10
// (floor below the path)".
std::string DescribeUp(const engine::Vector3& up, UpSource source);

}  // namespace capture

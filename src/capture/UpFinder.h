#pragma once
// Finds a recording's up axis from what it saw: depth from frames spread over the recording is
// turned into points of the recording's world, planes are found among them one after another
// (the largest first), and the floor is the largest one the camera path runs level above: every
// camera nearly the same height over it, between 0.2 and 3 m, all on one side. Up is its normal,
// pointing at the cameras. A desk under the path serves as well: it is level too.
// Any thread; reads the recording's depth files.

#include <string>

#include "capture/Recording.h"
#include "engine/core/Math.h"

namespace capture {

struct UpFinding {
  engine::Vector3 up{0.0f, 1.0f, 0.0f};
  int floorPoints = 0;        // depth samples on the floor plane
  float cameraHeight = 0.0f;  // mean height of the cameras above it, metres
};

// False with `error` saying why when no level plane lies below the path.
bool FindUp(const Recording& recording, UpFinding& out, std::string& error);

}  // namespace capture

#pragma once
// The simulated phone on its own: the view shows what its camera sees while it walks through a
// generated home, on the automatic tour or under the user's control (W/A/S/D or the arrow keys to
// walk, a one-finger drag to look). For trying the simulator from the desktop app and the demo.

#include <string>

namespace engine {
class Scene;
}

namespace havrelo {

struct SimWalkSceneOptions {
  std::string preset = "two-room";
  unsigned seed = 1;
  bool manual = false;
};

// False (logged) when the preset is unknown.
bool BuildSimWalkScene(engine::Scene& scene, const SimWalkSceneOptions& options);

}  // namespace havrelo

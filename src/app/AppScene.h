#pragma once
// The application's scene description: every component created once and wired by its fields,
// the floors parent node and the point-buffer template, the pages, and the simulated phone as the
// AR device. Building it last enables the page switch, which makes the start-up decision.

#include <string>

namespace engine {
class Scene;
}

namespace havrelo {

struct AppSceneOptions {
  std::string homePreset = "two-room";  // a generated home of the simulator
  std::string meshFile;                 // or a mesh file of one's own home (OBJ, PLY, glTF)
  bool meshZUp = false;                 // the mesh file's up axis is z
  float meshScale = 1.0f;               // metres per unit of the mesh file
  std::string captureDir;               // or a recorded capture played as the phone
  std::string captureUp;                // the recording's up axis (empty: its own or the floor's)
  unsigned seed = 1;
  bool manual = false;  // walk the phone by keys and drags instead of its tour
  int safeAreaTop = 0;  // simulated phone insets, pixels
  int safeAreaBottom = 0;
};

// The preference that turns the cloud's eye-dome lighting off (0) or on (1, the default); read
// when the scene is built.
inline constexpr const char* kEyeDomeLightingKey = "EYE_DOME_LIGHTING";

// False (logged) when the simulated home cannot be made or the recording cannot be read.
bool BuildAppScene(engine::Scene& scene, const AppSceneOptions& options);

}  // namespace havrelo

#pragma once
// A stand-in scene for the host until the application's own scene description takes its place: a
// coloured point cloud of a room, a 3D text, a widget-like mesh, and a page with a label and a
// button that counts taps. The names "StatusLabel" and "TapButton" are what scripts tap and check.

#include <cstdint>

namespace engine {
class Scene;
}

namespace havrelo {

struct TestSceneOptions {
  int32_t points = 300000;
};

void BuildTestScene(engine::Scene& scene, const TestSceneOptions& options = {});

}  // namespace havrelo

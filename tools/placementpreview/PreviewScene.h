#pragma once
// Scenes for looking at the widgets and the placement workflow without a phone: a scanned floor
// of a simulated home with demo devices and the placement pages (driven by a host script through
// a few preview controls that pose the camera), and a gallery of every widget style, on and off.

#include <cstdint>
#include <string>

namespace engine {
class Scene;
}

namespace havrelo {

struct PreviewOptions {
  std::string preset = "two-room";
  uint32_t seed = 1;
  // Gallery: -1 shows every style in two rows (on above off); 0.. shows that style alone.
  int galleryStyle = -1;
  bool galleryOn = true;
  float galleryDistance = 15.0f;
  std::string galleryName;  // one style alone: its device's name on the plate (else the style's)
};

// The floor with the placement workflow. Preview controls (tiny, top left) the script taps:
// "OpenPlacement", "ClosePlacement", "OpenRemoval", "AimLight", "AimShade", "ViewAll",
// "FrameLight", "FrameShadeTrack". False when the preset is unknown.
bool BuildPlacementPreview(engine::Scene& scene, const PreviewOptions& options);
// Every style of both widget kinds at `galleryDistance` from the camera.
void BuildWidgetGallery(engine::Scene& scene, const PreviewOptions& options);

}  // namespace havrelo

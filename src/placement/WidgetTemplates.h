#pragma once
// The scene content of the two widget kinds, built from the engine's primitive meshes, 3D texts
// and box colliders: a body per visual style with its on and off looks, a label plate that faces
// the viewer, a removal badge, and for dimmers the level track (tagged "DimmerScroll"), its knob,
// end labels and selection ring. Each template adds its handler to the root it is given and fills
// the handler's lists. Frame thread only.

#include <string>
#include <vector>

#include "engine/scene/Scene.h"

namespace havrelo {

class WidgetTemplates {
 public:
  // Style names in style order (the index stored as DeviceIconStyle).
  static const std::vector<std::string>& SwitchStyleNames();
  // The last dimmer style draws a window shade and is offered only for shades.
  static const std::vector<std::string>& DimmerStyleNames();

  static engine::Template SwitchTemplate();
  static engine::Template DimmerTemplate();
  // The backdrop shown behind a widget while its style is chosen.
  static engine::Template StyleBackdropTemplate();
};

}  // namespace havrelo

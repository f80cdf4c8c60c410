#pragma once
// Who gets this frame's touches in the 3D home view, asked in this order: the interface (a touch
// over a page or control is the page's), the style choice (while a device's style is chosen the
// view stays framed and nothing else moves), the widgets (a tap or drag on a widget switches or
// dims it), and last the view camera, which pans, zooms and turns and saves its pose. While the
// view follows the phone (scanning) nobody here takes touches. The scene description adds it
// right after the view camera, so it runs where the camera's own touch handling ran.
// Frame thread only.

#include "engine/scene/Component.h"

namespace havrelo {

class CameraManager;
class DevicesManager;
class PlaceDevicesManager;

class TouchRouter : public engine::Component {
 public:
  // Set by the scene description. Without the camera nothing moves; without the placement
  // managers the camera takes every touch the interface leaves. Each one missing is logged once.
  CameraManager* camera = nullptr;
  PlaceDevicesManager* placement = nullptr;
  DevicesManager* widgets = nullptr;

  void Update() override;

 private:
  bool saidNoCamera_ = false, saidNoPlacement_ = false, saidNoWidgets_ = false;
};

}  // namespace havrelo

#pragma once
// The camera the 3D view is seen through, as the parts drawn in that view need it (widgets, their
// name plates, the placement steps): the camera to pick and face with, whether the person moves
// it (the home view) or it follows the phone (scanning), and the floor point at the view's centre.
// The screens' view camera implements it; whoever builds the scene hands it to those parts.
// Frame thread only.

#include "engine/core/Math.h"

namespace engine {
class Camera;
}

namespace havrelo {

class ViewCamera {
 public:
  virtual engine::Camera* CurrentCamera() const = 0;
  // True in the home view, where touches move the camera over the floor.
  virtual bool IsFreeView() const = 0;
  // Where the ray through the view's centre meets the floor plane; (0, 0, 0) when it does not.
  virtual engine::Vector3 FloorPointAtViewCentre() const = 0;

 protected:
  ~ViewCamera() = default;
};

// The view's camera; the main camera when there is no view camera (a scene without the screens).
engine::Camera* CameraOf(const ViewCamera* view);

}  // namespace havrelo

/*
 * Resolves a possibly null view to a camera; a null from CurrentCamera is passed on.
 */
#include "kit/ViewCamera.h"

#include "engine/render/Camera.h"

namespace havrelo {

engine::Camera* CameraOf(const ViewCamera* view) {
  return view != nullptr ? view->CurrentCamera() : engine::Camera::main();
}

}  // namespace havrelo

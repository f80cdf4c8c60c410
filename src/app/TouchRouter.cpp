/*
 * Hands each frame's input to the device widgets first and to the view camera only if they leave
 * it, after early returns for the cases in which neither may act.
 */
#include "app/TouchRouter.h"

#include <string>

#include "engine/core/HostLog.h"
#include "engine/gui/GuiSystem.h"
#include "placement/DevicesManager.h"
#include "placement/PlaceDevicesManager.h"
#include "ui/CameraManager.h"

namespace havrelo {
namespace {

// `said` is the caller's flag for one manager, so Update can call this every frame.
void SayMissingOnce(bool& said, const char* name, const char* without) {
  if (said) return;
  said = true;
  engine::HostLog::Warning(std::string("Touch routing: no ") + name + " was given; " + without);
}

}  // namespace

void TouchRouter::Update() {
  if (camera == nullptr) {
    SayMissingOnce(saidNoCamera_, "CameraManager", "the view does not move");
    return;
  }
  if (!camera->IsFreeView()) return;
  if (engine::EventSystem::IsPointerOverGameObject()) return;
  if (placement == nullptr)
    SayMissingOnce(saidNoPlacement_, "PlaceDevicesManager", "no style choice holds the view");
  else if (placement->IsChoosingStyle())
    return;
  bool taken = false;
  if (widgets == nullptr)
    SayMissingOnce(saidNoWidgets_, "DevicesManager", "touches go to the view camera alone");
  else
    taken = widgets->HandleInput();
  if (!taken) camera->HandleInput();
  // Reached also when a widget took the touch, so saving the pose does not depend on who handled
  // it.
  camera->SaveLastCameraPositionEverySecond();
}

}  // namespace havrelo

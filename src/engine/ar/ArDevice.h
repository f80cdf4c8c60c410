#pragma once
// Everything the application asks of the AR device. Frame thread only unless a part says
// otherwise.

#include <vector>

#include "engine/ar/ArCamera.h"
#include "engine/ar/ArCameraManager.h"
#include "engine/ar/ArMeshManager.h"
#include "engine/ar/ArOcclusionManager.h"
#include "engine/ar/ArSession.h"

namespace engine {

class ArDevice {
 public:
  virtual ~ArDevice() = default;
  virtual ArCameraManager& cameraManager() = 0;
  // Null on a device without environment depth.
  virtual ArOcclusionManager* occlusionManager() = 0;
  virtual ArCamera& camera() = 0;
  virtual ArMeshManager& meshManager() = 0;
  virtual ArSession& session() = 0;
  // Scene-meshing subsystems the device offers; empty when it cannot mesh.
  virtual std::vector<ArSubsystemDescriptor> meshingSubsystems() const = 0;
};

}  // namespace engine

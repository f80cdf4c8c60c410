#pragma once
// A component that is a whole AR device by itself: it answers each of the interfaces a session asks
// of a phone and keeps the two event lists its frames and meshes go out on. The simulated phone and
// the recorded capture are such devices; what they see and when is theirs.

#include <utility>

#include "engine/ar/ArCpuImageProvider.h"
#include "engine/ar/ArDevice.h"
#include "engine/scene/Component.h"

namespace engine {

class ArDeviceComponent : public Component,
                          public ArDevice,
                          public ArCameraManager,
                          public ArOcclusionManager,
                          public ArCamera,
                          public ArMeshManager,
                          public ArSession,
                          public ArCpuImageProvider {
 public:
  // ArDevice
  ArCameraManager& cameraManager() override { return *this; }
  ArOcclusionManager* occlusionManager() override { return this; }
  ArCamera& camera() override { return *this; }
  ArMeshManager& meshManager() override { return *this; }
  ArSession& session() override { return *this; }

  // ArCameraManager
  int AddFrameReceivedListener(ArEvent<ArCameraFrameEventArgs>::Listener l) override {
    return frameEvent_.Add(std::move(l));
  }
  void RemoveFrameReceivedListener(int id) override { frameEvent_.Remove(id); }

  // ArMeshManager
  int AddMeshesChangedListener(ArEvent<ArMeshesChangedEventArgs>::Listener l) override {
    return meshEvent_.Add(std::move(l));
  }
  void RemoveMeshesChangedListener(int id) override { meshEvent_.Remove(id); }

  // ArCamera
  void SetBackgroundEnabled(bool enabled) override { background_ = enabled; }
  bool backgroundEnabled() const override { return background_; }

 protected:
  ArEvent<ArCameraFrameEventArgs> frameEvent_;
  ArEvent<ArMeshesChangedEventArgs> meshEvent_;
  bool background_ = false;
};

}  // namespace engine

#pragma once
// A simulated AR device: walks a camera through a home and serves camera frames, camera and
// depth images, scene meshes with colliders and the tracking switch through the engine's AR
// interfaces. Attach it to a scene node; the mesh nodes become that node's children.
//
// Threads: Update and every AR interface call belong to the frame thread, except image
// conversion, which may run on any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "engine/ar/ArDeviceComponent.h"
#include "engine/core/FrameThreadGuard.h"
#include "engine/core/Mutex.h"
#include "engine/scene/Component.h"
#include "sim/CameraWalk.h"
#include "sim/Home.h"
#include "sim/SceneMeshing.h"
#include "sim/SensorRenderer.h"

namespace engine {
class SceneNode;
}

namespace sim {

struct SimArDeviceSettings {
  int sensorWidth = 1920, sensorHeight = 1440;
  int depthWidth = 256, depthHeight = 192;
  int screenWidth = 1080, screenHeight = 2340;  // portrait display of the app
  float longSideFovDegrees = 60.0f;             // the display's vertical field of view
  float nearClip = 0.1f, farClip = 20.0f;
  double frameRate = 30.0;
  double meshRate = 2.0;
  int maxLiveImages = 8;
  bool meshingSupported = true;
  ColorRenderSettings color;
  DepthRenderSettings depth;
  SceneMeshingSettings meshing;
  CameraWalkSettings walk;
};

class SimArDevice : public engine::ArDeviceComponent {
 public:
  // cameraNode (optional) is the scene camera the device moves while tracking.
  SimArDevice(std::shared_ptr<const Home> home, SimArDeviceSettings settings,
              engine::SceneNode* cameraNode = nullptr);
  ~SimArDevice() override;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  // ArDevice
  std::vector<engine::ArSubsystemDescriptor> meshingSubsystems() const override;

  // ArCameraManager
  bool TryAcquireLatestCpuImage(engine::ArCpuImage& image) override;

  // ArOcclusionManager
  bool TryAcquireEnvironmentDepthCpuImage(engine::ArCpuImage& image) override;

  // ArCamera
  engine::Matrix4x4 cameraToWorldMatrix() const override;
  engine::Matrix4x4 worldToCameraMatrix() const override;
  Vector3 position() const override;
  Vector3 forward() const override;
  engine::Quaternion rotation() const override;
  float fieldOfView() const override { return settings_.longSideFovDegrees; }
  bool RenderBackground(int width, int height, std::vector<uint8_t>& rgb) override;

  // ArMeshManager
  std::vector<const engine::ArMesh*> meshes() const override;

  // ArSession
  void SetTrackingEnabled(bool enabled) override;
  bool trackingEnabled() const override { return tracking_; }

  // ArCpuImageProvider
  int ConvertedDataSize(uint64_t imageId, const engine::ArConversionParams& params) override;
  void Convert(uint64_t imageId, const engine::ArConversionParams& params,
               std::span<uint8_t> out) override;
  void Release(uint64_t imageId) override;

  // Simulator controls.
  const Home& home() const { return *home_; }
  const SimArDeviceSettings& settings() const { return settings_; }
  CameraWalk& walk() { return walk_; }
  const SceneMeshing& meshing() const { return meshing_; }
  double deviceTime() const { return deviceTime_; }
  CameraPose pose() const { return pose_; }
  // The display projection for the configured screen.
  engine::Matrix4x4 projectionMatrix() const;
  void SetScreenSize(int width, int height);
  int64_t framesRaised() const { return frameId_; }
  int liveImages() const;
  int64_t imagesAcquired() const;
  int64_t imagesReleased() const;

 private:
  struct ImageRecord {
    bool depth = false;
    CameraPose pose;
    int64_t frame = 0;
  };
  bool Acquire(bool depth, engine::ArCpuImage& image);
  void RunMeshing();
  SensorView ViewFor(const ImageRecord& rec) const;

  std::shared_ptr<const Home> home_;
  SimArDeviceSettings settings_;
  engine::SceneNode* cameraNode_;
  CameraWalk walk_;
  SceneMeshing meshing_;
  bool tracking_ = false;
  double deviceTime_ = 0.0;
  double nextFrame_ = 0.0;
  double nextMesh_ = 0.0;
  double lastObservation_ = -1.0;
  CameraPose pose_;
  CameraPose lastFramePose_;
  int64_t frameId_ = 0;

  mutable engine::Mutex imagesMutex_;  // images are released from any thread
  std::map<uint64_t, ImageRecord> images_ ABSL_GUARDED_BY(imagesMutex_);
  uint64_t nextImageId_ ABSL_GUARDED_BY(imagesMutex_) = 0;
  int64_t acquired_ ABSL_GUARDED_BY(imagesMutex_) = 0;
  int64_t released_ ABSL_GUARDED_BY(imagesMutex_) = 0;

  std::map<int, std::unique_ptr<engine::ArMesh>> live_;
  engine::FrameThreadGuard frameThread_;  // bound in Awake
};

}  // namespace sim

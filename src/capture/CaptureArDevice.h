#pragma once
// A recorded RGB-D capture as the AR device: plays a recording's frames at their recorded pace
// (device time runs with the frame clock while tracking) and serves camera frames with the
// projection of the recording's intrinsics, the camera and depth images, the tracked pose, and
// scene meshes fused from the recorded depth, through the engine's AR interfaces. Attach it to a
// scene node; the mesh nodes become that node's children.
//
// A frame whose colour or depth cannot be read is skipped (counted in framesSkipped) and the
// frame before it stays current.
//
// Threads: Update and every AR interface call belong to the frame thread, except image
// conversion, which may run on any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "capture/DepthFusion.h"
#include "capture/Recording.h"
#include "capture/RecordingWorld.h"
#include "capture/VideoReader.h"
#include "engine/ar/ArDeviceComponent.h"
#include "engine/core/FrameThreadGuard.h"
#include "engine/core/Mutex.h"
#include "engine/scene/Component.h"

namespace engine {
class SceneNode;
}

namespace capture {

struct CaptureDeviceSettings {
  double startSeconds = 0.0;   // into the recording
  double lengthSeconds = 0.0;  // 0: to its end
  int screenWidth = 1080;      // portrait display; its height follows the image's aspect
  float nearClip = 0.1f, farClip = 20.0f;
  double meshRate = 2.0;
  int maxLiveImages = 8;
  bool meshing = true;
  FusionSettings fusion;
};

// One frame as read from disk: colour as packed RGB, depth in metres (0 = none).
struct LoadedFrame {
  int index = -1;
  double time = 0.0;
  EnginePose pose;
  int colourWidth = 0, colourHeight = 0;
  std::vector<uint8_t> rgb;
  int depthWidth = 0, depthHeight = 0;
  std::vector<float> depth;
  Intrinsics depthIntrinsics;  // the colour camera's, scaled to the depth image
};

// Reads a frame's files (its colour from `video` when the recording's colour is a video); false
// with `error` naming the file when one cannot be used.
bool LoadFrame(const Recording& recording, const RecordingWorld& world, int index,
               VideoReader* video, LoadedFrame& out, std::string& error);

class CaptureArDevice : public engine::ArDeviceComponent {
 public:
  // cameraNode (optional) is the scene camera the device moves while tracking.
  CaptureArDevice(std::shared_ptr<const Recording> recording, RecordingWorld world,
                  CaptureDeviceSettings settings, engine::SceneNode* cameraNode = nullptr);
  ~CaptureArDevice() override;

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
  engine::Vector3 position() const override;
  engine::Vector3 forward() const override;
  engine::Quaternion rotation() const override;
  float fieldOfView() const override;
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

  // Playback.
  const Recording& recording() const { return *recording_; }
  // Seconds of the recording this device plays (from the start offset to the end or length).
  double duration() const { return duration_; }
  double deviceTime() const { return deviceTime_; }
  // Share of the played span behind the device, 0..1.
  double progress() const;
  bool finished() const { return deviceTime_ >= duration_; }
  int screenWidth() const { return settings_.screenWidth; }
  int screenHeight() const { return screenHeight_; }
  engine::Matrix4x4 projectionMatrix() const;
  int64_t framesRaised() const { return framesRaised_; }
  int framesSkipped() const { return framesSkipped_; }
  const DepthFusion& fusion() const { return fusion_; }
  int liveImages() const;

 private:
  struct ImageRecord {
    bool depth = false;
    std::shared_ptr<const LoadedFrame> frame;
  };
  bool Acquire(bool depth, engine::ArCpuImage& image);
  void RunMeshing();

  std::shared_ptr<const Recording> recording_;
  RecordingWorld world_;
  CaptureDeviceSettings settings_;
  engine::SceneNode* cameraNode_;
  int screenHeight_ = 0;
  int first_ = 0, end_ = 0;  // frames played: [first_, end_)
  double startTime_ = 0.0, duration_ = 0.0;
  int next_ = 0;  // the next frame to become current
  std::shared_ptr<const LoadedFrame> current_;
  EnginePose pose_;
  bool tracking_ = false;
  double deviceTime_ = 0.0;
  double nextMesh_ = 0.0;
  int64_t framesRaised_ = 0;
  int framesSkipped_ = 0;
  DepthFusion fusion_;
  VideoReader video_;

  mutable engine::Mutex imagesMutex_;  // images are converted and released from any thread
  std::map<uint64_t, ImageRecord> images_ ABSL_GUARDED_BY(imagesMutex_);
  uint64_t nextImageId_ ABSL_GUARDED_BY(imagesMutex_) = 0;

  absl::flat_hash_map<MeshBlockKey, std::unique_ptr<engine::ArMesh>> live_;
  int meshGeneration_ = 0;
  engine::FrameThreadGuard frameThread_;  // bound in Awake
};

}  // namespace capture

#pragma once
// The scan's capture: while it is on, each camera frame of the AR device whose camera moved
// enough becomes a CapturedFrame (camera image downscaled and converted, depth image as metres)
// for the scan worker; a frame that arrives while the worker is busy is dropped before any image
// is acquired. AR mesh events are collected for the worker whether capture is on or not, and a
// removed mesh takes its points with it at once. Frame thread, except the worker it owns.

#include <cstdint>

#include "engine/ar/ArTypes.h"
#include "engine/core/Math.h"
#include "scanning/ArMeshChanges.h"
#include "scanning/CapturedFrame.h"
#include "scanning/ScanWorker.h"

namespace engine {
class ArCamera;
class ArCameraManager;
class ArDevice;
class ArMeshManager;
class ArOcclusionManager;
}  // namespace engine

namespace havrelo {

class CeilingHistogram;
class ScanFolders;

class ScanCapture {
 public:
  // Counts for progress displays and summaries.
  struct Stats {
    int64_t framesSeen = 0;         // camera frame events while capture was on
    int64_t framesCaptured = 0;     // frames handed to the scan worker
    int64_t framesDropped = 0;      // skipped because a frame was still being handled
    double longestCaptureMs = 0.0;  // the frame thread's longest share of a tick for one capture
  };

  ScanCapture(CeilingHistogram& ceiling, const ScanFolders& folders);
  ~ScanCapture();
  ScanCapture(const ScanCapture&) = delete;
  ScanCapture& operator=(const ScanCapture&) = delete;

  // Takes every AR source from one device.
  void Connect(engine::ArDevice& device);
  engine::ArMeshManager* meshManager() const { return arMeshManager_; }
  void ListenToMeshes();
  void StopListeningToMeshes();
  void ListenToFrames();
  void StopListeningToFrames();
  CaptureSettings& settings() { return settings_; }
  void SetScreenSize(float width, float height);
  float screenWidth() const { return screenWidth_; }
  float screenHeight() const { return screenHeight_; }

  void Start() { executeAll_ = true; }
  void Stop() { executeAll_ = false; }
  bool IsScanning() const { return executeAll_; }
  // The next usable frame is captured even while capture is off.
  void CaptureOnce() { executeOnce_ = true; }

  void OnCameraFrameReceived(const engine::ArCameraFrameEventArgs& frameEvent);
  void ArMeshManager_meshesChanged(const engine::ArMeshesChangedEventArgs& meshEvent);
  // Hands a captured frame to the worker when it is idle and the camera moved enough.
  void ProcessImages(CapturedFrame frame);
  bool ShouldAccumulatePoints(const engine::Vector3& cameraTransformForward,
                              const engine::Vector3& cameraTransformPosition) const;

  ScanWorker& worker() { return worker_; }
  const ScanWorker& worker() const { return worker_; }
  const Stats& stats() const { return stats_; }

  // The downscaled camera image size: width = round(textureScale x width), height =
  // round(width / (width / height)), ties to even, the ratio in 32-bit float.
  static engine::Vector2Int DownscaledSize(int width, int height, float textureScale);
  // The on-screen width of the camera image when its long side fills the screen height.
  static float CpuImageAdjustedWidth(float screenHeight, int width, int height);

 private:
  CeilingHistogram& ceiling_;
  const ScanFolders& folders_;
  CaptureSettings settings_;
  engine::ArMeshManager* arMeshManager_ = nullptr;
  engine::ArCamera* arCamera_ = nullptr;
  engine::ArCameraManager* setup_ = nullptr;
  engine::ArOcclusionManager* arOcclusionManager_ = nullptr;
  int frameListener_ = 0;
  int meshListener_ = 0;
  float screenWidth_ = 0.0f;
  float screenHeight_ = 0.0f;
  bool executeAll_ = false;
  bool executeOnce_ = false;
  bool isImageAcquiringDone_ = true;
  Stats stats_;
  ArMeshChanges meshes_;
  ScanWorker worker_;  // last: it uses the members above until it has finished
};

}  // namespace havrelo

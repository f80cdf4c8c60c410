/*
 * Turns camera frame events into captured frames and hands them to a worker, one at a time.
 * Connect has to supply the device's managers first; until then the listeners aren't added. A
 * frame event passes the execute flags and the busy tests, then its colour and depth images are
 * acquired and converted, and ProcessImages claims the worker and either starts it or, when the
 * camera has hardly moved, releases it. Mesh events take their own path: they are recorded in
 * meshes_, which the worker is built on, and the vertices of removed meshes are taken out of the
 * PointsManager.
 */
#include "scanning/ScanCapture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>

#include "diagnostics/Logger.h"
#include "engine/ar/ArCamera.h"
#include "engine/ar/ArCameraManager.h"
#include "engine/ar/ArCpuImage.h"
#include "engine/ar/ArDevice.h"
#include "engine/ar/ArMeshManager.h"
#include "engine/ar/ArOcclusionManager.h"
#include "engine/core/HostLog.h"
#include "engine/platform/Application.h"
#include "scanning/CeilingHistogram.h"
#include "scanning/MeshPoint.h"
#include "scanning/PointsManager.h"
#include "scanning/ScanFolders.h"

namespace havrelo {

using engine::Vector2Int;
using engine::Vector3;
using LogLevel = Logger::LogLevel;

namespace {

// Whole milliseconds with the fraction cut off: 12.9 ms reads "12".
std::string Ms(std::chrono::steady_clock::time_point since) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - since)
                            .count());
}

}  // namespace

ScanCapture::ScanCapture(CeilingHistogram& ceiling, const ScanFolders& folders)
    : ceiling_(ceiling), folders_(folders), worker_(meshes_, ceiling, settings_) {}

// Members are destroyed after this body, so the wait keeps meshes_ and settings_, which the worker
// was built on, alive until it has finished.
ScanCapture::~ScanCapture() { worker_.Wait(); }

// Keeps addresses only, so the device must outlive their use. The occlusion manager may be null;
// frames are then given up when their depth is asked for.
void ScanCapture::Connect(engine::ArDevice& device) {
  arMeshManager_ = &device.meshManager();
  arCamera_ = &device.camera();
  setup_ = &device.cameraManager();
  arOcclusionManager_ = device.occlusionManager();
}

// The callback captures this, so listening has to stop before the object goes away.
void ScanCapture::ListenToMeshes() {
  if (arMeshManager_ != nullptr)
    meshListener_ = arMeshManager_->AddMeshesChangedListener(
        [this](const engine::ArMeshesChangedEventArgs& e) { ArMeshManager_meshesChanged(e); });
}

void ScanCapture::StopListeningToMeshes() {
  if (arMeshManager_ != nullptr && meshListener_ != 0)
    arMeshManager_->RemoveMeshesChangedListener(meshListener_);
  meshListener_ = 0;
}

// An id of 0 means not listening. The test for it makes a second call do nothing, where a second
// listener would handle each frame twice.
void ScanCapture::ListenToFrames() {
  if (setup_ != nullptr && frameListener_ == 0)
    frameListener_ = setup_->AddFrameReceivedListener(
        [this](const engine::ArCameraFrameEventArgs& e) { OnCameraFrameReceived(e); });
}

void ScanCapture::StopListeningToFrames() {
  if (setup_ != nullptr && frameListener_ != 0) setup_->RemoveFrameReceivedListener(frameListener_);
  frameListener_ = 0;
}

void ScanCapture::SetScreenSize(float width, float height) {
  screenWidth_ = width;
  screenHeight_ = height;
}

bool ScanCapture::ShouldAccumulatePoints(const Vector3& cameraTransformForward,
                                         const Vector3& cameraTransformPosition) const {
  // With no points stored there is nothing a repeated view could duplicate, so the first frame is
  // taken whatever the last pose was.
  if (PointsManager::Instance().IsEmpty()) return true;
  const ScanWorker::Pose last = worker_.lastCameraPose();
  const Vector3 lastForward = engine::Rotate(last.rotation, engine::vec::Forward);
  // The dot product of two unit directions is the cosine of the angle between them and falls as
  // the camera turns, hence "less than or equal". A threshold of 0.98 would accept turns of about
  // 11.5 degrees and more.
  if (engine::Dot(cameraTransformForward, lastForward) <= settings_.cameraRotationThreshold)
    return true;
  const Vector3 d = last.position - cameraTransformPosition;
  // The squared distance is compared as it is, so the threshold is in squared units: 0.01 would
  // ask for a move of 0.1.
  return engine::SqrMagnitude(d) >= settings_.cameraTranslationThreshold;
}

// The height follows from the rounded width, which keeps the aspect ratio close to the source's.
// For 641 x 480 at 0.5 the width 320.5 rounds to the even 320, and 320 / 1.3354 = 239.6 rounds to
// 240. The height passed in must not be zero.
Vector2Int ScanCapture::DownscaledSize(int width, int height, float textureScale) {
  const float w = std::nearbyint(textureScale * static_cast<float>(width));
  const float ratio = static_cast<float>(width) / static_cast<float>(height);
  const float h = std::nearbyint(w / ratio);
  return {static_cast<int>(w), static_cast<int>(h)};
}

// The width the image would cover if its own width ran along the screen's height: 1920 x 1440 on a
// screen 2400 high gives 2400 / 1.3333 = 1800.
float ScanCapture::CpuImageAdjustedWidth(float screenHeight, int width, int height) {
  return screenHeight / (static_cast<float>(width) / static_cast<float>(height));
}

void ScanCapture::OnCameraFrameReceived(const engine::ArCameraFrameEventArgs& frameEvent) {
  if (!executeOnce_ && !executeAll_) return;
  if (!frameEvent.projectionMatrix) return;
  ++stats_.framesSeen;
  // Comes before the busy test, so dropped frames still contribute their camera height.
  if (arCamera_ != nullptr) ceiling_.NoteCameraHeight(arCamera_->position().y);
  const auto stopwatch = std::chrono::steady_clock::now();
  engine::ArCpuImage cpuImage;
  engine::ArCpuImage depthImage;
  // Every image acquired here is released on every path out of this block.
  struct Release {
    engine::ArCpuImage& a;
    engine::ArCpuImage& b;
    bool& flag;
    // The references are bound while both images are still empty, so valid() tells which were
    // acquired in the end. Raising the flag here reopens the capture after failures as well as
    // successes.
    ~Release() {
      if (a.valid()) a.Dispose();
      if (b.valid()) b.Dispose();
      flag = true;
    }
  };
  // Must stay ahead of the Release guard: a guard built before this return would raise
  // isImageAcquiringDone_ while another acquisition was still under way.
  if (!worker_.IsProcessingDone() || !isImageAcquiringDone_) {
    ++stats_.framesDropped;
    return;
  }
  if (setup_ == nullptr || arCamera_ == nullptr) return;
  Release release{cpuImage, depthImage, isImageAcquiringDone_};
  // The depth is asked for only once the colour image is there; if the depth then fails, the guard
  // gives the colour image back.
  if (!setup_->TryAcquireLatestCpuImage(cpuImage) || arOcclusionManager_ == nullptr ||
      !arOcclusionManager_->TryAcquireEnvironmentDepthCpuImage(depthImage))
    return;
  isImageAcquiringDone_ = false;

  CapturedFrame frame;
  frame.cameraToWorldMatrix = arCamera_->cameraToWorldMatrix();
  frame.projectionMatrix = *frameEvent.projectionMatrix;
  // Read from right to left: a world point goes into camera space first and is then projected.
  // Observe relies on this matrix order when it projects a position.
  frame.world2Screen = frame.projectionMatrix * arCamera_->worldToCameraMatrix();
  frame.cameraForward = arCamera_->forward();
  frame.cameraPosition = arCamera_->position();
  Logger::Log(LogLevel::PERF, "Image capturing starts, elapsed: " + Ms(stopwatch) + " ms");

  const float textureScale = settings_.textureScale;
  const Vector2Int downsized = DownscaledSize(cpuImage.width(), cpuImage.height(), textureScale);
  Logger::Log(LogLevel::VERBOSE,
              "Image acquired, cpuImage.width: " + std::to_string(cpuImage.width()) +
                  ", cpuImage.height: " + std::to_string(cpuImage.height()) +
                  ", Screen.width: " + std::to_string(engine::Application::ScreenWidth()) +
                  ", Screen.height: " + std::to_string(engine::Application::ScreenHeight()) +
                  "downsizedWidth: " + std::to_string(downsized.x) +
                  ", downsizedHeight: " + std::to_string(downsized.y) + ", " +
                  std::to_string(static_cast<int>(
                      std::nearbyint(static_cast<float>(cpuImage.height()) * textureScale))));
  try {
    const engine::ArConversionParams params{{0, 0, cpuImage.width(), cpuImage.height()},
                                            downsized,
                                            engine::ArImageFormat::RGB24,
                                            settings_.transformation};
    const int size = cpuImage.GetConvertedDataSize(params);
    // Has to be tested before the cast to size_t, which would turn -1 into an enormous length.
    if (size < 0) throw std::runtime_error("the camera image cannot be converted to RGB24");
    frame.cpuImage.resize(static_cast<size_t>(size));
    Logger::Log(LogLevel::VERBOSE, "Byes array declared, size: " + std::to_string(size));
    cpuImage.Convert(params, frame.cpuImage);
    Logger::Log(LogLevel::VERBOSE, "bytes copied, length: " + std::to_string(size));
    Logger::Log(LogLevel::PERF, "Image capturing DONE, elapsed: " + Ms(stopwatch) + " ms");
    frame.cpuImageSize = downsized;
  } catch (const std::exception& e) {
    engine::HostLog::Exception(std::string("Exception from calling ConvertSync: e: , ") + e.what());
    // Leaves before executeOnce_ is cleared, so a single requested capture is tried again on the
    // next frame event.
    return;
  }
  try {
    Logger::Log(LogLevel::PERF, "Depth image, elapsed: " + Ms(stopwatch) + " ms");
    const engine::ArConversionParams params{{0, 0, depthImage.width(), depthImage.height()},
                                            {depthImage.width(), depthImage.height()},
                                            engine::ArImageFormat::RFloat,
                                            settings_.transformation};
    const int size = depthImage.GetConvertedDataSize(params);
    // The size is in bytes, four to a float: 256 x 192 pixels make 196608 bytes and 49152 floats.
    // A remainder would leave the float buffer shorter than the span that Convert is given.
    if (size < 0 || size % 4 != 0)
      throw std::runtime_error("the depth image cannot be converted to 32-bit floats");
    frame.depthImageInMeters.resize(static_cast<size_t>(size) / 4);
    depthImage.Convert(
        params, std::span<uint8_t>(reinterpret_cast<uint8_t*>(frame.depthImageInMeters.data()),
                                   static_cast<size_t>(size)));
    Logger::Log(LogLevel::PERF,
                "Depth image converted to float, elapsed: " + Ms(stopwatch) + " ms");
    Logger::Log(LogLevel::VERBOSE,
                "TryAcquireDepthArray - depthArrayInMeters array declared, size: " +
                    std::to_string(frame.depthImageInMeters.size()));
    Logger::Log(LogLevel::PERF, "Depth image DONE, elapsed: " + Ms(stopwatch) + " ms");
    Logger::Log(
        LogLevel::VERBOSE,
        "Depth image acquired, fullWidth: " + std::to_string(depthImage.width()) +
            ", fullHeight: " + std::to_string(depthImage.height()) +
            ", depthImageInMeters.Length: " + std::to_string(frame.depthImageInMeters.size()));
    frame.depthImageSize = {depthImage.width(), depthImage.height()};
  } catch (const std::exception& e) {
    engine::HostLog::Exception(
        std::string("TryAcquireDepthArray - Exception from calling ConvertSync: e: , ") + e.what());
    return;
  }
  // Uses the full camera size, as the downscaled one has been rounded and its ratio can differ
  // slightly.
  frame.cpuImageAdjustedWidth =
      CpuImageAdjustedWidth(screenHeight_, cpuImage.width(), cpuImage.height());
  ProcessImages(std::move(frame));
  // A single request is used up here even if ProcessImages turned the frame away because the
  // worker was busy or the camera had not moved enough.
  executeOnce_ = false;
  stats_.longestCaptureMs = std::max(
      stats_.longestCaptureMs,
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopwatch)
          .count());
  Logger::Log(LogLevel::PERF, "ProcessMeshes DONE, elapsed: " + Ms(stopwatch) + " ms");
}

void ScanCapture::ArMeshManager_meshesChanged(const engine::ArMeshesChangedEventArgs& meshEvent) {
  meshes_.Record(meshEvent);
  // Snapped first: a point's key is its snapped position, which a raw vertex almost never is.
  PointsManager& points = PointsManager::Instance();
  // The vertices are read from the removed meshes themselves, so those must still be intact during
  // the event; null entries are skipped.
  for (const engine::ArMesh* mesh : meshEvent.removed)
    if (mesh != nullptr)
      for (const Vector3& v : mesh->vertices) points.RemovePoint(MeshPoint::SnapToGrid(v));
}

void ScanCapture::ProcessImages(CapturedFrame frame) {
  // From here on the claim is held, and each way out must either release it or start the worker;
  // otherwise later frames would find it taken and be dropped.
  if (!worker_.TryClaim()) {
    ++stats_.framesDropped;
    return;
  }
  ceiling_.NoteCameraHeight(frame.cameraPosition.y);
  // The event handler fills in the position and the forward direction but not the rotation, which
  // is added here.
  if (arCamera_ != nullptr) frame.cameraRotation = arCamera_->rotation();
  // A frame turned away for lack of movement counts neither as dropped nor as captured, so
  // framesSeen can exceed the sum of the two.
  if (!ShouldAccumulatePoints(frame.cameraForward, frame.cameraPosition)) {
    worker_.Release();
    return;
  }
  frame.frameStoreFolder = folders_.CachePath();
  frame.screenWidth = screenWidth_;
  ++stats_.framesCaptured;
  worker_.Start(std::move(frame));
}

}  // namespace havrelo

/*
 * Handles captured frames one at a time on a pool thread. TryClaim lowers the done flag, Start
 * hands the frame to the pool, and the task raises the flag again when ScanFrame ends. As no two
 * frames overlap, the scratch vectors need no lock; the times do, because they can be read during
 * a frame. Frames that added points are saved under consecutive ids for the processing after the
 * scan.
 */
#include "scanning/ScanWorker.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include "engine/core/HostLog.h"
#include "engine/core/WorkerPool.h"
#include "scanning/ArMeshChanges.h"
#include "scanning/CeilingHistogram.h"
#include "scanning/PointsManager.h"
#include "storage/Extensions.h"
#include "storage/FrameDescription.h"
#include "storage/FramesFileManager.h"

namespace havrelo {

using engine::Vector3;

ScanWorker::ScanWorker(ArMeshChanges& meshes, CeilingHistogram& ceiling,
                       const CaptureSettings& settings)
    : meshes_(meshes), ceiling_(ceiling), settings_(settings) {}

// The task uses this object, so the members must outlive it.
ScanWorker::~ScanWorker() { Wait(); }

void ScanWorker::BeginScan() {
  // A frame still running could otherwise raise the count or add its times after the reset.
  Wait();
  framesToProcess_.store(0, std::memory_order_release);
  engine::MutexLock lock(timesMutex_);
  times_ = {};
}

// Testing and lowering the flag are two steps, so claims must come from one thread. A successful
// claim has to be followed by Start, since only the task raises the flag again.
bool ScanWorker::TryClaim() {
  if (!IsProcessingDone()) return false;
  isProcessingDone_.store(false, std::memory_order_release);
  return true;
}

void ScanWorker::Start(CapturedFrame frame) {
  if (task_.valid()) task_.get();  // finished: its flag is down
  // Shared so that copying the callable doesn't copy the images.
  auto shared = std::make_shared<CapturedFrame>(std::move(frame));
  task_ = engine::WorkerPool::Shared().Run([this, shared] {
    // Nothing may escape past the handlers: the flag below would stay down and no further frame
    // could be claimed.
    try {
      ScanFrame(*shared);
    } catch (const std::exception& e) {
      engine::HostLog::Exception(std::string("Exception in the scan worker: ") + e.what());
    } catch (...) {
      engine::HostLog::Exception("Exception in the scan worker");
    }
    // Release order makes the task's writes, such as the last camera pose, visible to a thread
    // that reads the flag with acquire order.
    isProcessingDone_.store(true, std::memory_order_release);
  });
}

void ScanWorker::Wait() {
  if (task_.valid()) task_.wait();
}

ScanWorker::Times ScanWorker::times() const {
  engine::MutexLock lock(timesMutex_);
  return times_;
}

void ScanWorker::ScanFrame(CapturedFrame& frame) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  // Members reused from frame to frame, so their memory isn't allocated anew each time.
  std::vector<Vector3>& pointsToAdd = scanPositions_;
  pointsToAdd.clear();
  meshes_.Take(frame, !settings_.debugColorsOnly, pointsToAdd);
  const Clock::time_point taken = Clock::now();
  MakePositionSet(pointsToAdd, scanPositionSet_);
  const Clock::time_point set = Clock::now();

  PointsManager::CameraFrame view;
  view.world2Screen = frame.world2Screen;
  view.cameraPosition = frame.cameraPosition;
  view.cameraForward = frame.cameraForward;
  view.depthImageInMeters = frame.depthImageInMeters;
  view.depthImageSize = frame.depthImageSize;
  view.imageBuffer = frame.cpuImage;
  view.imageSize = frame.cpuImageSize;
  view.screenWidth = frame.screenWidth;
  view.imageAdjustedWidth = frame.cpuImageAdjustedWidth;
  std::vector<Vector3>& addedPoints = scanAddedPoints_;
  addedPoints.clear();
  PointsManager::Instance().AddOrUpdatePoints(pointsToAdd, view, false, &addedPoints);
  const Clock::time_point observed = Clock::now();
  // The later processing casts rays only at added points, so a frame without them would be of no
  // use in the store.
  if (!addedPoints.empty()) {
    ceiling_.Add(addedPoints);
    FrameDescription description;
    // The images can be moved out now because the observing, which reads them through the view,
    // has finished.
    description.CpuImageBuffer = std::move(frame.cpuImage);
    description.CpuImageSizeX = frame.cpuImageSize.x;
    description.CpuImageSizeY = frame.cpuImageSize.y;
    description.DepthImageInMeters = std::move(frame.depthImageInMeters);
    description.DepthImageSizeX = frame.depthImageSize.x;
    description.DepthImageSizeY = frame.depthImageSize.y;
    description.CpuImageAdjustedWidth = frame.cpuImageAdjustedWidth;
    description.CameraToWorldMatrix = Extensions::ToMatrix4Serializer(frame.cameraToWorldMatrix);
    description.ProjectionMatrix = Extensions::ToMatrix4Serializer(frame.projectionMatrix);
    description.World2Screen = Extensions::ToMatrix4Serializer(frame.world2Screen);
    description.CameraTransformForward = Extensions::ToVector3Serializer(frame.cameraForward);
    description.CameraTransformPosition = Extensions::ToVector3Serializer(frame.cameraPosition);
    description.AddedPoints = Extensions::ToVector3SerializerList(addedPoints);
    // The first saved frame gets id 0 and leaves the count at 1. The count rises before the file
    // is written, so Wait must come before reading the frames back.
    const int32_t id = framesToProcess_.fetch_add(1, std::memory_order_acq_rel);
    FramesFileManager::Save(description, id, frame.frameStoreFolder, scanFrameBytes_);
  }
  // Set for frames that added nothing as well, so the next movement is measured from the last
  // frame handled, not the last one saved.
  lastCameraPose_ = {frame.cameraPosition, frame.cameraRotation};
  const Clock::time_point end = Clock::now();
  auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  // Taken only for the sums, so a caller of times() never waits for a whole frame.
  engine::MutexLock lock(timesMutex_);
  times_.takeSeconds += seconds(start, taken);
  times_.setSeconds += seconds(taken, set);
  times_.observeSeconds += seconds(set, observed);
  times_.saveSeconds += seconds(observed, end);
  times_.longestFrameSeconds = std::max(times_.longestFrameSeconds, seconds(start, end));
  ++times_.frames;
}

}  // namespace havrelo

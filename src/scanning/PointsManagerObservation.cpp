// One observation at a time, and how an accepted sample creates or updates a point.
#include <cmath>
#include <mutex>

#include "scanning/CameraHelper.h"
#include "scanning/ColorsProvider.h"
#include "scanning/FrameObserver.h"
#include "scanning/ObservationKernel.h"
#include "scanning/PointsManager.h"

namespace havrelo {

using engine::Color32;
using engine::Vector2;
using engine::Vector3;

using observation::BlendWithWeight;
using observation::EdgeWeight;

// Takes no lock itself, so callers can run it before they take mutex_. The sample is written only
// when every test has passed; on false it keeps what it held.
bool PointsManager::Observe(const Vector3& position, const CameraFrame& frame, Sample& sample) {
  const Vector3 screen = CameraHelper::WorldToScreen(position, frame.world2Screen);
  if (!CameraHelper::IsScreenPointInCameraViewFront(screen, position, frame.cameraPosition,
                                                    frame.cameraForward))
    return false;
  // The front test keeps screen.x and screen.y inside (0, 1), so both products fit an int32.
  const int32_t depthWidth = frame.depthImageSize.x;
  const int32_t depthHeight = frame.depthImageSize.y;
  // The cast drops the fraction, which picks the pixel that contains the point: 0.5 across a width
  // of 256 gives column 128.
  const auto column = static_cast<int32_t>(screen.x * static_cast<float>(depthWidth));
  const auto row = static_cast<int32_t>(screen.y * static_cast<float>(depthHeight));
  // The depth image is stored row by row: column 128 of row 96 at width 256 is 128 + 256 * 96 =
  // 24704. The sum is formed in 64 bits, and the test that follows also turns away an empty image
  // or one shorter than its stated size.
  const int64_t index = static_cast<int64_t>(column) + static_cast<int64_t>(depthWidth) * row;
  if (index < 0 || index >= static_cast<int64_t>(frame.depthImageInMeters.size())) return false;
  const float distance = engine::Distance(frame.cameraPosition, position);
  if (distance > MeshPoint::FilterPointsFartherThan) return false;
  // The depth image holds depth along the optical axis, not the range: off the image centre the
  // range is longer by 1 / cos of the angle off axis (0.31 m at 30 degrees and 2 m), and would
  // throw good points away. The position's depth is formed as the front test forms it.
  const Vector3 toPoint{position.x - frame.cameraPosition.x, position.y - frame.cameraPosition.y,
                        position.z - frame.cameraPosition.z};
  // Only cameraForward has to be of unit length for this to be a depth in metres; toPoint keeps
  // its length. With forward (0, 0, 1) and toPoint (1, 0, 2) the result is 2, although the range
  // is about 2.24.
  const float alongAxis = engine::Dot(frame.cameraForward, toPoint);
  // The absolute difference rejects a position on either side of the measured surface, both in
  // front of it and behind it.
  if (std::fabs(alongAxis - frame.depthImageInMeters[static_cast<size_t>(index)]) >
      kMaxDepthDifference)
    return false;
  const Vector2 at{screen.x, screen.y};
  const Color32 color = ColorsProvider::CalculateColor(frame.imageBuffer, frame.imageSize, at,
                                                       frame.screenWidth, frame.imageAdjustedWidth);
  // ERROR_COLOR is how the lookup reports failure, so it must not reach a point, where it would be
  // blended in like a real colour.
  if (color == ColorsProvider::ERROR_COLOR) return false;
  sample = {EdgeWeight(at), color};
  return true;
}

bool PointsManager::AddOrUpdatePoint(
    const Vector3& positionSnappedToGrid, const engine::Matrix4x4& world2Screen,
    const Vector3& cameraTransformPosition, const Vector3& cameraTransformForward,
    std::span<const float> depthImageInMeters, engine::Vector2Int depthImageSize,
    std::span<const uint8_t> imageBuffer, engine::Vector2Int imageSize, bool isDensityPoint,
    float screenWidth, float imageAdjustedWidth) {
  // The initialisers are matched to the members of CameraFrame by position, so this order must
  // follow the struct's.
  const CameraFrame frame{world2Screen,
                          cameraTransformPosition,
                          cameraTransformForward,
                          depthImageInMeters,
                          depthImageSize,
                          imageBuffer,
                          imageSize,
                          screenWidth,
                          imageAdjustedWidth};
  return AddOrUpdatePoint(positionSnappedToGrid, frame, isDensityPoint);
}

// The projection and the image reads in Observe run before the lock, which then covers just the
// lookup and the write. True means a point was created; false stands both for a rejected sample
// and for an existing point that was updated.
bool PointsManager::AddOrUpdatePoint(const Vector3& positionSnappedToGrid, const CameraFrame& frame,
                                     bool isDensityPoint) {
  Sample sample;
  if (!Observe(positionSnappedToGrid, frame, sample)) return false;
  engine::RecursiveMutexLock lock(mutex_);
  return ApplyLocked(positionSnappedToGrid, PointGrid::Locate(positionSnappedToGrid), sample,
                     isDensityPoint, nullptr);
}

int PointsManager::AddOrUpdatePoints(std::span<const Vector3> positions, const CameraFrame& frame,
                                     bool isDensityPoint, std::vector<Vector3>* addedPoints) {
  // Lets one batch at a time use the shared frameObserver_. The single-point methods don't take
  // this mutex, so it doesn't keep them from running beside a batch.
  std::lock_guard observing(frameObserverMutex_);
  return frameObserver_->Observe(*this, positions, frame, isDensityPoint, addedPoints);
}

// Unlike the CameraFrame form, this one tests neither the view, the range nor the depth; a failed
// colour lookup is the only thing that rejects the position.
bool PointsManager::AddOrUpdatePoint(const Vector3& snappedToGridPosition,
                                     const engine::Matrix4x4& world2Screen,
                                     const Vector3& cameraPosition,
                                     std::span<const uint8_t> imageBuffer,
                                     engine::Vector2Int imageSize, bool isDensityPoint,
                                     float screenWidth, float imageAdjustedWidth) {
  const Vector3 screen = CameraHelper::WorldToScreen(snappedToGridPosition, world2Screen);
  return AddPointAndApplyColor(snappedToGridPosition, world2Screen, cameraPosition, imageBuffer,
                               imageSize, {screen.x, screen.y}, isDensityPoint, screenWidth,
                               imageAdjustedWidth);
}

bool PointsManager::AddPointAndApplyColor(const Vector3& snappedToGridPosition,
                                          const engine::Matrix4x4& /*world2Screen*/,
                                          const Vector3& /*cameraPosition*/,
                                          std::span<const uint8_t> imageBuffer,
                                          engine::Vector2Int imageSize, const Vector2& screenPoint,
                                          bool isDensityPoint, float screenWidth,
                                          float imageAdjustedWidth) {
  const Color32 color = ColorsProvider::CalculateColor(imageBuffer, imageSize, screenPoint,
                                                       screenWidth, imageAdjustedWidth);
  if (color == ColorsProvider::ERROR_COLOR) return false;
  // The colour has been read by now, so the lock is held for the lookup and the write alone.
  engine::RecursiveMutexLock lock(mutex_);
  return ApplyLocked(snappedToGridPosition, PointGrid::Locate(snappedToGridPosition),
                     Sample{EdgeWeight(screenPoint), color}, isDensityPoint, nullptr);
}

// The lists are cleared once handed over, so the same object can collect the next batch and a
// second Flush doesn't queue those points again.
void PointsManager::PendingQueues::Flush(MeshPointQueue& newQueue, MeshPointQueue& updatedQueue) {
  newQueue.Enqueue(created);
  updatedQueue.Enqueue(updated);
  created.clear();
  updated.clear();
}

// The location must be the one PointGrid::Locate gives for this position, and the caller must hold
// mutex_. With a null pending, a new point goes straight to the render queue; otherwise it waits
// in pending until Flush.
bool PointsManager::ApplyLocked(const Vector3& position, const PointGrid::Location& at,
                                const Sample& sample, bool isDensityPoint, PendingQueues* pending) {
  const uint32_t index = grid_.Find(at, position);
  if (index == MeshPointPool::kNone) {
    CreateLocked(position, at, sample.color, isDensityPoint, pending);
    return true;
  }
  UpdateExistingLocked(pool_[index], position, sample, pending);
  return false;
}

// The position must not be in the grid yet; ApplyLocked makes sure of that with Find under the
// same lock.
MeshPoint& PointsManager::CreateLocked(const Vector3& position, const PointGrid::Location& at,
                                       Color32 color, bool isDensityPoint, PendingQueues* pending,
                                       PointGrid::Brick* brick) {
  ++changes_;
  // The pool comes first because the grid stores the index it hands out.
  const uint32_t index = pool_.Add(position, color, isDensityPoint);
  try {
    grid_.Insert(at, index, brick);
  } catch (...) {
    // Without this a failed insert would leave a point in the pool that no grid lookup can reach.
    // Removing the last entry removes the right one because the lock has kept other additions out
    // since Add.
    pool_.RemoveLast();
    throw;
  }
  MeshPoint& point = pool_[index];
  // Both branches keep a pointer into pool_, so the point must stay at its address for as long as
  // a queue or list refers to it.
  if (pending != nullptr)
    pending->created.push_back(&point);
  else
    newMeshPointsToRender_.Enqueue(&point);
  // Runs after the insert has succeeded, so a point that was rolled back is neither counted nor
  // part of the bounds.
  UpdateMeshDescriptionLocked(point, isDensityPoint);
  return point;
}

void PointsManager::UpdateColorForPoint(MeshPoint& meshPoint, Color32 colorToSet,
                                        const Vector3& screenPoint) {
  engine::RecursiveMutexLock lock(mutex_);
  if (!meshPoint.IsActive) return;
  ++changes_;
  meshPoint.VertexValue.color =
      AverageColor(colorToSet, meshPoint.VertexValue.color, {screenPoint.x, screenPoint.y});
  // A point without a PointCloud still gets its new colour, but isn't queued as updated.
  if (meshPoint.PointCloud != nullptr) updatedMeshPointsToRender_.Enqueue(&meshPoint);
}

// Weighs by the same EdgeWeight that Observe puts in a sample, so the screen position counts alike
// on both paths.
Color32 PointsManager::AverageColor(Color32 colorToSet, Color32 existingColor,
                                    const Vector2& screenPoint) {
  return BlendWithWeight(colorToSet, existingColor, EdgeWeight(screenPoint));
}

}  // namespace havrelo

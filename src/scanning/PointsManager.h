#pragma once
// The point cloud of the floor being scanned or viewed: one MeshPoint per occupied 2 cm cell, kept
// by 10 cm brick (which is also the ray march's bucket), the running bounds, extremes and counters,
// and the three render queues through which every change reaches the render buffers.
//
// Threads: the scan worker observes points, the frame thread removes, reactivates, drains and
// ray-casts, the save worker copies the active points. Every public operation takes the manager's
// lock, so each one is atomic; the state it guards is annotated for clang's analysis. The lock is
// recursive: code that reads or writes MeshPoint fields directly (the render drain, the ceiling
// trim walking the map) holds Lock() around that work and may call operations meanwhile.
//
// Ownership: the manager owns every MeshPoint (stable storage, never moved); the queues and the
// render buffers hold non-owning pointers. RemoveAllPoints frees the points and empties the queues
// with them, so no queue is left pointing at a freed point.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "engine/core/Math.h"
#include "engine/core/Mutex.h"
#include "scanning/MeshPoint.h"
#include "scanning/MeshPointPool.h"
#include "scanning/MeshPointQueue.h"
#include "scanning/PointGrid.h"

namespace havrelo {

class FrameObserver;

class PointsManager {
 public:
  using GridKey = havrelo::GridKey;

  // One captured camera frame, as the depth-tested observation needs it. The spans must outlive
  // the call they are passed to.
  struct CameraFrame {
    engine::Matrix4x4 world2Screen;
    engine::Vector3 cameraPosition{0.0f};
    engine::Vector3 cameraForward{0.0f, 0.0f, 1.0f};
    std::span<const float> depthImageInMeters;
    engine::Vector2Int depthImageSize{0, 0};
    std::span<const uint8_t> imageBuffer;
    engine::Vector2Int imageSize{0, 0};
    float screenWidth = 0.0f;
    float imageAdjustedWidth = 0.0f;
  };

  // What the saver writes, copied in one step so that it is consistent.
  struct SavingSnapshot {
    std::vector<MeshPoint::Vertex> RegularPoints;  // active, not density; creation order
    std::vector<MeshPoint::Vertex> DensityPoints;  // active density points; creation order
    engine::Vector3 LowestPositionedPoint{0.0f};
    engine::Vector3 HeightsPositionedPoint{0.0f};
    engine::Vector3 BoundsMin{0.0f};
    engine::Vector3 BoundsMax{0.0f};
    engine::Vector3 Center{0.0f};
    int32_t NumberOfRegularPoints = 0;
    int32_t NumberOfDensityPoints = 0;
  };

  static constexpr float kMaxDepthDifference = 0.2f;  // metres between axial depth and depth image

  PointsManager();
  ~PointsManager();
  PointsManager(const PointsManager&) = delete;
  PointsManager& operator=(const PointsManager&) = delete;

  // The application's manager, created on first use and never replaced.
  static PointsManager& Instance();

  // One observation of one grid cell from one frame, accepted only when the cell is in front of
  // the camera, inside the image, at most 5 m away and, by its depth along the camera's axis,
  // within 0.2 m of the depth image. True exactly when a new point was created.
  bool AddOrUpdatePoint(const engine::Vector3& positionSnappedToGrid,
                        const engine::Matrix4x4& world2Screen,
                        const engine::Vector3& cameraTransformPosition,
                        const engine::Vector3& cameraTransformForward,
                        std::span<const float> depthImageInMeters,
                        engine::Vector2Int depthImageSize, std::span<const uint8_t> imageBuffer,
                        engine::Vector2Int imageSize, bool isDensityPoint, float screenWidth,
                        float imageAdjustedWidth);
  bool AddOrUpdatePoint(const engine::Vector3& positionSnappedToGrid, const CameraFrame& frame,
                        bool isDensityPoint);
  // The same as AddOrUpdatePoint for each position, applied brick by brick rather than in the
  // given order (repeated positions keep theirs), in blocks under the lock with the loads
  // overlapped: the scan worker's call for a whole frame. Appends the positions that created a
  // point to `addedPoints` (if given), in the order they were applied, and returns how many there
  // were. Calls from several threads take turns (the frame scratch is the manager's).
  int AddOrUpdatePoints(std::span<const engine::Vector3> positionsSnappedToGrid,
                        const CameraFrame& frame, bool isDensityPoint,
                        std::vector<engine::Vector3>* addedPoints = nullptr);
  // Without the view and depth tests.
  bool AddOrUpdatePoint(const engine::Vector3& snappedToGridPosition,
                        const engine::Matrix4x4& world2Screen,
                        const engine::Vector3& cameraPosition, std::span<const uint8_t> imageBuffer,
                        engine::Vector2Int imageSize, bool isDensityPoint, float screenWidth,
                        float imageAdjustedWidth);
  // Samples the colour at screenPoint and creates or updates the point. world2Screen and
  // cameraPosition are not used.
  bool AddPointAndApplyColor(const engine::Vector3& snappedToGridPosition,
                             const engine::Matrix4x4& world2Screen,
                             const engine::Vector3& cameraPosition,
                             std::span<const uint8_t> imageBuffer, engine::Vector2Int imageSize,
                             const engine::Vector2& screenPoint, bool isDensityPoint,
                             float screenWidth, float imageAdjustedWidth);

  // Enters a point at a position that has none yet and queues it for drawing. Throws
  // std::invalid_argument, changing nothing, when the position is already present.
  MeshPoint& LoadNewMeshPoint(const engine::Vector3& position, engine::Color32 colorToSet,
                              bool isDensityPoint);
  // A point file's run of points under one hold of the lock, each as LoadNewMeshPoint would enter
  // it but queued for drawing together. A position already present is left out and its index in
  // `points` appended to `duplicates`.
  struct LoadedPoint {
    engine::Vector3 position;
    engine::Color32 color;
  };
  void LoadNewMeshPoints(std::span<const LoadedPoint> points, bool isDensityPoint,
                         std::vector<size_t>& duplicates);
  // Folds a new point into the extremes, the bounds and the counters.
  void UpdateMeshDescription(const MeshPoint& newMeshPoint, bool isDensityPoint);
  // Deactivates the point stored at exactly this key, if it is active.
  void RemovePoint(const engine::Vector3& vertToRemove);
  // Reactivates the point stored at exactly this key, if it is inactive.
  void ReactivatePoint(const engine::Vector3& vertToReactivate);
  // Frees every point, empties the maps and the queues, resets extremes, bounds and counters.
  void RemoveAllPoints();
  // Room for this many points without rehashing (a floor load knows its totals).
  void Reserve(int32_t points);

  // Marches from origin past target: 10 cm steps through the buckets, then 2 cm steps over one
  // fifth of the origin-target distance. Inactive points stop the ray too.
  bool RayCastPer10Cm(const engine::Vector3& origin, const engine::Vector3& target,
                      engine::Vector3& hit) const;
  // The points of the bucket at this 10 cm key, or none.
  std::optional<std::vector<MeshPoint*>> GetPointsAroundMe(const engine::Vector3& snappedPer10cm);
  // Blends a colour into an active point and queues it for redrawing when it is drawn.
  void UpdateColorForPoint(MeshPoint& meshPoint, engine::Color32 colorToSet,
                           const engine::Vector3& screenPoint);
  // Edge-weighted blend: half way in the central 60 % of the image, falling to 0 at its border.
  static engine::Color32 AverageColor(engine::Color32 colorToSet, engine::Color32 existingColor,
                                      const engine::Vector2& screenPoint);

  MeshPointQueue& NewMeshPointsToRender() { return newMeshPointsToRender_; }
  MeshPointQueue& UpdatedMeshPointsToRender() { return updatedMeshPointsToRender_; }
  MeshPointQueue& MeshPointsToRemove() { return meshPointsToRemove_; }

  engine::Vector3 LowestPositionedPoint() const;
  void SetLowestPositionedPoint(const engine::Vector3& v);
  engine::Vector3 HeightsPositionedPoint() const;
  void SetHeightsPositionedPoint(const engine::Vector3& v);
  engine::Vector3 BoundsMin() const;
  void SetBoundsMin(const engine::Vector3& v);
  engine::Vector3 BoundsMax() const;
  void SetBoundsMax(const engine::Vector3& v);
  int32_t NumberOfRegularPoints() const;
  void SetNumberOfRegularPoints(int32_t n);
  int32_t NumberOfDensityPoints() const;
  void SetNumberOfDensityPoints(int32_t n);
  engine::Vector3 Center() const;
  bool IsEmpty() const;
  // Number of points in the map, active or not.
  int32_t Count() const;
  // The point stored at exactly this key, or null. Use the point under Lock().
  MeshPoint* Find(const engine::Vector3& position);

  // The live points, active and inactive, in creation order. Iterate under Lock(); RemoveAllPoints
  // invalidates it. The saver should use TakeSavingSnapshot instead.
  const MeshPointPool& AllMeshPointsForSaving() const ABSL_NO_THREAD_SAFETY_ANALYSIS {
    return pool_;
  }
  SavingSnapshot TakeSavingSnapshot() const;

  [[nodiscard]] std::unique_lock<engine::RecursiveMutex> Lock() const {
    return std::unique_lock<engine::RecursiveMutex>(mutex_);
  }
  // Takes up to maxPoints points from one of this manager's queues and hands each to `handle`
  // while holding the lock, so that `handle` may read the point and write its render fields.
  // Returns how many were taken. A throwing handler loses only the point it was given.
  template <class Handler>
  int DrainQueue(MeshPointQueue& queue, int maxPoints, Handler&& handle) {
    auto lock = Lock();
    // Taken in runs, one hold of the queue's lock each: per point it would cost more than the
    // handling. A throwing handler's untouched rest of the run goes back to the front.
    constexpr int kRun = 256;
    MeshPoint* run[kRun];
    int taken = 0;
    while (taken < maxPoints) {
      const size_t want = static_cast<size_t>(std::min(kRun, maxPoints - taken));
      const size_t got = queue.TryDequeue(std::span<MeshPoint*>(run, want));
      for (size_t i = 0; i < got; ++i) {
        ++taken;
        try {
          handle(*run[i]);
        } catch (...) {
          queue.Requeue(std::span<MeshPoint* const>(run + i + 1, got - i - 1));
          throw;
        }
      }
      if (got < want) break;
    }
    return taken;
  }

 private:
  friend class FrameObserver;

  // An accepted observation: its colour, and the weight that colour gets in an existing point's.
  struct Sample {
    float weight;
    engine::Color32 color;
  };

  // Queue entries of a batch, handed to the queues in one step each; in order.
  struct PendingQueues {
    std::vector<MeshPoint*> created;
    std::vector<MeshPoint*> updated;
    void Flush(MeshPointQueue& newQueue, MeshPointQueue& updatedQueue);
  };

  // Steps of the depth-tested observation that need no state: the sample when it is accepted.
  static bool Observe(const engine::Vector3& position, const CameraFrame& frame, Sample& sample);
  // The creating or updating half of an observation; lock held. Queue entries go to `pending`
  // when given, else straight to the queues.
  bool ApplyLocked(const engine::Vector3& position, const PointGrid::Location& at,
                   const Sample& sample, bool isDensityPoint, PendingQueues* pending)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Inline, in ObservationKernel.h: the frame path runs it per candidate.
  inline void UpdateExistingLocked(MeshPoint& point, const engine::Vector3& position,
                                   const Sample& sample, PendingQueues* pending)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // `brick`: the record of at.brick if the caller has it.
  MeshPoint& CreateLocked(const engine::Vector3& position, const PointGrid::Location& at,
                          engine::Color32 color, bool isDensityPoint, PendingQueues* pending,
                          PointGrid::Brick* brick = nullptr) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void UpdateMeshDescriptionLocked(const MeshPoint& point, bool isDensityPoint)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void ResetDescriptionLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void DescribeLocked(SavingSnapshot& s) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void CopyActiveLocked(size_t from, size_t to, SavingSnapshot& s) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable engine::RecursiveMutex mutex_;
  MeshPointPool pool_ ABSL_GUARDED_BY(mutex_);  // before grid_, which reads it
  PointGrid grid_ ABSL_GUARDED_BY(mutex_){pool_};
  // The queues lock themselves.
  MeshPointQueue newMeshPointsToRender_;
  MeshPointQueue updatedMeshPointsToRender_;
  MeshPointQueue meshPointsToRemove_;
  engine::Vector3 lowestPositionedPoint_ ABSL_GUARDED_BY(mutex_);
  engine::Vector3 heightsPositionedPoint_ ABSL_GUARDED_BY(mutex_);
  engine::Vector3 boundsMin_ ABSL_GUARDED_BY(mutex_);
  engine::Vector3 boundsMax_ ABSL_GUARDED_BY(mutex_);
  int32_t numberOfRegularPoints_ ABSL_GUARDED_BY(mutex_) = 0;
  int32_t numberOfDensityPoints_ ABSL_GUARDED_BY(mutex_) = 0;
  // Counts every change to the points and the values a save copies; a save's runs compare it.
  uint64_t changes_ ABSL_GUARDED_BY(mutex_) = 0;
  std::mutex frameObserverMutex_;  // one frame observation at a time
  std::unique_ptr<FrameObserver> frameObserver_;
};

}  // namespace havrelo

#include "scanning/PointsManager.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "scanning/FaultInAhead.h"
#include "scanning/FrameObserver.h"

namespace havrelo {

using engine::Color32;
using engine::Vector2;
using engine::Vector3;

PointsManager::PointsManager() : frameObserver_(std::make_unique<FrameObserver>()) {
  engine::RecursiveMutexLock lock(mutex_);
  ResetDescriptionLocked();
}
PointsManager::~PointsManager() = default;

PointsManager& PointsManager::Instance() {
  // Never destroyed: a worker still finishing at exit must not find it gone.
  static PointsManager* const instance = new PointsManager();
  return *instance;
}

MeshPoint& PointsManager::LoadNewMeshPoint(const Vector3& position, Color32 colorToSet,
                                           bool isDensityPoint) {
  engine::RecursiveMutexLock lock(mutex_);
  const PointGrid::Location at = PointGrid::Locate(position);
  if (grid_.Find(at, position) != MeshPointPool::kNone)
    throw std::invalid_argument("An item with the same key has already been added. Key: " +
                                engine::ToString(position, 2));
  return CreateLocked(position, at, colorToSet, isDensityPoint, nullptr);
}

void PointsManager::LoadNewMeshPoints(std::span<const LoadedPoint> points, bool isDensityPoint,
                                      std::vector<size_t>& duplicates) {
  engine::RecursiveMutexLock lock(mutex_);
  // The brick records are fetched a few points ahead of their use, as the frame path does; each
  // location is worked out once, when its fetch starts.
  constexpr size_t kAhead = 8;
  PointGrid::Location ahead[kAhead];
  for (size_t i = 0; i < std::min(kAhead, points.size()); ++i) {
    ahead[i] = PointGrid::Locate(points[i].position);
    grid_.Prefetch(ahead[i].brick);
  }
  PendingQueues pending;
  pending.created.reserve(points.size());
  try {
    for (size_t i = 0; i < points.size(); ++i) {
      const PointGrid::Location at = ahead[i % kAhead];
      if (i + kAhead < points.size()) {
        ahead[i % kAhead] = PointGrid::Locate(points[i + kAhead].position);
        grid_.Prefetch(ahead[i % kAhead].brick);
      }
      const LoadedPoint& p = points[i];
      PointGrid::Brick* brick = grid_.FindBrick(at.brick);
      const bool present = brick == nullptr ? false
                           : at.cell >= 0   ? brick->Has(at.cell)
                                            : grid_.Find(at, p.position) != MeshPointPool::kNone;
      if (present) {
        duplicates.push_back(i);
        continue;
      }
      CreateLocked(p.position, at, p.color, isDensityPoint, &pending, brick);
    }
  } catch (...) {
    pending.Flush(newMeshPointsToRender_, updatedMeshPointsToRender_);  // what was entered is drawn
    throw;
  }
  pending.Flush(newMeshPointsToRender_, updatedMeshPointsToRender_);
}

void PointsManager::RemovePoint(const Vector3& vertToRemove) {
  engine::RecursiveMutexLock lock(mutex_);
  const uint32_t index = grid_.Find(vertToRemove);
  if (index == MeshPointPool::kNone) return;
  MeshPoint& point = pool_[index];
  if (!point.IsActive) return;
  ++changes_;
  point.IsActive = false;
  if (point.IsDensityPoint)
    --numberOfDensityPoints_;
  else
    --numberOfRegularPoints_;
  meshPointsToRemove_.Enqueue(&point);
}

void PointsManager::ReactivatePoint(const Vector3& vertToReactivate) {
  engine::RecursiveMutexLock lock(mutex_);
  const uint32_t index = grid_.Find(vertToReactivate);
  if (index == MeshPointPool::kNone) return;
  MeshPoint& point = pool_[index];
  if (point.IsActive) return;
  ++changes_;
  point.IsActive = true;
  if (point.IsDensityPoint)
    ++numberOfDensityPoints_;
  else
    ++numberOfRegularPoints_;
  if (point.PointCloud != nullptr) updatedMeshPointsToRender_.Enqueue(&point);
}

void PointsManager::RemoveAllPoints() {
  engine::RecursiveMutexLock lock(mutex_);
  ++changes_;
  // The queues point into the pool: they go with it.
  newMeshPointsToRender_.Clear();
  updatedMeshPointsToRender_.Clear();
  meshPointsToRemove_.Clear();
  grid_.Clear();
  pool_.Clear();
  ResetDescriptionLocked();
}

void PointsManager::Reserve(int32_t points) {
  if (points <= 0) return;
  engine::RecursiveMutexLock lock(mutex_);
  grid_.Reserve(static_cast<size_t>(points));
}

bool PointsManager::IsEmpty() const {
  engine::RecursiveMutexLock lock(mutex_);
  return grid_.Empty();
}

int32_t PointsManager::Count() const {
  engine::RecursiveMutexLock lock(mutex_);
  return static_cast<int32_t>(grid_.Size());
}

MeshPoint* PointsManager::Find(const Vector3& position) {
  engine::RecursiveMutexLock lock(mutex_);
  const uint32_t index = grid_.Find(position);
  return index == MeshPointPool::kNone ? nullptr : &pool_[index];
}

PointsManager::SavingSnapshot PointsManager::TakeSavingSnapshot() const {
  // The copy is taken a run of points at a time, so the frame thread, which locks the map every
  // tick, never waits for more than a run; it is one consistent state because every run checks
  // that nothing has changed since the first. A map that keeps changing is copied in one hold.
  constexpr size_t kRun = 16384;
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    SavingSnapshot s;
    uint64_t changes = 0;
    size_t size = 0;
    {
      engine::RecursiveMutexLock lock(mutex_);
      changes = changes_;
      size = pool_.Size();
      DescribeLocked(s);
    }
    // Never touched beyond what is written, so reserving the whole map costs only address space.
    // What the counts say will be written is faulted in before the lock is taken: the runs
    // below copy while holding it, and a run writing fresh pages held the frame thread up to
    // 3 ms.
    s.RegularPoints.reserve(size);
    s.DensityPoints.reserve(size);
    FaultInAhead::Now(s.RegularPoints.data(),
                      std::min<size_t>(size, static_cast<size_t>(std::max(
                                                 s.NumberOfRegularPoints, 0))) *
                          sizeof(MeshPoint::Vertex));
    FaultInAhead::Now(
        s.DensityPoints.data(),
        std::min<size_t>(size, static_cast<size_t>(std::max(s.NumberOfDensityPoints, 0))) *
            sizeof(MeshPoint::Vertex));
    bool unchanged = true;
    for (size_t from = 0; from < size && unchanged; from += kRun) {
      if (from > 0) {
        // The lock is not fair: taken again at once, it would go to this thread run after run
        // while a woken frame thread is still getting onto a core.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      engine::RecursiveMutexLock lock(mutex_);
      unchanged = changes_ == changes;
      if (unchanged) CopyActiveLocked(from, std::min(size, from + kRun), s);
    }
    if (unchanged) return s;
  }
  engine::RecursiveMutexLock lock(mutex_);
  SavingSnapshot s;
  DescribeLocked(s);
  s.RegularPoints.reserve(static_cast<size_t>(std::max(numberOfRegularPoints_, 0)));
  s.DensityPoints.reserve(static_cast<size_t>(std::max(numberOfDensityPoints_, 0)));
  CopyActiveLocked(0, pool_.Size(), s);
  return s;
}

void PointsManager::DescribeLocked(SavingSnapshot& s) const {
  s.LowestPositionedPoint = lowestPositionedPoint_;
  s.HeightsPositionedPoint = heightsPositionedPoint_;
  s.BoundsMin = boundsMin_;
  s.BoundsMax = boundsMax_;
  s.Center = Center();
  s.NumberOfRegularPoints = numberOfRegularPoints_;
  s.NumberOfDensityPoints = numberOfDensityPoints_;
}

void PointsManager::CopyActiveLocked(size_t from, size_t to, SavingSnapshot& s) const {
  for (size_t i = from; i < to; ++i) {
    const MeshPoint& p = pool_[static_cast<uint32_t>(i)];
    if (p.IsActive) (p.IsDensityPoint ? s.DensityPoints : s.RegularPoints).push_back(p.VertexValue);
  }
}

}  // namespace havrelo

#include "scanning/PointsManager.h"

#include <stdexcept>
#include <string>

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

void PointsManager::RemovePoint(const Vector3& vertToRemove) {
  engine::RecursiveMutexLock lock(mutex_);
  const uint32_t index = grid_.Find(vertToRemove);
  if (index == MeshPointPool::kNone) return;
  MeshPoint& point = pool_[index];
  if (!point.IsActive) return;
  point.IsActive = false;
  if (point.IsDensityPoint)
    --numberOfDenistyPoints_;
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
  point.IsActive = true;
  if (point.IsDensityPoint)
    ++numberOfDenistyPoints_;
  else
    ++numberOfRegularPoints_;
  if (point.PointCloud != nullptr) updatedMeshPointsToRender_.Enqueue(&point);
}

void PointsManager::RemoveAllPoints() {
  engine::RecursiveMutexLock lock(mutex_);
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
  engine::RecursiveMutexLock lock(mutex_);
  SavingSnapshot s;
  size_t regular = 0;
  size_t density = 0;
  for (const MeshPoint& p : pool_) {
    if (!p.IsActive) continue;
    if (p.IsDensityPoint)
      ++density;
    else
      ++regular;
  }
  s.RegularPoints.reserve(regular);
  s.DensityPoints.reserve(density);
  for (const MeshPoint& p : pool_) {
    if (!p.IsActive) continue;
    (p.IsDensityPoint ? s.DensityPoints : s.RegularPoints).push_back(p.VertexValue);
  }
  s.LowestPositionedPoint = lowestPositionedPoint_;
  s.HeightsPositionedPoint = heightsPositionedPoint_;
  s.BoundsMin = boundsMin_;
  s.BoundsMax = boundsMax_;
  s.Center = Center();
  s.NumberOfRegularPoints = numberOfRegularPoints_;
  s.NumberOfDenistyPoints = numberOfDenistyPoints_;
  return s;
}

}  // namespace havrelo

// The floor's running description: extremes, bounds and counters, each read and written under
// the manager's lock.
#include <limits>

#include "scanning/PointsManager.h"

namespace havrelo {

using engine::Color32;
using engine::Vector2;
using engine::Vector3;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMaxFloat = std::numeric_limits<float>::max();

}  // namespace

// The start values are inverted so that the first point wins every comparison in
// UpdateMeshDescriptionLocked: the lowest point starts at plus infinity and the highest at minus
// infinity. Takes no lock itself; the caller must hold mutex_.
void PointsManager::ResetDescriptionLocked() {
  ++changes_;
  lowestPositionedPoint_ = Vector3(kInf);
  heightsPositionedPoint_ = Vector3(-kInf);
  boundsMin_ = Vector3(kMaxFloat);
  boundsMax_ = Vector3(-kMaxFloat);
  numberOfRegularPoints_ = 0;
  numberOfDensityPoints_ = 0;
}

void PointsManager::UpdateMeshDescription(const MeshPoint& newMeshPoint, bool isDensityPoint) {
  engine::RecursiveMutexLock lock(mutex_);
  UpdateMeshDescriptionLocked(newMeshPoint, isDensityPoint);
}

// Height alone picks the lowest and highest point, while the bounds grow on each axis separately,
// so a corner of the bounds need not be a point. After (1, 0, 5) and (3, 2, 4) the lowest is (1,
// 0, 5) but boundsMin_ is (1, 0, 4). The comparisons are strict, so among equal heights the
// earlier point stays.
void PointsManager::UpdateMeshDescriptionLocked(const MeshPoint& point, bool isDensityPoint) {
  // CreateLocked advances changes_ before it calls here, so one new point moves it at least twice:
  // it tells that something changed, not how many points were added.
  ++changes_;
  const Vector3& p = point.VertexValue.position;
  if (lowestPositionedPoint_.y > p.y) lowestPositionedPoint_ = p;
  if (p.y > heightsPositionedPoint_.y) heightsPositionedPoint_ = p;
  for (int i = 0; i < 3; ++i) {
    if (p[i] < boundsMin_[i]) boundsMin_[i] = p[i];
    if (p[i] > boundsMax_[i]) boundsMax_[i] = p[i];
  }
  if (isDensityPoint)
    ++numberOfDensityPoints_;
  else
    ++numberOfRegularPoints_;
}

Vector3 PointsManager::LowestPositionedPoint() const {
  engine::RecursiveMutexLock lock(mutex_);
  return lowestPositionedPoint_;
}
// Replaces the value without looking at the stored points; later points are compared with whatever
// was set here.
void PointsManager::SetLowestPositionedPoint(const Vector3& v) {
  engine::RecursiveMutexLock lock(mutex_);
  ++changes_;
  lowestPositionedPoint_ = v;
}
Vector3 PointsManager::HeightsPositionedPoint() const {
  engine::RecursiveMutexLock lock(mutex_);
  return heightsPositionedPoint_;
}
void PointsManager::SetHeightsPositionedPoint(const Vector3& v) {
  engine::RecursiveMutexLock lock(mutex_);
  ++changes_;
  heightsPositionedPoint_ = v;
}
Vector3 PointsManager::BoundsMin() const {
  engine::RecursiveMutexLock lock(mutex_);
  return boundsMin_;
}
void PointsManager::SetBoundsMin(const Vector3& v) {
  engine::RecursiveMutexLock lock(mutex_);
  ++changes_;
  boundsMin_ = v;
}
Vector3 PointsManager::BoundsMax() const {
  engine::RecursiveMutexLock lock(mutex_);
  return boundsMax_;
}
void PointsManager::SetBoundsMax(const Vector3& v) {
  engine::RecursiveMutexLock lock(mutex_);
  ++changes_;
  boundsMax_ = v;
}
int32_t PointsManager::NumberOfRegularPoints() const {
  engine::RecursiveMutexLock lock(mutex_);
  return numberOfRegularPoints_;
}
void PointsManager::SetNumberOfRegularPoints(int32_t n) {
  engine::RecursiveMutexLock lock(mutex_);
  ++changes_;
  numberOfRegularPoints_ = n;
}
int32_t PointsManager::NumberOfDensityPoints() const {
  engine::RecursiveMutexLock lock(mutex_);
  return numberOfDensityPoints_;
}
void PointsManager::SetNumberOfDensityPoints(int32_t n) {
  engine::RecursiveMutexLock lock(mutex_);
  ++changes_;
  numberOfDensityPoints_ = n;
}

// One lock covers both corners, so they belong to the same state, which separate calls to
// BoundsMin and BoundsMax can't promise. Bounds of -1 and 3 on an axis give -1 + 4 * 0.5 = 1.
Vector3 PointsManager::Center() const {
  engine::RecursiveMutexLock lock(mutex_);
  // For an empty manager max - min overflows, so every component is -infinity.
  return {boundsMin_.x + (boundsMax_.x - boundsMin_.x) * 0.5f,
          boundsMin_.y + (boundsMax_.y - boundsMin_.y) * 0.5f,
          boundsMin_.z + (boundsMax_.z - boundsMin_.z) * 0.5f};
}

}  // namespace havrelo

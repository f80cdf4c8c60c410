// The ray march over the map's 10 cm bricks, and the points of one brick.
#include "scanning/PointsManager.h"

namespace havrelo {

using engine::Color32;
using engine::Vector2;
using engine::Vector3;

bool PointsManager::RayCastPer10Cm(const Vector3& origin, const Vector3& target,
                                   Vector3& hit) const {
  engine::RecursiveMutexLock lock(mutex_);
  const Vector3 toTarget = target - origin;
  const Vector3 far = target + engine::Normalized(toTarget) * 0.5f;
  Vector3 cur = engine::MoveTowards(origin, far, -0.1f);
  hit = engine::vec::Zero;
  bool inBucket = false;
  while (engine::Distance(far, cur) > 0.1f) {
    const Vector3 next = engine::MoveTowards(cur, far, 0.1f);
    if (next == cur) return false;  // far from the origin a step no longer moves: give up
    cur = next;
    if (grid_.HasBrick(GridKey::Of(MeshPoint::SnapToGrid(cur, MeshPoint::SNAP_PRECISION_10cm)))) {
      inBucket = true;
      break;
    }
  }
  if (!inBucket) return false;
  cur = engine::MoveTowards(cur, far, -0.1f);
  const Vector3 end = cur + toTarget * 0.2f;
  while (engine::Distance(end, cur) > 0.02f) {
    const Vector3 next = engine::MoveTowards(cur, end, 0.02f);
    if (next == cur) return false;
    cur = next;
    const Vector3 key = MeshPoint::SnapToGrid(cur);
    if (grid_.Find(key) != MeshPointPool::kNone) {
      hit = key;
      return true;
    }
  }
  return false;
}

std::optional<std::vector<MeshPoint*>> PointsManager::GetPointsAroundMe(
    const Vector3& snappedPer10cm) {
  engine::RecursiveMutexLock lock(mutex_);
  std::vector<MeshPoint*> points;
  // The lambda runs inside ForEachInBrick, under the lock taken here.
  if (!grid_.ForEachInBrick(
          GridKey::Of(snappedPer10cm),
          [&](uint32_t index) ABSL_NO_THREAD_SAFETY_ANALYSIS { points.push_back(&pool_[index]); }))
    return std::nullopt;
  return points;
}

}  // namespace havrelo

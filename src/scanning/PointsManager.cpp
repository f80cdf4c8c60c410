#include "scanning/PointsManager.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "scanning/CameraHelper.h"
#include "scanning/ColorsProvider.h"

namespace havrelo {

using engine::Color32;
using engine::Vector2;
using engine::Vector3;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMaxFloat = std::numeric_limits<float>::max();

uint32_t CanonicalBits(float f) {
  if (f == 0.0f) return 0;                // +0 and -0 are one cell
  if (std::isnan(f)) return 0x7fc00000u;  // so that a NaN key can be found again
  return std::bit_cast<uint32_t>(f);
}

// NaN counts as 0 so that a broken sample position leaves the colour as it was.
float ClampWeight(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

uint8_t BlendChannel(uint8_t existing, uint8_t incoming, float t) {
  const float e = static_cast<float>(existing);
  const float v = e + (static_cast<float>(incoming) - e) * t;
  return static_cast<uint8_t>(static_cast<int32_t>(v));  // towards zero
}

}  // namespace

PointsManager::GridKey PointsManager::GridKey::Of(const Vector3& p) {
  return {CanonicalBits(p.x), CanonicalBits(p.y), CanonicalBits(p.z)};
}

PointsManager::PointsManager() { ResetDescriptionLocked(); }
PointsManager::~PointsManager() = default;

PointsManager& PointsManager::Instance() {
  // Never destroyed: a worker still finishing at exit must not find it gone.
  static PointsManager* const instance = new PointsManager();
  return *instance;
}

void PointsManager::ResetDescriptionLocked() {
  lowestPositionedPoint_ = Vector3(kInf);
  heightsPositionedPoint_ = Vector3(-kInf);
  boundsMin_ = Vector3(kMaxFloat);
  boundsMax_ = Vector3(-kMaxFloat);
  numberOfRegularPoints_ = 0;
  numberOfDenistyPoints_ = 0;
}

std::optional<PointsManager::Sample> PointsManager::Observe(const Vector3& position,
                                                            const CameraFrame& frame) {
  const Vector3 screen = CameraHelper::WorldToScreen(position, frame.world2Screen);
  if (!CameraHelper::IsScreenPointInCameraViewFront(screen, position, frame.cameraPosition,
                                                    frame.cameraForward))
    return std::nullopt;
  // The front test keeps screen.x and screen.y inside (0, 1), so both products fit an int32.
  const int32_t depthWidth = frame.depthImageSize.x;
  const int32_t depthHeight = frame.depthImageSize.y;
  const auto column = static_cast<int32_t>(screen.x * static_cast<float>(depthWidth));
  const auto row = static_cast<int32_t>(screen.y * static_cast<float>(depthHeight));
  const int64_t index = static_cast<int64_t>(column) + static_cast<int64_t>(depthWidth) * row;
  if (index < 0 || index >= static_cast<int64_t>(frame.depthImageInMeters.size()))
    return std::nullopt;
  const float distance = engine::Distance(frame.cameraPosition, position);
  if (distance > MeshPoint::FilterPointsFartherThan) return std::nullopt;
  if (std::fabs(distance - frame.depthImageInMeters[static_cast<size_t>(index)]) >
      kMaxDepthDifference)
    return std::nullopt;
  const Vector2 samplePosition{screen.x, screen.y};
  const Color32 color =
      ColorsProvider::CalculateColor(frame.imageBuffer, frame.imageSize, samplePosition,
                                     frame.screenWidth, frame.imageAdjustedWidth);
  if (color == ColorsProvider::ERROR_COLOR) return std::nullopt;
  return Sample{samplePosition, color};
}

bool PointsManager::AddOrUpdatePoint(
    const Vector3& positionSnappedToGrid, const engine::Matrix4x4& world2Screen,
    const Vector3& cameraTransformPosition, const Vector3& cameraTransformForward,
    std::span<const float> depthImageInMeters, engine::Vector2Int depthImageSize,
    std::span<const uint8_t> imageBuffer, engine::Vector2Int imageSize, bool isDensityPoint,
    float screenWidth, float imageAdjustedWidth) {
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

bool PointsManager::AddOrUpdatePoint(const Vector3& positionSnappedToGrid, const CameraFrame& frame,
                                     bool isDensityPoint) {
  const std::optional<Sample> sample = Observe(positionSnappedToGrid, frame);
  if (!sample) return false;
  auto lock = Lock();
  return ApplyLocked(positionSnappedToGrid, GridKey::Of(positionSnappedToGrid), *sample,
                     isDensityPoint, nullptr);
}

int PointsManager::AddOrUpdatePoints(std::span<const Vector3> positions, const CameraFrame& frame,
                                     bool isDensityPoint, std::vector<Vector3>* addedPoints) {
  // Blocks keep the lock short (the frame thread drains between them) and give the map probes
  // of one block time to overlap: a probe is a cache miss into a large table, then another into
  // the point. Within a block, stage one prefetches the table slots of observation j + 2D, stage
  // two looks up observation j + D and prefetches its point, stage three applies observation j.
  constexpr size_t kBlock = 256;
  constexpr size_t kDistance = 8;
  struct Item {
    Vector3 position;
    GridKey key;
    Sample sample;
    uint32_t index;  // kNone: absent when looked up
  };
  std::array<Item, kBlock> items;
  PendingQueues pending;
  pending.created.reserve(kBlock);
  pending.updated.reserve(kBlock);
  int added = 0;
  for (size_t base = 0; base < positions.size(); base += kBlock) {
    const size_t blockEnd = std::min(positions.size(), base + kBlock);
    size_t count = 0;
    for (size_t i = base; i < blockEnd; ++i) {
      const std::optional<Sample> sample = Observe(positions[i], frame);
      if (sample) items[count++] = {positions[i], GridKey::Of(positions[i]), *sample, 0};
    }
    if (count == 0) continue;
    auto lock = Lock();
    for (size_t j = 0; j < count + 2 * kDistance; ++j) {
      if (j < count) meshPoints_.prefetch(items[j].key);
      if (j >= kDistance && j - kDistance < count) {
        Item& item = items[j - kDistance];
        const auto it = meshPoints_.find(item.key);
        item.index = it == meshPoints_.end() ? MeshPointPool::kNone : *it;
        if (item.index != MeshPointPool::kNone)
          __builtin_prefetch(pool_.Address(item.index), 1);
        else  // a new point goes into its bucket
          meshPointsPer10cm_.prefetch(
              GridKey::Of(MeshPoint::SnapToGrid(item.position, MeshPoint::SNAP_PRECISION_10cm)));
      }
      if (j >= 2 * kDistance) {
        const Item& item = items[j - 2 * kDistance];
        // Keys are never erased while the lock is held, so a point found is still there; a key
        // found absent may have been entered by an earlier observation of this block.
        const bool created =
            item.index != MeshPointPool::kNone
                ? (UpdateExistingLocked(pool_[item.index], item.position, item.sample, &pending),
                   false)
                : ApplyLocked(item.position, item.key, item.sample, isDensityPoint, &pending);
        if (created) {
          ++added;
          if (addedPoints != nullptr) addedPoints->push_back(item.position);
        }
      }
    }
    pending.Flush(newMeshPointsToRender_, updatedMeshPointsToRender_);
  }
  return added;
}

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
  auto lock = Lock();
  return ApplyLocked(snappedToGridPosition, GridKey::Of(snappedToGridPosition),
                     Sample{screenPoint, color}, isDensityPoint, nullptr);
}

void PointsManager::PendingQueues::Flush(MeshPointQueue& newQueue, MeshPointQueue& updatedQueue) {
  newQueue.Enqueue(created);
  updatedQueue.Enqueue(updated);
  created.clear();
  updated.clear();
}

bool PointsManager::ApplyLocked(const Vector3& position, const GridKey& key, const Sample& sample,
                                bool isDensityPoint, PendingQueues* pending) {
  const auto it = meshPoints_.find(key);
  if (it == meshPoints_.end()) {
    CreateLocked(position, sample.color, isDensityPoint, pending);
    return true;
  }
  UpdateExistingLocked(pool_[*it], position, sample, pending);
  return false;
}

void PointsManager::UpdateExistingLocked(MeshPoint& point, const Vector3& position,
                                         const Sample& sample, PendingQueues* pending) {
  Color32 color = sample.color;
  if (point.IsActive) {
    color = AverageColor(sample.color, point.VertexValue.color, sample.screenPoint);
  } else {
    // Seen again after a removal: it starts over, and it is part of the floor's totals again.
    point.IsActive = true;
    point.Observations = 0;
    if (point.IsDensityPoint)
      ++numberOfDenistyPoints_;
    else
      ++numberOfRegularPoints_;
  }
  point.VertexValue = MeshPoint::Vertex(position, color);
  point.Observations += 1;
  if (point.PointCloud != nullptr) {
    if (pending != nullptr)
      pending->updated.push_back(&point);
    else
      updatedMeshPointsToRender_.Enqueue(&point);
  }
}

MeshPoint& PointsManager::CreateLocked(const Vector3& position, Color32 color, bool isDensityPoint,
                                       PendingQueues* pending) {
  const uint32_t index = pool_.Add(position, color, isDensityPoint);
  try {
    meshPoints_.insert(index);
  } catch (...) {
    pool_.RemoveLast();
    throw;
  }
  MeshPoint& point = pool_[index];
  if (pending != nullptr)
    pending->created.push_back(&point);
  else
    newMeshPointsToRender_.Enqueue(&point);
  Bucket& bucket = meshPointsPer10cm_[GridKey::Of(
      MeshPoint::SnapToGrid(position, MeshPoint::SNAP_PRECISION_10cm))];
  pool_.NextInBucket(index) = bucket.head;
  bucket.head = index;
  UpdateMeshDescriptionLocked(point, isDensityPoint);
  return point;
}

MeshPoint& PointsManager::LoadNewMeshPoint(const Vector3& position, Color32 colorToSet,
                                           bool isDensityPoint) {
  auto lock = Lock();
  if (meshPoints_.contains(GridKey::Of(position)))
    throw std::invalid_argument("An item with the same key has already been added. Key: " +
                                engine::ToString(position, 2));
  return CreateLocked(position, colorToSet, isDensityPoint, nullptr);
}

void PointsManager::UpdateMeshDescription(const MeshPoint& newMeshPoint, bool isDensityPoint) {
  auto lock = Lock();
  UpdateMeshDescriptionLocked(newMeshPoint, isDensityPoint);
}

void PointsManager::UpdateMeshDescriptionLocked(const MeshPoint& point, bool isDensityPoint) {
  const Vector3& p = point.VertexValue.position;
  if (lowestPositionedPoint_.y > p.y) lowestPositionedPoint_ = p;
  if (p.y > heightsPositionedPoint_.y) heightsPositionedPoint_ = p;
  for (int i = 0; i < 3; ++i) {
    if (p[i] < boundsMin_[i]) boundsMin_[i] = p[i];
    if (p[i] > boundsMax_[i]) boundsMax_[i] = p[i];
  }
  if (isDensityPoint)
    ++numberOfDenistyPoints_;
  else
    ++numberOfRegularPoints_;
}

void PointsManager::RemovePoint(const Vector3& vertToRemove) {
  auto lock = Lock();
  const auto it = meshPoints_.find(GridKey::Of(vertToRemove));
  if (it == meshPoints_.end()) return;
  MeshPoint& point = pool_[*it];
  if (!point.IsActive) return;
  point.IsActive = false;
  if (point.IsDensityPoint)
    --numberOfDenistyPoints_;
  else
    --numberOfRegularPoints_;
  meshPointsToRemove_.Enqueue(&point);
}

void PointsManager::ReactivatePoint(const Vector3& vertToReactivate) {
  auto lock = Lock();
  const auto it = meshPoints_.find(GridKey::Of(vertToReactivate));
  if (it == meshPoints_.end()) return;
  MeshPoint& point = pool_[*it];
  if (point.IsActive) return;
  point.IsActive = true;
  if (point.IsDensityPoint)
    ++numberOfDenistyPoints_;
  else
    ++numberOfRegularPoints_;
  if (point.PointCloud != nullptr) updatedMeshPointsToRender_.Enqueue(&point);
}

void PointsManager::RemoveAllPoints() {
  auto lock = Lock();
  // The queues point into the pool: they go with it.
  newMeshPointsToRender_.Clear();
  updatedMeshPointsToRender_.Clear();
  meshPointsToRemove_.Clear();
  meshPoints_.clear();
  meshPointsPer10cm_.clear();
  pool_.Clear();
  ResetDescriptionLocked();
}

void PointsManager::Reserve(int32_t points) {
  if (points <= 0) return;
  auto lock = Lock();
  meshPoints_.reserve(static_cast<size_t>(points));
}

bool PointsManager::RayCastPer10Cm(const Vector3& origin, const Vector3& target,
                                   Vector3& hit) const {
  auto lock = Lock();
  const Vector3 toTarget = target - origin;
  const Vector3 far = target + engine::Normalized(toTarget) * 0.5f;
  Vector3 cur = engine::MoveTowards(origin, far, -0.1f);
  hit = engine::vec::Zero;
  bool inBucket = false;
  while (engine::Distance(far, cur) > 0.1f) {
    const Vector3 next = engine::MoveTowards(cur, far, 0.1f);
    if (next == cur) return false;  // far from the origin a step no longer moves: give up
    cur = next;
    if (meshPointsPer10cm_.contains(
            GridKey::Of(MeshPoint::SnapToGrid(cur, MeshPoint::SNAP_PRECISION_10cm)))) {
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
    if (meshPoints_.contains(GridKey::Of(key))) {
      hit = key;
      return true;
    }
  }
  return false;
}

std::optional<std::vector<MeshPoint*>> PointsManager::GetPointsAroundMe(
    const Vector3& snappedPer10cm) const {
  auto lock = Lock();
  const auto it = meshPointsPer10cm_.find(GridKey::Of(snappedPer10cm));
  if (it == meshPointsPer10cm_.end()) return std::nullopt;
  std::vector<MeshPoint*> points;
  auto& pool = const_cast<MeshPointPool&>(pool_);
  for (uint32_t i = it->second.head; i != MeshPointPool::kNone; i = pool.NextInBucket(i))
    points.push_back(&pool[i]);
  return points;
}

void PointsManager::UpdateColorForPoint(MeshPoint& meshPoint, Color32 colorToSet,
                                        const Vector3& screenPoint) {
  auto lock = Lock();
  if (!meshPoint.IsActive) return;
  meshPoint.VertexValue.color =
      AverageColor(colorToSet, meshPoint.VertexValue.color, {screenPoint.x, screenPoint.y});
  if (meshPoint.PointCloud != nullptr) updatedMeshPointsToRender_.Enqueue(&meshPoint);
}

Color32 PointsManager::AverageColor(Color32 colorToSet, Color32 existingColor,
                                    const Vector2& screenPoint) {
  const float x = screenPoint.x;
  const float y = screenPoint.y;
  float t = 0.5f;
  if (y < 0.2f) t = y / 0.2f * 0.5f;
  if (y > 0.8f) t = (1.0f - y) / 0.2f * 0.5f;
  if (x < 0.2f) t = std::min(t, x / 0.2f * 0.5f);
  if (x > 0.8f) t = std::min(t, (1.0f - x) / 0.2f * 0.5f);
  t = ClampWeight(t);
  return {BlendChannel(existingColor.r, colorToSet.r, t),
          BlendChannel(existingColor.g, colorToSet.g, t),
          BlendChannel(existingColor.b, colorToSet.b, t),
          BlendChannel(existingColor.a, colorToSet.a, t)};
}

Vector3 PointsManager::LowestPositionedPoint() const {
  auto lock = Lock();
  return lowestPositionedPoint_;
}
void PointsManager::SetLowestPositionedPoint(const Vector3& v) {
  auto lock = Lock();
  lowestPositionedPoint_ = v;
}
Vector3 PointsManager::HeightsPositionedPoint() const {
  auto lock = Lock();
  return heightsPositionedPoint_;
}
void PointsManager::SetHeightsPositionedPoint(const Vector3& v) {
  auto lock = Lock();
  heightsPositionedPoint_ = v;
}
Vector3 PointsManager::BoundsMin() const {
  auto lock = Lock();
  return boundsMin_;
}
void PointsManager::SetBoundsMin(const Vector3& v) {
  auto lock = Lock();
  boundsMin_ = v;
}
Vector3 PointsManager::BoundsMax() const {
  auto lock = Lock();
  return boundsMax_;
}
void PointsManager::SetBoundsMax(const Vector3& v) {
  auto lock = Lock();
  boundsMax_ = v;
}
int32_t PointsManager::NumberOfRegularPoints() const {
  auto lock = Lock();
  return numberOfRegularPoints_;
}
void PointsManager::SetNumberOfRegularPoints(int32_t n) {
  auto lock = Lock();
  numberOfRegularPoints_ = n;
}
int32_t PointsManager::NumberOfDenistyPoints() const {
  auto lock = Lock();
  return numberOfDenistyPoints_;
}
void PointsManager::SetNumberOfDenistyPoints(int32_t n) {
  auto lock = Lock();
  numberOfDenistyPoints_ = n;
}

Vector3 PointsManager::Center() const {
  auto lock = Lock();
  // For an empty manager max - min overflows, so every component is -infinity.
  return {boundsMin_.x + (boundsMax_.x - boundsMin_.x) * 0.5f,
          boundsMin_.y + (boundsMax_.y - boundsMin_.y) * 0.5f,
          boundsMin_.z + (boundsMax_.z - boundsMin_.z) * 0.5f};
}

bool PointsManager::IsEmpty() const {
  auto lock = Lock();
  return meshPoints_.empty();
}

int32_t PointsManager::Count() const {
  auto lock = Lock();
  return static_cast<int32_t>(meshPoints_.size());
}

MeshPoint* PointsManager::Find(const Vector3& position) {
  auto lock = Lock();
  const auto it = meshPoints_.find(GridKey::Of(position));
  return it == meshPoints_.end() ? nullptr : &pool_[*it];
}

PointsManager::SavingSnapshot PointsManager::TakeSavingSnapshot() const {
  auto lock = Lock();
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

#include "scanning/MeshPointQueue.h"

#include <algorithm>
#include <new>

namespace havrelo {

void MeshPointQueue::GrowLocked(size_t needed) {
  if (needed <= capacity_) return;
  size_t capacity = std::max<size_t>(capacity_ * 2, 1024);
  while (capacity < needed) capacity *= 2;
  auto bigger = std::make_unique_for_overwrite<MeshPoint*[]>(capacity);
  const size_t mask = capacity_ - 1;
  for (size_t i = 0; i < count_; ++i) bigger[i] = ring_[(head_ + i) & mask];
  ring_ = std::move(bigger);
  capacity_ = capacity;
  head_ = 0;
}

void MeshPointQueue::Enqueue(MeshPoint* point) {
  engine::MutexLock lock(mutex_);
  GrowLocked(count_ + 1);
  ring_[(head_ + count_) & (capacity_ - 1)] = point;
  ++count_;
}

void MeshPointQueue::Enqueue(std::span<MeshPoint* const> points) {
  if (points.empty()) return;
  engine::MutexLock lock(mutex_);
  GrowLocked(count_ + points.size());
  const size_t mask = capacity_ - 1;
  for (MeshPoint* p : points) ring_[(head_ + count_++) & mask] = p;
}

bool MeshPointQueue::TryDequeue(MeshPoint*& point) {
  engine::MutexLock lock(mutex_);
  if (count_ == 0) return false;
  point = ring_[head_];
  head_ = (head_ + 1) & (capacity_ - 1);
  --count_;
  ShrinkIfEmptyLocked();
  return true;
}

size_t MeshPointQueue::TryDequeue(std::span<MeshPoint*> out) {
  engine::MutexLock lock(mutex_);
  const size_t n = std::min(out.size(), count_);
  if (n == 0) return 0;
  const size_t mask = capacity_ - 1;
  for (size_t i = 0; i < n; ++i) out[i] = ring_[(head_ + i) & mask];
  head_ = (head_ + n) & mask;
  count_ -= n;
  ShrinkIfEmptyLocked();
  return n;
}

void MeshPointQueue::Requeue(std::span<MeshPoint* const> points) {
  if (points.empty()) return;
  engine::MutexLock lock(mutex_);
  GrowLocked(count_ + points.size());
  const size_t mask = capacity_ - 1;
  head_ = (head_ + capacity_ - points.size()) & mask;
  for (size_t i = 0; i < points.size(); ++i) ring_[(head_ + i) & mask] = points[i];
  count_ += points.size();
}

void MeshPointQueue::ShrinkIfEmptyLocked() {
  // A floor load can queue every point at once; keeping that ring would cost 8 bytes a point for
  // good. It is cut back to what a few frames of a scan need rather than freed: regrown a frame
  // later through a heap that the load has just churned, it would cost that frame a third of its
  // time.
  if (count_ == 0 && capacity_ > kShrinkAbove) {
    head_ = 0;
    ring_.reset();  // first: the smaller ring may reuse its memory
    capacity_ = 0;
    try {
      ring_ = std::make_unique_for_overwrite<MeshPoint*[]>(kKeptCapacity);
      capacity_ = kKeptCapacity;
    } catch (const std::bad_alloc&) {
      // The points are taken either way; the ring grows again when needed.
    }
  }
}

bool MeshPointQueue::IsEmpty() const {
  engine::MutexLock lock(mutex_);
  return count_ == 0;
}

size_t MeshPointQueue::Count() const {
  engine::MutexLock lock(mutex_);
  return count_;
}

void MeshPointQueue::Clear() {
  engine::MutexLock lock(mutex_);
  head_ = 0;
  count_ = 0;
}

}  // namespace havrelo

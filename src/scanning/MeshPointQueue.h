#pragma once
// A multi-producer, multi-consumer FIFO of non-owning MeshPoint pointers, backed by a ring that
// grows, so a steady scan allocates nothing per point; a very large ring is cut back once
// empty. Thread-safe.
// The pointers stay valid only while their PointsManager keeps the points: take them and use them
// under PointsManager::DrainQueue (or PointsManager::Lock), never across RemoveAllPoints.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/Mutex.h"

namespace havrelo {

class MeshPoint;

class MeshPointQueue {
 public:
  MeshPointQueue() = default;
  MeshPointQueue(const MeshPointQueue&) = delete;
  MeshPointQueue& operator=(const MeshPointQueue&) = delete;

  void Enqueue(MeshPoint* point);
  void Enqueue(std::span<MeshPoint* const> points);
  bool TryDequeue(MeshPoint*& point);
  // Takes up to out.size() entries from the front under one hold of the lock; returns how many.
  size_t TryDequeue(std::span<MeshPoint*> out);
  // Puts entries taken by TryDequeue back at the front, in their order, as if never taken.
  void Requeue(std::span<MeshPoint* const> points);
  bool IsEmpty() const;
  size_t Count() const;
  // Drops every entry; keeps the ring's memory for reuse.
  void Clear();

 private:
  // A ring up to kShrinkAbove survives being emptied, and a larger one shrinks to kKeptCapacity:
  // room for a few frames of a steady scan, and for what a floor load queues between two drains
  // (a ring cut back at every drain was grown again by the next slice of the load).
  static constexpr size_t kKeptCapacity = size_t{1} << 18;
  static constexpr size_t kShrinkAbove = size_t{1} << 20;
  void GrowLocked(size_t needed) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void ShrinkIfEmptyLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable engine::Mutex mutex_;
  // Left uninitialised when allocated: entries are written before they are read, so a new ring
  // costs no page until it is used.
  std::unique_ptr<MeshPoint*[]> ring_ ABSL_GUARDED_BY(mutex_);
  size_t capacity_ ABSL_GUARDED_BY(mutex_) = 0;  // zero or a power of two
  size_t head_ ABSL_GUARDED_BY(mutex_) = 0;
  size_t count_ ABSL_GUARDED_BY(mutex_) = 0;
};

}  // namespace havrelo

#pragma once
// A multi-producer, multi-consumer FIFO of non-owning MeshPoint pointers, backed by a ring that
// grows, so a steady scan allocates nothing per point; a very large ring is cut back once
// empty. Thread-safe.
// The pointers stay valid only while their PointsManager keeps the points: take them and use them
// under PointsManager::DrainQueue (or PointsManager::Lock), never across RemoveAllPoints.

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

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
  // A ring up to this size survives being emptied, and a larger one shrinks to it: room for a
  // few frames of a steady scan.
  static constexpr size_t kKeptCapacity = size_t{1} << 18;
  void GrowLocked(size_t needed);
  void ShrinkIfEmptyLocked();

  mutable std::mutex mutex_;
  std::vector<MeshPoint*> ring_;  // size is zero or a power of two
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace havrelo

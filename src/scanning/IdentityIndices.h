#pragma once
// The index list every point-cloud mesh draws with: entry k holds k. One block serves all the
// meshes of the process, written as far as the fullest of them needs, so that a floor's buffers
// and the next floor's do not each write (and fault in) megabytes of the same numbers. A mesh
// keeps its block while it draws from it; a larger capacity starts a larger block for the meshes
// created after it. Frame thread.

#include <cstdint>
#include <memory>

namespace havrelo {

class IdentityIndices {
 public:
  // A block of at least `capacity` entries (none written yet if it is new).
  static std::shared_ptr<IdentityIndices> Acquire(int32_t capacity);

  const uint32_t* data() const { return data_.get(); }
  int32_t capacity() const { return capacity_; }
  // Makes entries [0, min(n, capacity)) hold their index.
  void WriteUpTo(int32_t n);

 private:
  explicit IdentityIndices(int32_t capacity);
  std::unique_ptr<uint32_t[]> data_;
  int32_t capacity_ = 0;
  int32_t written_ = 0;
};

}  // namespace havrelo

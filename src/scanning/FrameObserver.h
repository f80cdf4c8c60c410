#pragma once
// The scan worker's observation of a whole frame for a PointsManager: the candidates grouped by
// brick and ordered by where they fall in the image, projected and addressed four at a time,
// depth-tested and sampled with their pixels prefetched outside the manager's lock, then applied
// under it as a pipeline of prefetches. Owns the scratch it needs, kept between frames. One call
// at a time (the manager serialises them); internal to scanning.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/Math.h"
#include "scanning/FrameBricks.h"
#include "scanning/PointGrid.h"
#include "scanning/PointsManager.h"

namespace havrelo {

class FrameObserver {
 public:
  // PointsManager::AddOrUpdatePoints, with the manager's lock taken inside.
  int Observe(PointsManager& pm, std::span<const engine::Vector3> positions,
              const PointsManager::CameraFrame& frame, bool isDensityPoint,
              std::vector<engine::Vector3>* addedPoints);

 private:
  static constexpr size_t kRun = 256;  // candidates per run, in whole bricks

  struct Item {
    engine::Vector3 position;
    PointsManager::Sample sample;
    uint32_t brick;  // within the run
    int32_t cell;
    uint32_t found;
  };
  // A brick's record as last looked up: valid while the brick table stays put (records move only
  // when it grows or reuses erased slots). An absent brick stays absent until one of its own
  // candidates creates it: no one else enters points while the lock is held.
  struct Resolved {
    PointGrid::Brick* brick;
    uint64_t generation;
  };
  struct ActiveBrick {
    uint32_t brick;  // within the run
    uint32_t end;    // its items end here
  };

  FrameBricks frameBricks_;
  std::vector<float> runX_, runY_, runZ_;
  std::vector<uint32_t> runCells_;  // brick within the run << 8 | cell
  std::vector<float> alongAxis_, weights_;
  std::vector<int32_t> depthIndex_, pixel_;
  std::vector<uint8_t> passed_;  // a bit per candidate, four to a byte
  std::vector<Item> items_;
  std::vector<Resolved> resolved_;
  std::vector<ActiveBrick> active_;
  // Kept too: right after a floor is freed, even a small allocation can cost milliseconds while
  // the allocator consolidates.
  PointsManager::PendingQueues pending_;
};

}  // namespace havrelo

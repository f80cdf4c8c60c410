#include "scanning/FrameObserver.h"

#include <cmath>

#include "scanning/CameraHelper.h"
#include "scanning/ColorsProvider.h"
#include "scanning/ObservationKernel.h"

namespace havrelo {

using engine::Color32;
using engine::Vector2;
using engine::Vector3;

using observation::FourWideFrame;
using observation::ViewFour;

int FrameObserver::Observe(PointsManager& pm, std::span<const Vector3> positions,
                           const PointsManager::CameraFrame& frame, bool isDensityPoint,
                           std::vector<Vector3>* addedPoints) {
  // A frame's candidates come in no useful order, and a frame's bricks, cell lists and points
  // with its camera and depth images outgrow the core's caches: taken in that order, each
  // observation would wait for several loads from far away. So the candidates are first grouped
  // by brick (stable, so observations of one cell keep their order) and the bricks ordered by
  // where they fall in the image. Taken brick by brick, neighbouring candidates sample
  // neighbouring pixels, and a brick is looked up once for all of its cells. The bricks go in
  // runs of about kRun candidates: a run is projected, then depth-tested and sampled with its
  // pixels prefetched, outside the lock, then applied under it as a pipeline of prefetches.

  // Bricks in the order of the image rows they fall on, in bands of kBandRows depth rows, and
  // along the band: bricks next to each other then read the same pixel rows while they are still
  // in the cache.
  constexpr float kBandRows = 8.0f;
  const float bands = static_cast<float>(frame.depthImageSize.y) / kBandRows;
  const FourWideFrame wide(frame);
  // Emptied first, so that nothing left by a call that threw is queued now.
  pending_.created.clear();
  pending_.updated.clear();
  int added = 0;
  auto noteCreated = [&](const Vector3& position) {
    ++added;
    if (addedPoints != nullptr) addedPoints->push_back(position);
  };

  // One candidate the slow way: positions off the grid, and frames the four-wide path cannot
  // address.
  auto observeOne = [&](const Vector3& position) {
    PointsManager::Sample sample;
    if (!PointsManager::Observe(position, frame, sample)) return;
    engine::RecursiveMutexLock lock(pm.mutex_);
    if (pm.ApplyLocked(position, PointGrid::Locate(position), sample, isDensityPoint, &pending_))
      noteCreated(position);
    pending_.Flush(pm.newMeshPointsToRender_, pm.updatedMeshPointsToRender_);
  };
  if (!wide.addressable) {
    for (const Vector3& position : positions) observeOne(position);
    return added;
  }
  const float* const depth = frame.depthImageInMeters.data();
  const uint8_t* const image = frame.imageBuffer.data();

  frameBricks_.Group(positions, [&](const FrameBricks::Brick& b) {
    const Vector3 centre(static_cast<float>(b.x) * 0.1f, static_cast<float>(b.y) * 0.1f,
                         static_cast<float>(b.z) * 0.1f);
    const Vector3 s = CameraHelper::WorldToScreen(centre, frame.world2Screen);
    // 8 bits each: the band, and the depth column. Bricks behind the camera or off the image go
    // anywhere; NaN goes to 0.
    auto byte = [](float v) { return v > 0.0f ? static_cast<uint32_t>(std::min(v, 255.0f)) : 0u; };
    return byte(s.y * bands) << 8 | byte(s.x * static_cast<float>(frame.depthImageSize.x));
  });
  const std::span<const FrameBricks::Brick> bricks = frameBricks_.Bricks();
  const std::span<const FrameBricks::Record> records = frameBricks_.Records();
  for (size_t first = 0; first < bricks.size();) {
    // The run: whole bricks, at least kRun candidates unless the frame ends first, as coordinate
    // arrays padded to a multiple of four with the run's last position.
    size_t last = first;
    size_t n = 0;
    while (last < bricks.size() && n < kRun) {
      const FrameBricks::Brick& b = bricks[last];
      const size_t m = b.end - b.begin;
      if (runX_.size() < n + m + 4)
        for (auto* v : {&runX_, &runY_, &runZ_}) v->resize(2 * (n + m + 4));
      if (runCells_.size() < n + m) runCells_.resize(2 * (n + m));
      FrameBricks::PositionsOf(b, &records[b.begin], m, &runX_[n], &runY_[n], &runZ_[n]);
      const auto rel = static_cast<uint32_t>(last - first);
      for (size_t r = 0; r < m; ++r)
        runCells_[n + r] =
            rel << 8 | static_cast<uint32_t>(FrameBricks::CellOf(records[b.begin + r]));
      n += m;
      ++last;
    }
    const std::span<const FrameBricks::Brick> run = bricks.subspan(first, last - first);
    first = last;

    // Four at a time through the tests that need no pixel, then the depth comparison and the
    // colour one at a time, their pixels prefetched kAhead candidates ahead.
    const size_t padded = (n + 3) & ~size_t{3};
    for (size_t k = n; k < padded; ++k) {
      runX_[k] = runX_[n - 1];
      runY_[k] = runY_[n - 1];
      runZ_[k] = runZ_[n - 1];
    }
    if (alongAxis_.size() < padded)
      for (auto* v : {&alongAxis_, &weights_}) v->resize(2 * padded);
    if (depthIndex_.size() < padded)
      for (auto* v : {&depthIndex_, &pixel_}) v->resize(2 * padded);
    if (passed_.size() < padded / 4) passed_.resize(padded / 2);
    if (items_.size() < n) items_.resize(2 * n);
    // Raw pointers: stores through the byte arrays could otherwise alias every vector's insides.
    float* const axial = alongAxis_.data();
    float* const weight = weights_.data();
    int32_t* const at = depthIndex_.data();
    int32_t* const px = pixel_.data();
    uint8_t* const pass = passed_.data();
    for (size_t k = 0; k < padded; k += 4)
      pass[k / 4] = static_cast<uint8_t>(
          ViewFour(wide, &runX_[k], &runY_[k], &runZ_[k], axial + k, at + k, px + k, weight + k));
    auto passes = [pass](size_t k) { return (pass[k / 4] >> (k % 4)) & 1; };
    Item* const out = items_.data();
    const uint32_t* const cells = runCells_.data();
    size_t count = 0;
    constexpr size_t kAhead = 48;
    for (size_t k = 0; k < n + kAhead; ++k) {
      if (k < n && passes(k)) {
        __builtin_prefetch(depth + at[k]);
        __builtin_prefetch(image + px[k]);
      }
      if (k < kAhead || !passes(k - kAhead)) continue;
      const size_t c = k - kAhead;
      if (std::fabs(axial[c] - depth[at[c]]) > PointsManager::kMaxDepthDifference) continue;
      Item& item = out[count++];
      item.sample = {weight[c], ColorsProvider::PixelColor(image + px[c])};
      item.position = {runX_[c], runY_[c], runZ_[c]};
      item.brick = cells[c] >> 8;
      item.cell = static_cast<int32_t>(cells[c] & 0xffu);
      item.found = MeshPointPool::kNone;
    }
    if (count == 0) continue;

    // The run's bricks that kept any items, and where their items end; then, under the lock, a
    // pipeline over them: the table slot of brick k + 3, the record and cell list of k + 2, the
    // points of k + 1, and the items of k applied.
    active_.clear();
    for (size_t j = 0; j < count; ++j) {
      if (j == 0 || items_[j].brick != items_[j - 1].brick) active_.push_back({items_[j].brick, 0});
      active_.back().end = static_cast<uint32_t>(j + 1);
    }
    resolved_.resize(run.size());
    engine::RecursiveMutexLock lock(pm.mutex_);
    // Called only under the lock just taken.
    auto current = [&](uint32_t rel) ABSL_NO_THREAD_SAFETY_ANALYSIS {
      Resolved& r = resolved_[rel];
      if (r.brick != nullptr && r.generation != pm.grid_.BrickGeneration()) {
        r.brick = pm.grid_.FindBrick(run[rel].key);
        r.generation = pm.grid_.BrickGeneration();
      }
      return r.brick;
    };
    const size_t bricksInRun = active_.size();
    for (size_t k = 0; k < bricksInRun + 3; ++k) {
      if (k < bricksInRun) pm.grid_.Prefetch(run[active_[k].brick].key);
      if (k >= 1 && k - 1 < bricksInRun) {
        const uint32_t rel = active_[k - 1].brick;
        PointGrid::Brick* b = pm.grid_.FindBrick(run[rel].key);
        resolved_[rel] = {b, pm.grid_.BrickGeneration()};
        if (b != nullptr) __builtin_prefetch(b->cells.get());
      }
      if (k >= 2 && k - 2 < bricksInRun) {
        const ActiveBrick& a = active_[k - 2];
        if (const PointGrid::Brick* b = current(a.brick); b != nullptr) {
          for (size_t j = k - 2 == 0 ? 0 : active_[k - 3].end; j < a.end; ++j) {
            items_[j].found = b->Find(items_[j].cell);
            if (items_[j].found != MeshPointPool::kNone)
              __builtin_prefetch(pm.pool_.Address(items_[j].found), 1);
          }
        }
      }
      if (k < 3) continue;
      const ActiveBrick& a = active_[k - 3];
      const GridKey& key = run[a.brick].key;
      for (size_t j = k - 3 == 0 ? 0 : active_[k - 4].end; j < a.end; ++j) {
        const Item& item = items_[j];
        // Points are never taken out while the lock is held, so a point found is still there; a
        // cell found empty may have been filled by an earlier observation of this brick.
        uint32_t index = item.found;
        PointGrid::Brick* b = nullptr;
        if (index == MeshPointPool::kNone) {
          b = current(a.brick);
          if (b != nullptr) index = b->Find(item.cell);
        }
        if (index != MeshPointPool::kNone) {
          pm.UpdateExistingLocked(pm.pool_[index], item.position, item.sample, &pending_);
          continue;
        }
        pm.CreateLocked(item.position, {key, item.cell}, item.sample.color, isDensityPoint,
                        &pending_, b);
        if (b == nullptr)
          resolved_[a.brick] = {pm.grid_.FindBrick(key), pm.grid_.BrickGeneration()};
        noteCreated(item.position);
      }
    }
    pending_.Flush(pm.newMeshPointsToRender_, pm.updatedMeshPointsToRender_);
  }

  // Positions off the grid are exact keys of the side table: one at a time.
  for (const uint32_t index : frameBricks_.OffGrid()) observeOne(positions[index]);
  return added;
}

}  // namespace havrelo

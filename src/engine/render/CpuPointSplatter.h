#pragma once
// Draws point meshes on the CPU into a colour+depth buffer, for software GL where per-point setup
// dominates (llvmpipe does a few million points a second; a plain projection loop does far more).
// Points are square splats of their point size like GL points, depth tested with GL's "less"
// rule in drawing order, so the picture and the depths match what GL draws for the same
// projection. The screen is split into horizontal bands, one task each; every band walks all
// points and writes only its own rows, so the result does not depend on thread timing.
// The buffer is kept between draws and only grows. Not thread-safe: one caller at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/PointVertex.h"

namespace engine {

struct SplatBatch {
  const PointVertex* vertices = nullptr;
  int32_t count = 0;                  // points drawn: slots 0..count-1, or the first count indices
  const uint32_t* indices = nullptr;  // null: slot order
  int32_t capacity = 0;               // indices at or past this are skipped
  Matrix4x4 mvp;
  float pointSize = 1.0f;
  Color tint{1.0f, 1.0f, 1.0f, 1.0f};
};

// One pixel: window depth (0..1, 1 = nothing drawn) and colour bytes r, g, b, a from the low byte.
struct SplatPixel {
  float depth;
  uint32_t rgba;
};
static_assert(sizeof(SplatPixel) == 8);

class CpuPointSplatter {
 public:
  // threads 0: the hardware threads, at most 8.
  explicit CpuPointSplatter(int threads = 0);
  ~CpuPointSplatter();
  CpuPointSplatter(const CpuPointSplatter&) = delete;
  CpuPointSplatter& operator=(const CpuPointSplatter&) = delete;

  // Clears a width x height buffer and draws the batches in order; returns the points submitted.
  int64_t Draw(const std::vector<SplatBatch>& batches, int width, int height);

  // Rows bottom first (GL's order), width() pixels each.
  const SplatPixel* pixels() const { return buffer_.data(); }
  int width() const { return width_; }
  int height() const { return height_; }
  int threads() const { return threads_; }

 private:
  struct Batch;
  void DrawBand(int y0, int y1);

  std::vector<SplatPixel> buffer_;
  std::vector<Batch> prepared_;
  int width_ = 0;
  int height_ = 0;
  int threads_ = 1;
  struct Arena;
  std::unique_ptr<Arena> arena_;
};

}  // namespace engine

#pragma once
// Draws point meshes on the CPU into a colour+depth buffer, for software GL where per-point setup
// dominates (llvmpipe does a few million points a second; a plain projection loop does far more).
// Points are square splats of their point size like GL points, depth tested with GL's "less"
// rule in drawing order, so the picture and the depths match what GL draws for the same
// projection. A batch with a size scale sizes each point by its distance instead: the whole
// number nearest to sizeScale / w (w the clip coordinate, the distance along the view axis),
// clamped to pointSize..maxSize, as the GL point shader computes it. Points are projected in
// chunks, sorted into horizontal bands of rows, and each band is drawn by one task that writes only
// its own rows, so the result does not depend on thread timing. The buffers are kept between draws
// and only grow. Not thread-safe: one caller at a time.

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
  float pointSize = 1.0f;  // pixels; the least size when sizeScale is set
  float sizeScale = 0.0f;  // pixels times clip w; 0: every point pointSize pixels
  float maxSize = 1.0f;    // pixels, when sizeScale is set
  Color tint{1.0f, 1.0f, 1.0f, 1.0f};
};

// A pixel is 64 bits: the low half holds the bits of the window depth (a float 0..1, 1 = nothing
// drawn), the high half the colour bytes r, g, b, a from its low byte. Depths are never negative,
// so comparing their bits compares the depths.
inline float SplatDepth(uint64_t pixel) {
  const auto bits = static_cast<uint32_t>(pixel);
  float d;
  static_assert(sizeof d == sizeof bits);
  __builtin_memcpy(&d, &bits, sizeof d);
  return d;
}
inline uint32_t SplatColor(uint64_t pixel) { return static_cast<uint32_t>(pixel >> 32); }

// Eye-dome lighting over a drawn buffer: the depths of a perspective projection with these clip
// planes, neighbours `radius` pixels away. A pixel is darkened by how far (in log2 of the eye
// distance, less `threshold`) it lies behind each of its eight neighbours; pixels without a point
// neither darken nor are darkened.
struct EyeDome {
  float nearClip = 0.1f, farClip = 1000.0f;
  int radius = 1;
  float threshold = 0.03f;  // log2 units: steps under about 2 % of the distance are surface
  float strength = 8.0f;    // shade = 2^(-strength x summed steps), at least kMinShade
  static constexpr float kMinShade = 0.3f;
};

class CpuPointSplatter {
 public:
  // threads 0: the hardware threads, at most 8.
  explicit CpuPointSplatter(int threads = 0);
  ~CpuPointSplatter();
  CpuPointSplatter(const CpuPointSplatter&) = delete;
  CpuPointSplatter& operator=(const CpuPointSplatter&) = delete;

  // Clears a width x height buffer and draws the batches in order; returns the points submitted.
  int64_t Draw(const std::vector<SplatBatch>& batches, int width, int height);

  // Shades the colours of the last Draw by their depths (EyeDome); the depths stay as they are.
  void Shade(const EyeDome& dome);

  // Rows bottom first (GL's order), width() pixels each.
  const uint64_t* pixels() const { return buffer_.data(); }
  int width() const { return width_; }
  int height() const { return height_; }
  int threads() const { return threads_; }

 private:
  struct Batch;
  // A projected point: its first pixel, depth bits, colour bytes and size in the top byte.
  struct Splat {
    int16_t px, py;
    uint32_t z;
    uint32_t rgbs;
  };
  void ProjectChunk(int chunk);
  void SortChunk(int chunk);
  void DrawBand(int band);
  void LogDepthRow(int y, bool whole, float* out) const;
  void ShadeBlock(int block);

  std::vector<uint64_t> buffer_;
  std::vector<Batch> prepared_;
  std::vector<Splat> projected_;  // per chunk, from its first point, in drawing order
  std::vector<Splat> sorted_;     // per band, then chunk
  std::vector<int64_t> chunkStart_;
  std::vector<int64_t> projectedCount_;
  std::vector<uint32_t> counts_;  // [chunk][band]
  std::vector<uint32_t> laneCounts_;  // [chunk][lane][band], while projecting
  std::vector<int64_t> cursors_;  // [chunk][band]
  std::vector<int64_t> bandStart_;
  EyeDome dome_;
  int bandRows_ = 1;
  int bandShift_ = 0;
  int bands_ = 1;
  int shadeRows_ = 16;
  int width_ = 0;
  int height_ = 0;
  int threads_ = 1;
  struct Arena;
  std::unique_ptr<Arena> arena_;
};

}  // namespace engine

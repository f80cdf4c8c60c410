#include "engine/render/CpuPointSplatter.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace engine {

struct CpuPointSplatter::Arena {
  explicit Arena(int n) : arena(n) {}
  tbb::task_arena arena;
};

struct CpuPointSplatter::Batch {
  const PointVertex* vertices = nullptr;
  const uint32_t* indices = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  float m[4][4] = {};  // m[row][col]
  int size = 1;
  float half = 0.5f;
  bool tinted = false;
  uint8_t lut[3][256] = {};
};

namespace {

// Colour of a point as GL's unorm conversion gives it: round(byte / 255 * tint * 255).
uint8_t Tinted(int byte, float tint) {
  const float v = static_cast<float>(byte) / 255.0f * std::clamp(tint, 0.0f, 1.0f) * 255.0f;
  return static_cast<uint8_t>(std::clamp(static_cast<int>(v + 0.5f), 0, 255));
}

// ceil and floor to int without the libm calls (no SSE4.1 rounding in the baseline ISA).
inline int Ceil(float v) {
  const int i = static_cast<int>(v);
  return static_cast<float>(i) < v ? i + 1 : i;
}
inline int Floor(float v) {
  const int i = static_cast<int>(v);
  return static_cast<float>(i) > v ? i - 1 : i;
}

// Rasterisers snap window positions to a fixed sub-pixel grid; doing the same settles the points
// that sit on a pixel edge the way GL does.
inline float Snap(float v) { return static_cast<float>(static_cast<int>(v * 256.0f + 0.5f)) / 256.0f; }

}  // namespace

CpuPointSplatter::CpuPointSplatter(int threads) {
  if (threads <= 0) {
    const unsigned hw = std::thread::hardware_concurrency();
    threads = std::clamp(static_cast<int>(hw), 1, 8);
  }
  threads_ = threads;
  arena_ = std::make_unique<Arena>(threads_);
}

CpuPointSplatter::~CpuPointSplatter() = default;

int64_t CpuPointSplatter::Draw(const std::vector<SplatBatch>& batches, int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // resize keeps the capacity, so a smaller target after a bigger one allocates nothing.
  buffer_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  prepared_.clear();
  int64_t points = 0;
  for (const SplatBatch& in : batches) {
    if (in.vertices == nullptr || in.count <= 0) continue;
    Batch& b = prepared_.emplace_back();
    b.vertices = in.vertices;
    b.indices = in.indices;
    b.count = in.count;
    b.capacity = in.capacity;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) b.m[r][c] = in.mvp(r, c);
    b.size = std::max(1, static_cast<int>(std::lround(in.pointSize)));
    b.half = static_cast<float>(b.size) * 0.5f;
    b.tinted = in.tint.r != 1.0f || in.tint.g != 1.0f || in.tint.b != 1.0f;
    if (b.tinted) {
      for (int v = 0; v < 256; ++v) {
        b.lut[0][v] = Tinted(v, in.tint.r);
        b.lut[1][v] = Tinted(v, in.tint.g);
        b.lut[2][v] = Tinted(v, in.tint.b);
      }
    }
    points += in.count;
  }
  if (width_ == 0 || height_ == 0) return points;

  // Bands of whole rows; more bands than threads would walk the points more often for nothing.
  const int bands = std::clamp(threads_, 1, height_);
  arena_->arena.execute([&] {
    tbb::parallel_for(
        0, bands,
        [&](int band) {
          const int y0 = static_cast<int>(static_cast<int64_t>(height_) * band / bands);
          const int y1 = static_cast<int>(static_cast<int64_t>(height_) * (band + 1) / bands);
          DrawBand(y0, y1);
        },
        tbb::simple_partitioner());
  });
  return points;
}

void CpuPointSplatter::DrawBand(int y0, int y1) {
  const int w = width_;
  SplatPixel* const buf = buffer_.data();
  std::fill(buf + static_cast<size_t>(y0) * static_cast<size_t>(w),
            buf + static_cast<size_t>(y1) * static_cast<size_t>(w), SplatPixel{1.0f, 0u});
  const float halfW = static_cast<float>(w) * 0.5f;
  const float halfH = static_cast<float>(height_) * 0.5f;

  for (const Batch& b : prepared_) {
    const float(&m)[4][4] = b.m;
    const int s = b.size;
    // Clip-space y limits of the points that can touch this band (a pixel of slack each side);
    // the rows are clipped exactly below.
    const float ndcLo = (static_cast<float>(y0) - b.half - 1.0f) / halfH - 1.0f;
    const float ndcHi = (static_cast<float>(y1) + b.half + 1.0f) / halfH - 1.0f;
    auto splat = [&](const PointVertex& v) {
      if (v.color.a == 0) return;  // a cleared slot
      const float x = v.position.x, y = v.position.y, z = v.position.z;
      const float cw = m[3][0] * x + m[3][1] * y + m[3][2] * z + m[3][3];
      const float cy = m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3];
      if (!(cy >= ndcLo * cw && cy <= ndcHi * cw) || !(cw > 0.0f)) return;
      const float cx = m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3];
      const float cz = m[2][0] * x + m[2][1] * y + m[2][2] * z + m[2][3];
      // GL drops a point whose centre lies outside the clip volume.
      if (cx < -cw || cx > cw || cy < -cw || cy > cw || cz < -cw || cz > cw) return;
      const float inv = 1.0f / cw;
      const float xw = (cx * inv + 1.0f) * halfW;
      const float yw = (cy * inv + 1.0f) * halfH;
      const float zw = cz * inv * 0.5f + 0.5f;
      // The pixels whose centres lie in the square of side s around the point; centres on an
      // edge count on the left and the top (y grows upwards here), as GL's fill rule has it.
      const int px = Ceil(Snap(xw) - b.half - 0.5f);
      const int py = Floor(Snap(yw) - b.half + 0.5f);
      const int rx0 = std::max(px, 0), rx1 = std::min(px + s, w);
      const int ry0 = std::max(py, y0), ry1 = std::min(py + s, y1);
      if (rx0 >= rx1 || ry0 >= ry1) return;
      uint32_t rgba;
      if (b.tinted)
        rgba = static_cast<uint32_t>(b.lut[0][v.color.r]) |
               static_cast<uint32_t>(b.lut[1][v.color.g]) << 8 |
               static_cast<uint32_t>(b.lut[2][v.color.b]) << 16 | 0xff000000u;
      else
        rgba = static_cast<uint32_t>(v.color.r) | static_cast<uint32_t>(v.color.g) << 8 |
               static_cast<uint32_t>(v.color.b) << 16 | 0xff000000u;
      for (int row = ry0; row < ry1; ++row) {
        SplatPixel* line = buf + static_cast<size_t>(row) * static_cast<size_t>(w);
        for (int col = rx0; col < rx1; ++col) {
          SplatPixel& p = line[col];
          if (zw < p.depth) p = SplatPixel{zw, rgba};
        }
      }
    };
    if (b.indices == nullptr) {
      const PointVertex* v = b.vertices;
      for (int32_t i = 0; i < b.count; ++i) splat(v[i]);
    } else {
      for (int32_t i = 0; i < b.count; ++i) {
        const uint32_t idx = b.indices[i];
        if (idx < static_cast<uint32_t>(b.capacity)) splat(b.vertices[idx]);
      }
    }
  }
}

}  // namespace engine

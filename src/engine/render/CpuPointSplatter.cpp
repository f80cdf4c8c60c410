#include "engine/render/CpuPointSplatter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace engine {

// A fixed team of threads for fork-join steps: Run hands out task indices to the team and the
// calling thread and returns when all are done. Plain mutexes, so ThreadSanitizer sees every
// hand-over; tasks are coarse (a chunk of points, a band of rows), so the lock costs nothing.
// Nothing is allocated per step.
struct CpuPointSplatter::Arena {
  explicit Arena(int threads) {
    for (int i = 1; i < threads; ++i) workers.emplace_back([this] { Loop(); });
  }
  ~Arena() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : workers) t.join();
  }

  template <class F>
  void Run(int tasks, F& body) {
    if (tasks <= 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      fn = [](void* c, int i) { (*static_cast<F*>(c))(i); };
      ctx = &body;
      next = 0;
      total = tasks;
      pending = tasks;
      ++generation;
    }
    wake.notify_all();
    Work();
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this] { return pending == 0; });
  }

  void Work() {
    for (;;) {
      int task = 0;
      void (*f)(void*, int) = nullptr;
      void* c = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next >= total) return;
        task = next++;
        f = fn;
        c = ctx;
      }
      f(c, task);
      std::lock_guard<std::mutex> lock(mutex);
      if (--pending == 0) done.notify_all();
    }
  }

  void Loop() {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return stopping || generation != seen; });
        if (stopping) return;
        seen = generation;
      }
      Work();
    }
  }

  std::mutex mutex;
  std::condition_variable wake, done;
  void (*fn)(void*, int) = nullptr;
  void* ctx = nullptr;
  int next = 0, total = 0, pending = 0;
  uint64_t generation = 0;
  bool stopping = false;
  std::vector<std::thread> workers;
};

struct CpuPointSplatter::Batch {
  const PointVertex* vertices = nullptr;
  const uint32_t* indices = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  float m[4][4] = {};  // m[row][col]
  int size = 1;
  float sizeScale = 0.0f;  // 0: every point `size` pixels
  float maxSize = 1.0f;
  bool tinted = false;
  uint8_t lut[3][256] = {};
};

namespace {

// Colour of a point as GL's unorm conversion gives it: round(byte / 255 * tint * 255).
uint8_t Tinted(int byte, float tint) {
  const float v = static_cast<float>(byte) / 255.0f * std::clamp(tint, 0.0f, 1.0f) * 255.0f;
  return static_cast<uint8_t>(std::clamp(static_cast<int>(v + 0.5f), 0, 255));
}

constexpr uint64_t kEmpty = 0x3f800000u;  // depth 1.0, no colour
constexpr int kMaxSplatSize = 255;        // the size has a byte in a splat
const PointVertex kCleared{};

// GL's "less" on an s x s square: the first point drawn keeps a pixel against later ones at the
// same depth.
template <int S>
inline void Put(uint64_t* at, int stride, uint64_t packed, uint32_t zbits) {
  for (int r = 0; r < S; ++r, at += stride)
    for (int c = 0; c < S; ++c) at[c] = static_cast<uint32_t>(at[c]) > zbits ? packed : at[c];
}  // stands in for an index past the storage

// The eye-dome pass is arithmetic on every pixel: on x86-64 GCC builds it also for AVX2 machines,
// picked when the program starts (the same operations, so the same results). Not under
// ThreadSanitizer: the choice is made while the program is loaded, before its runtime is up, and
// crashes it. Clang takes the attribute only on functions declared with it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define HAVRELO_WIDE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define HAVRELO_WIDE_CLONES
#endif

// Four lanes of the projection (GCC vector extensions: SSE on x86-64, NEON on arm64).
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using U4 = uint32_t __attribute__((vector_size(16)));
// Eight lanes for the eye-dome pass: two SSE registers, or one AVX2 register in its wide build.
// Kept in locals only (never passed or returned), so no call depends on the build's registers.
using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));
using U8 = uint32_t __attribute__((vector_size(32)));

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
    b.size = std::clamp(static_cast<int>(std::lround(in.pointSize)), 1, 255);
    if (in.sizeScale > 0.0f) {
      b.sizeScale = in.sizeScale;
      b.maxSize = static_cast<float>(
          std::clamp(static_cast<int>(std::lround(in.maxSize)), b.size, kMaxSplatSize));
    }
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
  if (width_ == 0 || height_ == 0 || points == 0) {
    std::fill(buffer_.begin(), buffer_.end(), kEmpty);
    return points;
  }

  // Three steps, each split into tasks that own what they write, so no step needs atomics and
  // the result never depends on timing: project the points of each chunk into splats and count
  // them per band of rows; sort each chunk's splats into its slice of every band; then each band
  // draws its splats, chunk after chunk, in drawing order.
  const int chunks = threads_ * 8;
  // Band heights are a power of two: a shift finds a row's band (a division per point costs more
  // than the rest of its projection on some machines).
  bandShift_ = 2;
  while ((1 << bandShift_) * threads_ * 4 < height_) ++bandShift_;
  bandRows_ = 1 << bandShift_;
  const int bands = (height_ + bandRows_ - 1) / bandRows_;
  bands_ = bands;
  chunkStart_.resize(static_cast<size_t>(chunks) + 1);
  for (int c = 0; c <= chunks; ++c) chunkStart_[static_cast<size_t>(c)] = points * c / chunks;
  if (projected_.size() < static_cast<size_t>(points))
    projected_.resize(static_cast<size_t>(points));
  counts_.assign(static_cast<size_t>(chunks) * static_cast<size_t>(bands), 0);
  laneCounts_.assign(counts_.size() * 4u, 0);
  projectedCount_.assign(static_cast<size_t>(chunks), 0);

  auto project = [this](int c) { ProjectChunk(c); };
  arena_->Run(chunks, project);
  // Slice starts: band-major, chunk-minor, so a band's splats lie together in drawing order.
  cursors_.resize(counts_.size());
  bandStart_.resize(static_cast<size_t>(bands) + 1);
  int64_t at = 0;
  for (int b = 0; b < bands; ++b) {
    bandStart_[static_cast<size_t>(b)] = at;
    for (int c = 0; c < chunks; ++c) {
      const size_t k = static_cast<size_t>(c) * static_cast<size_t>(bands) + static_cast<size_t>(b);
      cursors_[k] = at;
      at += counts_[k];
    }
  }
  bandStart_[static_cast<size_t>(bands)] = at;
  // With some slack: the count changes a little with every view, a reallocation each time would
  // cost more than the whole draw.
  if (sorted_.size() < static_cast<size_t>(at)) sorted_.resize(static_cast<size_t>(at + at / 8));
  auto sort = [this](int c) { SortChunk(c); };
  arena_->Run(chunks, sort);
  auto draw = [this](int b) { DrawBand(b); };
  arena_->Run(bands, draw);
  return points;
}

void CpuPointSplatter::ProjectChunk(int chunk) {
  const int64_t first = chunkStart_[static_cast<size_t>(chunk)];
  const int64_t end = chunkStart_[static_cast<size_t>(chunk) + 1];
  const float halfW = static_cast<float>(width_) * 0.5f;
  const float halfH = static_cast<float>(height_) * 0.5f;
  const int w = width_, h = height_, shift = bandShift_, bands = bands_;
  uint32_t* const counts = counts_.data() + static_cast<size_t>(chunk) * static_cast<size_t>(bands);
  // The four lanes count into rows of their own, summed at the end: lanes that land in the same
  // band one after the other would otherwise wait for each other's count.
  uint32_t* const lanes =
      laneCounts_.data() + static_cast<size_t>(chunk) * 4u * static_cast<size_t>(bands);
  Splat* out = projected_.data() + first;
  int64_t base = 0;  // first global slot of the current batch
  for (const Batch& b : prepared_) {
    const int64_t from = std::max(first, base), to = std::min(end, base + b.count);
    const int64_t batchBase = base;
    base += b.count;
    if (from >= to) continue;
    // Locals, so the stores cannot make the compiler reload the matrix.
    const float m00 = b.m[0][0], m01 = b.m[0][1], m02 = b.m[0][2], m03 = b.m[0][3];
    const float m10 = b.m[1][0], m11 = b.m[1][1], m12 = b.m[1][2], m13 = b.m[1][3];
    const float m20 = b.m[2][0], m21 = b.m[2][1], m22 = b.m[2][2], m23 = b.m[2][3];
    const float m30 = b.m[3][0], m31 = b.m[3][1], m32 = b.m[3][2], m33 = b.m[3][3];
    const bool tinted = b.tinted;
    const float sizeScale = b.sizeScale, minSize = static_cast<float>(b.size), maxSize = b.maxSize;
    // The size of a point at clip w, as the point shader has it: floor(scale / w + 0.5) clamped.
    auto sizeAt = [&](float cw) {
      if (sizeScale <= 0.0f) return b.size;
      return static_cast<int>(std::clamp(std::floor(sizeScale / cw + 0.5f), minSize, maxSize));
    };
    auto colourOf = [&](const PointVertex& v) {
      if (tinted)
        return static_cast<uint32_t>(b.lut[0][v.color.r]) |
               static_cast<uint32_t>(b.lut[1][v.color.g]) << 8 |
               static_cast<uint32_t>(b.lut[2][v.color.b]) << 16;
      return std::bit_cast<uint32_t>(v.color) & 0x00ffffffu;
    };
    // The screen position of a visible point becomes a splat in its bands.
    auto emit = [&](const PointVertex& v, int qx, int qy, float zw, int s) {
      const uint32_t sizeByte = static_cast<uint32_t>(s) << 24;
      // Rasterisers snap window positions to 1/256 pixel (qx, qy); doing the same settles the
      // points on a pixel edge the way GL does. Then the pixels whose centres lie in the square
      // of side s around the point; centres on an edge count on the left and the top (y grows
      // upwards here), as GL's fill rule has it.
      const int px = (qx - 128 * (s + 1) + 255) >> 8;  // ceil(x - s/2 - 1/2)
      const int py = (qy - 128 * (s - 1)) >> 8;        // floor(y - s/2 + 1/2)
      if (px + s <= 0 || px >= w || py + s <= 0 || py >= h) return;
      *out++ = Splat{static_cast<int16_t>(px), static_cast<int16_t>(py),
                     std::bit_cast<uint32_t>(zw), colourOf(v) | sizeByte};
      const int b0 = std::max(py, 0) >> shift, b1 = std::min(py + s - 1, h - 1) >> shift;
      for (int k = b0; k <= b1; ++k) ++counts[k];
    };
    auto vertexAt = [&](int64_t g) -> const PointVertex& {
      const auto slot = static_cast<int32_t>(g - batchBase);
      if (b.indices == nullptr) return b.vertices[slot];
      const uint32_t idx = b.indices[slot];
      return idx < static_cast<uint32_t>(b.capacity) ? b.vertices[idx] : kCleared;
    };
    int64_t g = from;
    // Four points at a time; the same operations in the same order as the loop below, so the
    // results are the same to the bit.
    for (; g + 4 <= to; g += 4) {
      const PointVertex* vs[4] = {&vertexAt(g), &vertexAt(g + 1), &vertexAt(g + 2),
                                  &vertexAt(g + 3)};
      F4 r0, r1, r2, r3;
      std::memcpy(&r0, vs[0], 16);
      std::memcpy(&r1, vs[1], 16);
      std::memcpy(&r2, vs[2], 16);
      std::memcpy(&r3, vs[3], 16);
      const F4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);  // x0 x1 y0 y1
      const F4 t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);  // x2 x3 y2 y3
      const F4 t2 = __builtin_shufflevector(r0, r1, 2, 6, 2, 6);  // z0 z1
      const F4 t3 = __builtin_shufflevector(r2, r3, 2, 6, 2, 6);  // z2 z3
      const F4 x = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
      const F4 y = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
      const F4 z = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
      const F4 cw = m30 * x + m31 * y + m32 * z + m33;
      const F4 cx = m00 * x + m01 * y + m02 * z + m03;
      const F4 cy = m10 * x + m11 * y + m12 * z + m13;
      const F4 cz = m20 * x + m21 * y + m22 * z + m23;
      const I4 inside = (cw > 0.0f) & (cx >= -cw) & (cx <= cw) & (cy >= -cw) & (cy <= cw) &
                        (cz >= -cw) & (cz <= cw);
      if ((inside[0] | inside[1] | inside[2] | inside[3]) == 0) continue;
      const F4 inv = 1.0f / cw;
      const F4 xw = (cx * inv + 1.0f) * halfW;
      const F4 yw = (cy * inv + 1.0f) * halfH;
      const F4 zw = cz * inv * 0.5f + 0.5f;
      // Lanes outside may hold any value here (inf, NaN); they are zeroed before converting.
      const F4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
      const I4 qx = __builtin_convertvector(inside != 0 ? xw * 256.0f + 0.5f : zero, I4);
      const I4 qy = __builtin_convertvector(inside != 0 ? yw * 256.0f + 0.5f : zero, I4);
      // Sizes, squares and the screen test of sizeAt and emit, four at a time. Where inside,
      // scale / w + 0.5 is positive, so truncating it once clamped to the whole bounds is the
      // same as clamping its floor.
      I4 s4 = {b.size, b.size, b.size, b.size};
      if (sizeScale > 0.0f) {
        const F4 one = {1.0f, 1.0f, 1.0f, 1.0f};
        const F4 lo = {minSize, minSize, minSize, minSize},
                 hi = {maxSize, maxSize, maxSize, maxSize};
        F4 f = sizeScale / (inside != 0 ? cw : one) + 0.5f;
        f = f < lo ? lo : f;
        f = f > hi ? hi : f;
        s4 = __builtin_convertvector(f, I4);
      }
      const I4 px4 = (qx - 128 * (s4 + 1) + 255) >> 8;
      const I4 py4 = (qy - 128 * (s4 - 1)) >> 8;
      const U4 colours =
          (U4)__builtin_shufflevector(__builtin_shufflevector(r0, r1, 3, 7, 3, 7),
                                      __builtin_shufflevector(r2, r3, 3, 7, 3, 7), 0, 1, 4, 5);
      const I4 shown = inside & (px4 + s4 > 0) & (px4 < w) & (py4 + s4 > 0) & (py4 < h) &
                       ((colours >> 24) != 0);  // a cleared slot has no alpha
      if ((shown[0] | shown[1] | shown[2] | shown[3]) == 0) continue;
      // The first band of each lane, and the lanes whose square runs into the next bands.
      I4 top = py4 < 0 ? 0 : py4;
      top = top > h - 1 ? h - 1 : top;
      const I4 b04 = top >> shift;
      const I4 spills = shown & (py4 + s4 > (b04 + 1) << shift);
      U4 rgbs = (colours & 0x00ffffffu) | (U4)s4 << 24;
      if (tinted)
        for (int k = 0; k < 4; ++k) rgbs[k] = colourOf(*vs[k]) | static_cast<uint32_t>(s4[k]) << 24;
      const U4 zbits = (U4)zw;
      // Every lane is written and only the shown ones kept: which lanes show is close to random,
      // so a branch per lane would often be mispredicted. A lane's slot lies within its chunk's.
      for (int k = 0; k < 4; ++k) {
        const int keep = shown[k] & 1;
        *out = Splat{static_cast<int16_t>(px4[k]), static_cast<int16_t>(py4[k]), zbits[k], rgbs[k]};
        out += keep;
        lanes[k * bands + b04[k]] += static_cast<uint32_t>(keep);
      }
      if ((spills[0] | spills[1] | spills[2] | spills[3]) != 0)
        for (int k = 0; k < 4; ++k) {
          if (spills[k] == 0) continue;
          const int b1 = std::min(py4[k] + s4[k] - 1, h - 1) >> shift;
          for (int j = b04[k] + 1; j <= b1; ++j) ++counts[j];
        }
    }
    for (; g < to; ++g) {
      const PointVertex& v = vertexAt(g);
      if (v.color.a == 0) continue;  // a cleared slot
      const float x = v.position.x, y = v.position.y, z = v.position.z;
      const float cw = m30 * x + m31 * y + m32 * z + m33;
      const float cx = m00 * x + m01 * y + m02 * z + m03;
      const float cy = m10 * x + m11 * y + m12 * z + m13;
      const float cz = m20 * x + m21 * y + m22 * z + m23;
      // GL drops a point whose centre lies outside the clip volume (which needs w > 0).
      // (Written so that NaN coordinates are dropped too.)
      if (!(cw > 0.0f && cx >= -cw && cx <= cw && cy >= -cw && cy <= cw && cz >= -cw && cz <= cw))
        continue;
      const float inv = 1.0f / cw;
      const float xw = (cx * inv + 1.0f) * halfW;
      const float yw = (cy * inv + 1.0f) * halfH;
      const float zw = cz * inv * 0.5f + 0.5f;
      emit(v, static_cast<int>(xw * 256.0f + 0.5f), static_cast<int>(yw * 256.0f + 0.5f), zw,
           sizeAt(cw));
    }
  }
  for (int k = 0; k < bands; ++k)
    counts[k] += lanes[k] + lanes[bands + k] + lanes[2 * bands + k] + lanes[3 * bands + k];
  projectedCount_[static_cast<size_t>(chunk)] = out - (projected_.data() + first);
}

void CpuPointSplatter::SortChunk(int chunk) {
  const int bands = bands_, shift = bandShift_, h = height_;
  int64_t* const cursor = cursors_.data() + static_cast<size_t>(chunk) * static_cast<size_t>(bands);
  const Splat* in = projected_.data() + chunkStart_[static_cast<size_t>(chunk)];
  const Splat* const end = in + projectedCount_[static_cast<size_t>(chunk)];
  Splat* const sorted = sorted_.data();
  for (; in < end; ++in) {
    const int s = static_cast<int>(in->rgbs >> 24);
    const int b0 = std::max<int>(in->py, 0) >> shift;
    const int b1 = std::min<int>(in->py + s - 1, h - 1) >> shift;
    for (int k = b0; k <= b1; ++k) sorted[cursor[k]++] = *in;
  }
}

void CpuPointSplatter::DrawBand(int band) {
  const int w = width_;
  const int y0 = band * bandRows_, y1 = std::min(height_, y0 + bandRows_);
  uint64_t* const buf = buffer_.data();
  std::fill(buf + static_cast<size_t>(y0) * static_cast<size_t>(w),
            buf + static_cast<size_t>(y1) * static_cast<size_t>(w), kEmpty);
  const Splat* it = sorted_.data() + bandStart_[static_cast<size_t>(band)];
  const Splat* const end = sorted_.data() + bandStart_[static_cast<size_t>(band) + 1];
  for (; it < end; ++it) {
    const uint32_t zbits = it->z;
    const int s = static_cast<int>(it->rgbs >> 24);
    const uint64_t packed =
        static_cast<uint64_t>((it->rgbs & 0x00ffffffu) | 0xff000000u) << 32 | zbits;
    const int rx0 = std::max<int>(it->px, 0), rx1 = std::min(it->px + s, w);
    const int ry0 = std::max<int>(it->py, y0), ry1 = std::min(it->py + s, y1);
    uint64_t* const first = buf + static_cast<size_t>(ry0) * static_cast<size_t>(w);
    // The usual sizes whole inside the band unrolled; the rest and clipped ones in the loop.
    const bool whole = rx1 - rx0 == s && ry1 - ry0 == s;
    if (whole && s == 1) {
      Put<1>(first + rx0, w, packed, zbits);
    } else if (whole && s == 2) {
      Put<2>(first + rx0, w, packed, zbits);
    } else if (whole && s == 3) {
      Put<3>(first + rx0, w, packed, zbits);
    } else if (whole && s == 4) {
      Put<4>(first + rx0, w, packed, zbits);
    } else if (whole && s <= 8) {
      // Sizes by distance: the sizes of a near view, unrolled too.
      switch (s) {
        case 5:
          Put<5>(first + rx0, w, packed, zbits);
          break;
        case 6:
          Put<6>(first + rx0, w, packed, zbits);
          break;
        case 7:
          Put<7>(first + rx0, w, packed, zbits);
          break;
        default:
          Put<8>(first + rx0, w, packed, zbits);
          break;
      }
    } else {
      for (int r = ry0; r < ry1; ++r) {
        uint64_t* row = buf + static_cast<size_t>(r) * static_cast<size_t>(w);
        for (int c = rx0; c < rx1; ++c)
          row[c] = static_cast<uint32_t>(row[c]) > zbits ? packed : row[c];
      }
    }
  }
}

namespace {

// log2 to about 1e-4 from the float's exponent and a polynomial in its mantissa: a tenth of the
// cost of std::log2, and plenty for comparing depths.
inline float FastLog2(float x) {
  const auto bits = std::bit_cast<uint32_t>(x);
  const auto e = static_cast<float>(static_cast<int>(bits >> 23) - 127);
  const float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);  // 1 <= m < 2
  return e + (-1.7417939f +
              (2.8212026f + (-1.4699568f + (0.44717955f - 0.056570851f * m) * m) * m) * m);
}

constexpr float kNoPoint = -1e30f;  // log depth of an empty pixel: never in front of anything

// max(kMinShade, 2^e) for e <= 0; below log2(kMinShade) (about -1.74) it is the least shade, so
// a short polynomial of 2^e on [-2, 0] is plenty.
inline float ShadeOf(float e) {
  if (e <= -1.7369656f) return EyeDome::kMinShade;
  const float f = e + 1.0f;  // -0.74 .. 1: 2^e = 2^f / 2
  const float p = 1.0f + f * (0.6931472f + f * (0.2402265f + f * (0.0555041f + f * 0.0096181f)));
  return std::max(EyeDome::kMinShade, 0.5f * p);
}

}  // namespace

void CpuPointSplatter::Shade(const EyeDome& dome) {
  if (width_ == 0 || height_ == 0) return;
  dome_ = dome;
  dome_.radius = std::clamp(dome.radius, 1, 16);
  // Each task shades a block of rows from log depths it takes itself into a few rows that stay in
  // cache (a ring of the rows within the radius), so the buffer is read from memory once and its
  // colours written back while still cached. Blocks are small enough that every thread stays busy
  // to the end, and large enough that the rows taken twice at block edges cost little.
  shadeRows_ = std::clamp((height_ + threads_ * 4 - 1) / (threads_ * 4), 16, 64);
  const int blocks = (height_ + shadeRows_ - 1) / shadeRows_;
  auto shade = [this](int b) { ShadeBlock(b); };
  arena_->Run(blocks, shade);
}

namespace {

static_assert(std::endian::native == std::endian::little, "a pixel's depth is its low half");

// The depth half of a pixel alone: rows near a block's edge are read by two tasks while one of
// them writes the colour half.
inline uint32_t DepthBits(const uint64_t* pixel) {
  uint32_t bits;
  std::memcpy(&bits, pixel, 4);
  return bits;
}

inline void SetColourBits(uint64_t* pixel, uint32_t rgb) {
  std::memcpy(reinterpret_cast<unsigned char*>(pixel) + 4, &rgb, 4);
}

}  // namespace

HAVRELO_WIDE_CLONES void CpuPointSplatter::LogDepthRow(int y, bool whole, float* out) const {
  const int w = width_;
  const float n = dome_.nearClip, f = dome_.farClip;
  // Eye distance from window depth d: 2nf / (f + n - (2d - 1)(f - n)); its log2 is stored with
  // the sign turned, so that a larger value is nearer and "behind" reads as a positive step.
  const float a = 2.0f * f, b = 2.0f * (f - n), c = FastLog2(2.0f * n * f);
  const uint64_t* px = buffer_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
  int i = 0;
  // Eight pixels at a time, the same steps as FastLog2.
  F8 none;
  for (int k = 0; k < 8; ++k) none[k] = kNoPoint;
  for (; i + 8 <= w; i += 8) {
    U8 dbits;
    if (whole) {
      U8 lo, hi;
      std::memcpy(&lo, px + i, 32);
      std::memcpy(&hi, px + i + 4, 32);
      dbits = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
    } else {
      for (int k = 0; k < 8; ++k) dbits[k] = DepthBits(px + i + k);
    }
    // Casts between vectors of one size keep the bits (a copy through memory would stall).
    const F8 d = (F8)dbits;
    const F8 x = a - b * d;
    const U8 xb = (U8)x;
    const F8 e = __builtin_convertvector(__builtin_convertvector(xb >> 23, I8) - 127, F8);
    const U8 mb = (xb & 0x007fffffu) | 0x3f800000u;
    const F8 m = (F8)mb;
    const F8 lg = e + (-1.7417939f +
                       (2.8212026f + (-1.4699568f + (0.44717955f - 0.056570851f * m) * m) * m) * m);
    const F8 v = d < 1.0f ? lg - c : none;
    std::memcpy(out + i, &v, 32);
  }
  for (; i < w; ++i) {
    const float d = std::bit_cast<float>(DepthBits(px + i));
    out[i] = d < 1.0f ? FastLog2(a - b * d) - c : kNoPoint;
  }
}

HAVRELO_WIDE_CLONES void CpuPointSplatter::ShadeBlock(int block) {
  const int w = width_, h = height_, r = std::min(dome_.radius, std::max(1, (w - 1) / 2));
  const int y0 = block * shadeRows_, y1 = std::min(height_, y0 + shadeRows_);
  const float t = dome_.threshold, k = dome_.strength;
  const int ring = 2 * r + 1;
  thread_local std::vector<float> logs;
  thread_local std::vector<float> steps;
  logs.resize(static_cast<size_t>(ring) * static_cast<size_t>(w));
  steps.resize(static_cast<size_t>(w));
  auto logRow = [&](int y) {
    return logs.data() + static_cast<size_t>(y % ring) * static_cast<size_t>(w);
  };
  // Summed steps of a row: a plain loop over the interior in vector code, the clamped ends apart;
  // then only the pixels with a step are shaded.
  auto step = [t](float nb, float c) { return std::max(0.0f, nb - (c + t)); };
  int taken = std::max(0, y0 - r);  // the next row whose log depths are not in the ring
  for (int y = y0; y < y1; ++y) {
    for (const int last = std::min(y + r, h - 1); taken <= last; ++taken)
      LogDepthRow(taken, taken >= y0 && taken < y1, logRow(taken));
    const float* row = logRow(y);
    const float* down = logRow(std::max(y - r, 0));
    const float* up = logRow(std::min(y + r, h - 1));
    float* out = steps.data();
    auto sumAt = [&](int x, int xl, int xr) {
      const float c = row[x];
      const float sum = step(row[xl], c) + step(row[xr], c) + step(down[x], c) + step(up[x], c) +
                        step(down[xl], c) + step(down[xr], c) + step(up[xl], c) + step(up[xr], c);
      return c == kNoPoint ? 0.0f : sum;
    };
    for (int x = 0; x < r; ++x) out[x] = sumAt(x, std::max(x - r, 0), x + r);
    int x = r;
    // Eight pixels at a time; vectors stay in locals (see F8).
    F8 zero, t8, none;
    for (int j = 0; j < 8; ++j) {
      zero[j] = 0.0f;
      t8[j] = t;
      none[j] = kNoPoint;
    }
    for (; x + 8 <= w - r; x += 8) {
      F8 c;
      std::memcpy(&c, row + x, 32);
      const I8 empty = c == none;
      bool allEmpty = true;
      for (int j = 0; j < 8; ++j) allEmpty = allEmpty && empty[j] != 0;
      if (allEmpty) {  // background: nothing to shade
        std::memcpy(out + x, &zero, 32);
        continue;
      }
      const F8 lim = c + t8;
      F8 sum;
      // The step to the neighbours at q, added in the order of the pixel loop below.
      auto step8 = [&](const float* q, bool first) {
        F8 d;
        std::memcpy(&d, q, 32);
        d -= lim;
        d = d > zero ? d : zero;
        if (first)
          sum = d;
        else
          sum += d;
      };
      step8(row + x - r, true);
      step8(row + x + r, false);
      step8(down + x, false);
      step8(up + x, false);
      step8(down + x - r, false);
      step8(down + x + r, false);
      step8(up + x - r, false);
      step8(up + x + r, false);
      const F8 v = c == none ? zero : sum;
      std::memcpy(out + x, &v, 32);
    }
    for (; x < w - r; ++x) {
      const float c = row[x];
      const float sum = step(row[x - r], c) + step(row[x + r], c) + step(down[x], c) +
                        step(up[x], c) + step(down[x - r], c) + step(down[x + r], c) +
                        step(up[x - r], c) + step(up[x + r], c);
      out[x] = c == kNoPoint ? 0.0f : sum;
    }
    for (int x = std::max(w - r, r); x < w; ++x) out[x] = sumAt(x, x - r, std::min(x + r, w - 1));
    uint64_t* px = buffer_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    // The shade in 1/256 steps (256 leaves a colour as it is), red and blue scaled in one
    // multiply, green in another; four pixels at a time, passing over those without a step.
    F8 least, floorE;
    I8 unshaded;
    for (int j = 0; j < 8; ++j) {
      least[j] = EyeDome::kMinShade;
      floorE[j] = -1.7369656f;
      unshaded[j] = 256;
    }
    for (x = 0; x + 8 <= w; x += 8) {
      F8 sum;
      std::memcpy(&sum, out + x, 32);
      const I8 stepped = sum > zero;
      bool any = false;
      for (int j = 0; j < 8; ++j) any = any || stepped[j] != 0;
      if (!any) continue;
      const F8 e = -k * sum;
      const F8 f = (e > floorE ? e : floorE) + 1.0f;
      const F8 p = 1.0f + f * (0.6931472f + f * (0.2402265f + f * (0.0555041f + f * 0.0096181f)));
      const F8 half = 0.5f * p;
      const F8 s = e <= floorE ? least : (half > least ? half : least);
      const I8 s256 = stepped ? __builtin_convertvector(s * 256.0f + 0.5f, I8) : unshaded;
      const U8 m = (U8)s256;
      U8 lo, hi;
      std::memcpy(&lo, px + x, 32);
      std::memcpy(&hi, px + x + 4, 32);
      const U8 rgb = __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
      const U8 rb = (((rgb & 0x00ff00ffu) * m + 0x00800080u) >> 8) & 0x00ff00ffu;
      const U8 g = (((rgb & 0x0000ff00u) * m + 0x00008000u) >> 8) & 0x0000ff00u;
      const U8 v = rb | g | (rgb & 0xff000000u);
      // An unstepped lane's colour comes back as it was (times 256/256), so all are written.
      for (int j = 0; j < 8; ++j) SetColourBits(px + x + j, v[j]);
    }
    for (; x < w; ++x) {
      if (out[x] <= 0.0f) continue;
      const auto s256 = static_cast<uint32_t>(ShadeOf(-k * out[x]) * 256.0f + 0.5f);
      const auto rgb = static_cast<uint32_t>(px[x] >> 32);
      const uint32_t rb = (((rgb & 0x00ff00ffu) * s256 + 0x00800080u) >> 8) & 0x00ff00ffu;
      const uint32_t g = (((rgb & 0x0000ff00u) * s256 + 0x00008000u) >> 8) & 0x0000ff00u;
      SetColourBits(px + x, rb | g | (rgb & 0xff000000u));
    }
  }
}

}  // namespace engine

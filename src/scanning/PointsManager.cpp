#include "scanning/PointsManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <emmintrin.h>

#include "scanning/CameraHelper.h"
#include "scanning/ColorsProvider.h"
#include "scanning/FrameBricks.h"

namespace havrelo {

using engine::Color32;
using engine::Vector2;
using engine::Vector3;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMaxFloat = std::numeric_limits<float>::max();

// NaN counts as 0 so that a broken sample position leaves the colour as it was.
float ClampWeight(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

// The edge-weighted blend, here so that the observation's hot loop inlines it: the weight of the
// new colour at a screen position, half in the central 60 % of the image and falling to 0 at its
// border, then the blend itself.
inline float EdgeWeight(const Vector2& screenPoint) {
  const float x = screenPoint.x;
  const float y = screenPoint.y;
  float t = 0.5f;
  if (y < 0.2f) t = y / 0.2f * 0.5f;
  if (y > 0.8f) t = (1.0f - y) / 0.2f * 0.5f;
  if (x < 0.2f) t = std::min(t, x / 0.2f * 0.5f);
  if (x > 0.8f) t = std::min(t, (1.0f - x) / 0.2f * 0.5f);
  return ClampWeight(t);
}

// The same weight for four positions, with the same float operations lane by lane.
inline __m128 EdgeWeightFour(__m128 x, __m128 y) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 low = _mm_set1_ps(0.2f);
  const __m128 high = _mm_set1_ps(0.8f);
  const __m128 half = _mm_set1_ps(0.5f);
  auto ramp = [&](__m128 v) { return _mm_mul_ps(_mm_div_ps(v, low), half); };
  auto choose = [](__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
  };
  __m128 t = half;
  t = choose(_mm_cmplt_ps(y, low), ramp(y), t);
  t = choose(_mm_cmpgt_ps(y, high), ramp(_mm_sub_ps(one, y)), t);
  // std::min(t, v) is v < t ? v : t, which is what minps gives for (v, t).
  t = choose(_mm_cmplt_ps(x, low), _mm_min_ps(ramp(x), t), t);
  t = choose(_mm_cmpgt_ps(x, high), _mm_min_ps(ramp(_mm_sub_ps(one, x)), t), t);
  // Clamped to [0, 1], NaN to 0.
  return _mm_and_ps(_mm_cmpgt_ps(t, _mm_setzero_ps()), _mm_min_ps(t, one));
}

// The four channels go side by side, each e + (v - e) t in float and truncated: t is in [0, 1], so
// the result stays in [0, 255] and the saturating packs change nothing.
inline Color32 BlendWithWeight(Color32 colorToSet, Color32 existingColor, float t) {
  const __m128i zero = _mm_setzero_si128();
  auto channels = [&](Color32 c) {
    const __m128i bytes = _mm_cvtsi32_si128(std::bit_cast<int32_t>(c));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
  };
  const __m128 e = channels(existingColor);
  const __m128 v = _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(channels(colorToSet), e), _mm_set1_ps(t)));
  const __m128i n = _mm_cvttps_epi32(v);  // towards zero
  return std::bit_cast<Color32>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(n, n), zero)));
}

// SSE2 has no 32-bit multiply: the low halves of two 64-bit products, twice.
inline __m128i MultiplyLow(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The frame's projection, camera and image sizes, each value in all four lanes: what the
// four-wide observation multiplies and compares with, set up once per frame.
struct FourWideFrame {
  __m128 m[4][4];
  __m128 camera[3];
  __m128 forward[3];
  // Pixel addresses are computed in 32-bit lanes, so only for images whose every address the
  // tests can produce fits: positive sizes, well below 2^31 values. Any other frame goes one
  // candidate at a time.
  bool addressable = false;
  __m128 depthSize[2];
  __m128 imageSize[2];
  __m128i depthWidth;
  __m128i imageWidth;
  __m128i depthValues;  // in the buffer, as far as an int32 counts
  __m128i lastPixel;    // the last offset with three bytes in the buffer (negative: none)
  __m128 screenWidth;
  __m128 cropShift;
  __m128 adjustedWidth;
  explicit FourWideFrame(const PointsManager::CameraFrame& frame) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = _mm_set1_ps(frame.world2Screen(r, c));
    for (int a = 0; a < 3; ++a) {
      camera[a] = _mm_set1_ps(frame.cameraPosition[a]);
      forward[a] = _mm_set1_ps(frame.cameraForward[a]);
    }
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    const int64_t dw = frame.depthImageSize.x, dh = frame.depthImageSize.y;
    const int64_t iw = frame.imageSize.x, ih = frame.imageSize.y;
    // A coordinate in (0, 1) times a size rounds to at most the size: a column up to the width,
    // a row up to the height.
    addressable = dw > 0 && dh > 0 && iw > 0 && ih > 0 && dw < (1 << 24) && iw < (1 << 24) &&
                  dh < (1 << 24) && ih < (1 << 24) && dw * (dh + 1) <= kMax &&
                  3 * iw * (ih + 1) <= kMax;
    for (int a = 0; a < 2; ++a) {
      depthSize[a] = _mm_set1_ps(static_cast<float>(frame.depthImageSize[a]));
      imageSize[a] = _mm_set1_ps(static_cast<float>(frame.imageSize[a]));
    }
    depthWidth = _mm_set1_epi32(frame.depthImageSize.x);
    imageWidth = _mm_set1_epi32(frame.imageSize.x);
    depthValues = _mm_set1_epi32(static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(frame.depthImageInMeters.size()), kMax)));
    lastPixel = _mm_set1_epi32(static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(frame.imageBuffer.size()), kMax) - 3));
    screenWidth = _mm_set1_ps(frame.screenWidth);
    cropShift = _mm_set1_ps((frame.imageAdjustedWidth - frame.screenWidth) * 0.5f);
    adjustedWidth = _mm_set1_ps(frame.imageAdjustedWidth);
  }
};

// Four positions (coordinate arrays) through every test of the depth-tested observation but the
// depth comparison itself, with the operations of the one-at-a-time observation in its order (so
// the same floats and pixels): projection and front test, the depth pixel in the buffer, the
// distance, the crop-corrected image pixel in the buffer. Bit i of the result: position i passed;
// its distance, depth index, pixel offset and blend weight are stored.
inline int ViewFour(const FourWideFrame& f, const float* xs, const float* ys, const float* zs,
                    float* distance, int32_t* depthIndex, int32_t* pixel, float* weight) {
  const __m128 x = _mm_loadu_ps(xs);
  const __m128 y = _mm_loadu_ps(ys);
  const __m128 z = _mm_loadu_ps(zs);
  auto row = [&](int r) {
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(f.m[r][0], x), _mm_mul_ps(f.m[r][1], y)),
                                 _mm_mul_ps(f.m[r][2], z)),
                      f.m[r][3]);
  };
  const __m128 cw = row(3);
  const __m128 vx = _mm_div_ps(row(0), cw);
  const __m128 vy = _mm_div_ps(row(1), cw);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 sx = _mm_mul_ps(_mm_add_ps(vy, one), half);
  const __m128 sy = _mm_sub_ps(one, _mm_mul_ps(_mm_add_ps(vx, one), half));
  const __m128 tx = _mm_sub_ps(x, f.camera[0]);
  const __m128 ty = _mm_sub_ps(y, f.camera[1]);
  const __m128 tz = _mm_sub_ps(z, f.camera[2]);
  const __m128 facing =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(f.forward[0], tx), _mm_mul_ps(f.forward[1], ty)),
                 _mm_mul_ps(f.forward[2], tz));
  const __m128 zero = _mm_setzero_ps();
  auto inside = [&](__m128 v) { return _mm_and_ps(_mm_cmpgt_ps(v, zero), _mm_cmplt_ps(v, one)); };
  const __m128 front =
      _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(facing, zero), inside(sx)), inside(sy));
  // The distance from the camera: (camera - position), squared and summed in that order.
  const __m128 dx = _mm_sub_ps(f.camera[0], x);
  const __m128 dy = _mm_sub_ps(f.camera[1], y);
  const __m128 dz = _mm_sub_ps(f.camera[2], z);
  const __m128 d = _mm_sqrt_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
  const __m128 near =
      _mm_andnot_ps(_mm_cmpgt_ps(d, _mm_set1_ps(MeshPoint::FilterPointsFartherThan)),
                    _mm_castsi128_ps(_mm_set1_epi32(-1)));
  // Lanes that failed the front test compute nonsense addresses below; they are masked out.
  const __m128i depthAt =
      _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(sx, f.depthSize[0])),
                    MultiplyLow(_mm_cvttps_epi32(_mm_mul_ps(sy, f.depthSize[1])), f.depthWidth));
  const __m128i minusOne = _mm_set1_epi32(-1);
  const __m128 depthInBuffer = _mm_castsi128_ps(
      _mm_and_si128(_mm_cmpgt_epi32(depthAt, minusOne), _mm_cmpgt_epi32(f.depthValues, depthAt)));
  const __m128 imageY = _mm_div_ps(_mm_add_ps(_mm_mul_ps(sy, f.screenWidth), f.cropShift),
                                   f.adjustedWidth);
  const __m128i line =
      _mm_add_epi32(MultiplyLow(_mm_cvttps_epi32(_mm_mul_ps(imageY, f.imageSize[1])),
                                f.imageWidth),
                    _mm_cvttps_epi32(_mm_mul_ps(sx, f.imageSize[0])));
  const __m128i pixelAt = _mm_add_epi32(_mm_add_epi32(line, line), line);
  const __m128 pixelInBuffer = _mm_castsi128_ps(_mm_andnot_si128(
      _mm_cmpgt_epi32(pixelAt, f.lastPixel), _mm_cmpgt_epi32(pixelAt, minusOne)));
  const __m128 passed =
      _mm_and_ps(_mm_and_ps(_mm_and_ps(front, near), _mm_and_ps(depthInBuffer, inside(imageY))),
                 pixelInBuffer);
  _mm_storeu_ps(distance, d);
  _mm_storeu_ps(weight, EdgeWeightFour(sx, sy));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(depthIndex), depthAt);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), pixelAt);
  return _mm_movemask_ps(passed);
}

}  // namespace

PointsManager::PointsManager() { ResetDescriptionLocked(); }
PointsManager::~PointsManager() = default;

PointsManager& PointsManager::Instance() {
  // Never destroyed: a worker still finishing at exit must not find it gone.
  static PointsManager* const instance = new PointsManager();
  return *instance;
}

void PointsManager::ResetDescriptionLocked() {
  lowestPositionedPoint_ = Vector3(kInf);
  heightsPositionedPoint_ = Vector3(-kInf);
  boundsMin_ = Vector3(kMaxFloat);
  boundsMax_ = Vector3(-kMaxFloat);
  numberOfRegularPoints_ = 0;
  numberOfDenistyPoints_ = 0;
}

inline bool PointsManager::Observe(const Vector3& position, const CameraFrame& frame,
                                   Sample& sample) {
  const Vector3 screen = CameraHelper::WorldToScreen(position, frame.world2Screen);
  if (!CameraHelper::IsScreenPointInCameraViewFront(screen, position, frame.cameraPosition,
                                                    frame.cameraForward))
    return false;
  // The front test keeps screen.x and screen.y inside (0, 1), so both products fit an int32.
  const int32_t depthWidth = frame.depthImageSize.x;
  const int32_t depthHeight = frame.depthImageSize.y;
  const auto column = static_cast<int32_t>(screen.x * static_cast<float>(depthWidth));
  const auto row = static_cast<int32_t>(screen.y * static_cast<float>(depthHeight));
  const int64_t index = static_cast<int64_t>(column) + static_cast<int64_t>(depthWidth) * row;
  if (index < 0 || index >= static_cast<int64_t>(frame.depthImageInMeters.size())) return false;
  const float distance = engine::Distance(frame.cameraPosition, position);
  if (distance > MeshPoint::FilterPointsFartherThan) return false;
  if (std::fabs(distance - frame.depthImageInMeters[static_cast<size_t>(index)]) >
      kMaxDepthDifference)
    return false;
  const Vector2 at{screen.x, screen.y};
  const Color32 color = ColorsProvider::CalculateColor(frame.imageBuffer, frame.imageSize, at,
                                                       frame.screenWidth, frame.imageAdjustedWidth);
  if (color == ColorsProvider::ERROR_COLOR) return false;
  sample = {EdgeWeight(at), color};
  return true;
}

bool PointsManager::AddOrUpdatePoint(
    const Vector3& positionSnappedToGrid, const engine::Matrix4x4& world2Screen,
    const Vector3& cameraTransformPosition, const Vector3& cameraTransformForward,
    std::span<const float> depthImageInMeters, engine::Vector2Int depthImageSize,
    std::span<const uint8_t> imageBuffer, engine::Vector2Int imageSize, bool isDensityPoint,
    float screenWidth, float imageAdjustedWidth) {
  const CameraFrame frame{world2Screen,
                          cameraTransformPosition,
                          cameraTransformForward,
                          depthImageInMeters,
                          depthImageSize,
                          imageBuffer,
                          imageSize,
                          screenWidth,
                          imageAdjustedWidth};
  return AddOrUpdatePoint(positionSnappedToGrid, frame, isDensityPoint);
}

bool PointsManager::AddOrUpdatePoint(const Vector3& positionSnappedToGrid, const CameraFrame& frame,
                                     bool isDensityPoint) {
  Sample sample;
  if (!Observe(positionSnappedToGrid, frame, sample)) return false;
  auto lock = Lock();
  return ApplyLocked(positionSnappedToGrid, PointGrid::Locate(positionSnappedToGrid), sample,
                     isDensityPoint, nullptr);
}

int PointsManager::AddOrUpdatePoints(std::span<const Vector3> positions, const CameraFrame& frame,
                                     bool isDensityPoint, std::vector<Vector3>* addedPoints) {
  // A frame's candidates come in no useful order, and a frame's bricks, cell lists and points
  // with its camera and depth images outgrow the core's caches: taken in that order, each
  // observation would wait for several loads from far away. So the candidates are first grouped
  // by brick (stable, so observations of one cell keep their order) and the bricks ordered by
  // where they fall in the image. Taken brick by brick, neighbouring candidates sample
  // neighbouring pixels, and a brick is looked up once for all of its cells. The bricks go in
  // runs of about kRun candidates: a run is projected, then depth-tested and sampled with its
  // pixels prefetched, outside the lock, then applied under it as a pipeline of prefetches.
  struct Item {
    Vector3 position;
    Sample sample;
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
  constexpr size_t kRun = 256;
  // The scan worker's scratch, kept between frames.
  thread_local FrameBricks frameBricks;
  thread_local std::vector<float> runX, runY, runZ;
  thread_local std::vector<uint32_t> runCells;  // brick within the run << 8 | cell
  thread_local std::vector<float> distances, weights;
  thread_local std::vector<int32_t> depthIndex, pixel;
  thread_local std::vector<uint8_t> passed;  // a bit per candidate, four to a byte
  thread_local std::vector<Item> items;
  thread_local std::vector<Resolved> resolved;
  struct ActiveBrick {
    uint32_t brick;  // within the run
    uint32_t end;    // its items end here
  };
  thread_local std::vector<ActiveBrick> active;

  // Bricks in the order of the image rows they fall on, in bands of kBandRows depth rows, and
  // along the band: bricks next to each other then read the same pixel rows while they are still
  // in the cache.
  constexpr float kBandRows = 8.0f;
  const float bands = static_cast<float>(frame.depthImageSize.y) / kBandRows;
  const FourWideFrame wide(frame);
  // Kept between frames too: right after a floor is freed, even a small allocation can cost
  // milliseconds while the allocator consolidates. Emptied first, so that nothing left by a call
  // that threw is queued now.
  thread_local PendingQueues pending;
  pending.created.clear();
  pending.updated.clear();
  int added = 0;
  auto noteCreated = [&](const Vector3& position) {
    ++added;
    if (addedPoints != nullptr) addedPoints->push_back(position);
  };

  // One candidate the slow way: positions off the grid, and frames the four-wide path cannot
  // address.
  auto observeOne = [&](const Vector3& position) {
    Sample sample;
    if (!Observe(position, frame, sample)) return;
    auto lock = Lock();
    if (ApplyLocked(position, PointGrid::Locate(position), sample, isDensityPoint, &pending))
      noteCreated(position);
    pending.Flush(newMeshPointsToRender_, updatedMeshPointsToRender_);
  };
  if (!wide.addressable) {
    for (const Vector3& position : positions) observeOne(position);
    return added;
  }
  const float* const depth = frame.depthImageInMeters.data();
  const uint8_t* const image = frame.imageBuffer.data();

  frameBricks.Group(positions, [&](const FrameBricks::Brick& b) {
    const Vector3 centre(static_cast<float>(b.x) * 0.1f, static_cast<float>(b.y) * 0.1f,
                         static_cast<float>(b.z) * 0.1f);
    const Vector3 s = CameraHelper::WorldToScreen(centre, frame.world2Screen);
    // 8 bits each: the band, and the depth column. Bricks behind the camera or off the image go
    // anywhere; NaN goes to 0.
    auto byte = [](float v) { return v > 0.0f ? static_cast<uint32_t>(std::min(v, 255.0f)) : 0u; };
    return byte(s.y * bands) << 8 | byte(s.x * static_cast<float>(frame.depthImageSize.x));
  });
  const std::span<const FrameBricks::Brick> bricks = frameBricks.Bricks();
  const std::span<const FrameBricks::Record> records = frameBricks.Records();
  for (size_t first = 0; first < bricks.size();) {
    // The run: whole bricks, at least kRun candidates unless the frame ends first, as coordinate
    // arrays padded to a multiple of four with the run's last position.
    size_t last = first;
    size_t n = 0;
    while (last < bricks.size() && n < kRun) {
      const FrameBricks::Brick& b = bricks[last];
      const size_t m = b.end - b.begin;
      if (runX.size() < n + m + 4)
        for (auto* v : {&runX, &runY, &runZ}) v->resize(2 * (n + m + 4));
      if (runCells.size() < n + m) runCells.resize(2 * (n + m));
      FrameBricks::PositionsOf(b, &records[b.begin], m, &runX[n], &runY[n], &runZ[n]);
      const auto rel = static_cast<uint32_t>(last - first);
      for (size_t r = 0; r < m; ++r)
        runCells[n + r] =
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
      runX[k] = runX[n - 1];
      runY[k] = runY[n - 1];
      runZ[k] = runZ[n - 1];
    }
    if (distances.size() < padded)
      for (auto* v : {&distances, &weights}) v->resize(2 * padded);
    if (depthIndex.size() < padded)
      for (auto* v : {&depthIndex, &pixel}) v->resize(2 * padded);
    if (passed.size() < padded / 4) passed.resize(padded / 2);
    if (items.size() < n) items.resize(2 * n);
    // Raw pointers: stores through the byte arrays could otherwise alias every vector's insides.
    float* const dist = distances.data();
    float* const weight = weights.data();
    int32_t* const at = depthIndex.data();
    int32_t* const px = pixel.data();
    uint8_t* const pass = passed.data();
    for (size_t k = 0; k < padded; k += 4)
      pass[k / 4] = static_cast<uint8_t>(
          ViewFour(wide, &runX[k], &runY[k], &runZ[k], dist + k, at + k, px + k, weight + k));
    auto passes = [pass](size_t k) { return (pass[k / 4] >> (k % 4)) & 1; };
    Item* const out = items.data();
    const uint32_t* const cells = runCells.data();
    size_t count = 0;
    constexpr size_t kAhead = 48;
    for (size_t k = 0; k < n + kAhead; ++k) {
      if (k < n && passes(k)) {
        __builtin_prefetch(depth + at[k]);
        __builtin_prefetch(image + px[k]);
      }
      if (k < kAhead || !passes(k - kAhead)) continue;
      const size_t c = k - kAhead;
      if (std::fabs(dist[c] - depth[at[c]]) > kMaxDepthDifference) continue;
      Item& item = out[count++];
      item.sample = {weight[c], ColorsProvider::PixelColor(image + px[c])};
      item.position = {runX[c], runY[c], runZ[c]};
      item.brick = cells[c] >> 8;
      item.cell = static_cast<int32_t>(cells[c] & 0xffu);
      item.found = MeshPointPool::kNone;
    }
    if (count == 0) continue;

    // The run's bricks that kept any items, and where their items end; then, under the lock, a
    // pipeline over them: the table slot of brick k + 3, the record and cell list of k + 2, the
    // points of k + 1, and the items of k applied.
    active.clear();
    for (size_t j = 0; j < count; ++j) {
      if (j == 0 || items[j].brick != items[j - 1].brick) active.push_back({items[j].brick, 0});
      active.back().end = static_cast<uint32_t>(j + 1);
    }
    resolved.resize(run.size());
    auto lock = Lock();
    auto current = [&](uint32_t rel) {
      Resolved& r = resolved[rel];
      if (r.brick != nullptr && r.generation != grid_.BrickGeneration()) {
        r.brick = grid_.FindBrick(run[rel].key);
        r.generation = grid_.BrickGeneration();
      }
      return r.brick;
    };
    const size_t bricksInRun = active.size();
    for (size_t k = 0; k < bricksInRun + 3; ++k) {
      if (k < bricksInRun) grid_.Prefetch(run[active[k].brick].key);
      if (k >= 1 && k - 1 < bricksInRun) {
        const uint32_t rel = active[k - 1].brick;
        PointGrid::Brick* b = grid_.FindBrick(run[rel].key);
        resolved[rel] = {b, grid_.BrickGeneration()};
        if (b != nullptr) __builtin_prefetch(b->cells.get());
      }
      if (k >= 2 && k - 2 < bricksInRun) {
        const ActiveBrick& a = active[k - 2];
        if (const PointGrid::Brick* b = current(a.brick); b != nullptr) {
          for (size_t j = k - 2 == 0 ? 0 : active[k - 3].end; j < a.end; ++j) {
            items[j].found = b->Find(items[j].cell);
            if (items[j].found != MeshPointPool::kNone)
              __builtin_prefetch(pool_.Address(items[j].found), 1);
          }
        }
      }
      if (k < 3) continue;
      const ActiveBrick& a = active[k - 3];
      const GridKey& key = run[a.brick].key;
      for (size_t j = k - 3 == 0 ? 0 : active[k - 4].end; j < a.end; ++j) {
        const Item& item = items[j];
        // Points are never taken out while the lock is held, so a point found is still there; a
        // cell found empty may have been filled by an earlier observation of this brick.
        uint32_t index = item.found;
        PointGrid::Brick* b = nullptr;
        if (index == MeshPointPool::kNone) {
          b = current(a.brick);
          if (b != nullptr) index = b->Find(item.cell);
        }
        if (index != MeshPointPool::kNone) {
          UpdateExistingLocked(pool_[index], item.position, item.sample, &pending);
          continue;
        }
        CreateLocked(item.position, {key, item.cell}, item.sample.color, isDensityPoint, &pending,
                     b);
        if (b == nullptr) resolved[a.brick] = {grid_.FindBrick(key), grid_.BrickGeneration()};
        noteCreated(item.position);
      }
    }
    pending.Flush(newMeshPointsToRender_, updatedMeshPointsToRender_);
  }

  // Positions off the grid are exact keys of the side table: one at a time.
  for (const uint32_t index : frameBricks.OffGrid()) observeOne(positions[index]);
  return added;
}

bool PointsManager::AddOrUpdatePoint(const Vector3& snappedToGridPosition,
                                     const engine::Matrix4x4& world2Screen,
                                     const Vector3& cameraPosition,
                                     std::span<const uint8_t> imageBuffer,
                                     engine::Vector2Int imageSize, bool isDensityPoint,
                                     float screenWidth, float imageAdjustedWidth) {
  const Vector3 screen = CameraHelper::WorldToScreen(snappedToGridPosition, world2Screen);
  return AddPointAndApplyColor(snappedToGridPosition, world2Screen, cameraPosition, imageBuffer,
                               imageSize, {screen.x, screen.y}, isDensityPoint, screenWidth,
                               imageAdjustedWidth);
}

bool PointsManager::AddPointAndApplyColor(const Vector3& snappedToGridPosition,
                                          const engine::Matrix4x4& /*world2Screen*/,
                                          const Vector3& /*cameraPosition*/,
                                          std::span<const uint8_t> imageBuffer,
                                          engine::Vector2Int imageSize, const Vector2& screenPoint,
                                          bool isDensityPoint, float screenWidth,
                                          float imageAdjustedWidth) {
  const Color32 color = ColorsProvider::CalculateColor(imageBuffer, imageSize, screenPoint,
                                                       screenWidth, imageAdjustedWidth);
  if (color == ColorsProvider::ERROR_COLOR) return false;
  auto lock = Lock();
  return ApplyLocked(snappedToGridPosition, PointGrid::Locate(snappedToGridPosition),
                     Sample{EdgeWeight(screenPoint), color}, isDensityPoint, nullptr);
}

void PointsManager::PendingQueues::Flush(MeshPointQueue& newQueue, MeshPointQueue& updatedQueue) {
  newQueue.Enqueue(created);
  updatedQueue.Enqueue(updated);
  created.clear();
  updated.clear();
}

bool PointsManager::ApplyLocked(const Vector3& position, const PointGrid::Location& at,
                                const Sample& sample, bool isDensityPoint, PendingQueues* pending) {
  const uint32_t index = grid_.Find(at, position);
  if (index == MeshPointPool::kNone) {
    CreateLocked(position, at, sample.color, isDensityPoint, pending);
    return true;
  }
  UpdateExistingLocked(pool_[index], position, sample, pending);
  return false;
}

inline void PointsManager::UpdateExistingLocked(MeshPoint& point, const Vector3& position,
                                                const Sample& sample, PendingQueues* pending) {
  Color32 color = sample.color;
  if (point.IsActive) {
    color = BlendWithWeight(sample.color, point.VertexValue.color, sample.weight);
  } else {
    // Seen again after a removal: it starts over, and it is part of the floor's totals again.
    point.IsActive = true;
    point.Observations = 0;
    if (point.IsDensityPoint)
      ++numberOfDenistyPoints_;
    else
      ++numberOfRegularPoints_;
  }
  point.VertexValue = MeshPoint::Vertex(position, color);
  point.Observations += 1;
  if (point.PointCloud != nullptr) {
    if (pending != nullptr)
      pending->updated.push_back(&point);
    else
      updatedMeshPointsToRender_.Enqueue(&point);
  }
}

MeshPoint& PointsManager::CreateLocked(const Vector3& position, const PointGrid::Location& at,
                                       Color32 color, bool isDensityPoint, PendingQueues* pending,
                                       PointGrid::Brick* brick) {
  const uint32_t index = pool_.Add(position, color, isDensityPoint);
  try {
    grid_.Insert(at, index, brick);
  } catch (...) {
    pool_.RemoveLast();
    throw;
  }
  MeshPoint& point = pool_[index];
  if (pending != nullptr)
    pending->created.push_back(&point);
  else
    newMeshPointsToRender_.Enqueue(&point);
  UpdateMeshDescriptionLocked(point, isDensityPoint);
  return point;
}

MeshPoint& PointsManager::LoadNewMeshPoint(const Vector3& position, Color32 colorToSet,
                                           bool isDensityPoint) {
  auto lock = Lock();
  const PointGrid::Location at = PointGrid::Locate(position);
  if (grid_.Find(at, position) != MeshPointPool::kNone)
    throw std::invalid_argument("An item with the same key has already been added. Key: " +
                                engine::ToString(position, 2));
  return CreateLocked(position, at, colorToSet, isDensityPoint, nullptr);
}

void PointsManager::UpdateMeshDescription(const MeshPoint& newMeshPoint, bool isDensityPoint) {
  auto lock = Lock();
  UpdateMeshDescriptionLocked(newMeshPoint, isDensityPoint);
}

void PointsManager::UpdateMeshDescriptionLocked(const MeshPoint& point, bool isDensityPoint) {
  const Vector3& p = point.VertexValue.position;
  if (lowestPositionedPoint_.y > p.y) lowestPositionedPoint_ = p;
  if (p.y > heightsPositionedPoint_.y) heightsPositionedPoint_ = p;
  for (int i = 0; i < 3; ++i) {
    if (p[i] < boundsMin_[i]) boundsMin_[i] = p[i];
    if (p[i] > boundsMax_[i]) boundsMax_[i] = p[i];
  }
  if (isDensityPoint)
    ++numberOfDenistyPoints_;
  else
    ++numberOfRegularPoints_;
}

void PointsManager::RemovePoint(const Vector3& vertToRemove) {
  auto lock = Lock();
  const uint32_t index = grid_.Find(vertToRemove);
  if (index == MeshPointPool::kNone) return;
  MeshPoint& point = pool_[index];
  if (!point.IsActive) return;
  point.IsActive = false;
  if (point.IsDensityPoint)
    --numberOfDenistyPoints_;
  else
    --numberOfRegularPoints_;
  meshPointsToRemove_.Enqueue(&point);
}

void PointsManager::ReactivatePoint(const Vector3& vertToReactivate) {
  auto lock = Lock();
  const uint32_t index = grid_.Find(vertToReactivate);
  if (index == MeshPointPool::kNone) return;
  MeshPoint& point = pool_[index];
  if (point.IsActive) return;
  point.IsActive = true;
  if (point.IsDensityPoint)
    ++numberOfDenistyPoints_;
  else
    ++numberOfRegularPoints_;
  if (point.PointCloud != nullptr) updatedMeshPointsToRender_.Enqueue(&point);
}

void PointsManager::RemoveAllPoints() {
  auto lock = Lock();
  // The queues point into the pool: they go with it.
  newMeshPointsToRender_.Clear();
  updatedMeshPointsToRender_.Clear();
  meshPointsToRemove_.Clear();
  grid_.Clear();
  pool_.Clear();
  ResetDescriptionLocked();
}

void PointsManager::Reserve(int32_t points) {
  if (points <= 0) return;
  auto lock = Lock();
  grid_.Reserve(static_cast<size_t>(points));
}

bool PointsManager::RayCastPer10Cm(const Vector3& origin, const Vector3& target,
                                   Vector3& hit) const {
  auto lock = Lock();
  const Vector3 toTarget = target - origin;
  const Vector3 far = target + engine::Normalized(toTarget) * 0.5f;
  Vector3 cur = engine::MoveTowards(origin, far, -0.1f);
  hit = engine::vec::Zero;
  bool inBucket = false;
  while (engine::Distance(far, cur) > 0.1f) {
    const Vector3 next = engine::MoveTowards(cur, far, 0.1f);
    if (next == cur) return false;  // far from the origin a step no longer moves: give up
    cur = next;
    if (grid_.HasBrick(GridKey::Of(MeshPoint::SnapToGrid(cur, MeshPoint::SNAP_PRECISION_10cm)))) {
      inBucket = true;
      break;
    }
  }
  if (!inBucket) return false;
  cur = engine::MoveTowards(cur, far, -0.1f);
  const Vector3 end = cur + toTarget * 0.2f;
  while (engine::Distance(end, cur) > 0.02f) {
    const Vector3 next = engine::MoveTowards(cur, end, 0.02f);
    if (next == cur) return false;
    cur = next;
    const Vector3 key = MeshPoint::SnapToGrid(cur);
    if (grid_.Find(key) != MeshPointPool::kNone) {
      hit = key;
      return true;
    }
  }
  return false;
}

std::optional<std::vector<MeshPoint*>> PointsManager::GetPointsAroundMe(
    const Vector3& snappedPer10cm) const {
  auto lock = Lock();
  std::vector<MeshPoint*> points;
  auto& pool = const_cast<MeshPointPool&>(pool_);
  if (!grid_.ForEachInBrick(GridKey::Of(snappedPer10cm),
                            [&](uint32_t index) { points.push_back(&pool[index]); }))
    return std::nullopt;
  return points;
}

void PointsManager::UpdateColorForPoint(MeshPoint& meshPoint, Color32 colorToSet,
                                        const Vector3& screenPoint) {
  auto lock = Lock();
  if (!meshPoint.IsActive) return;
  meshPoint.VertexValue.color =
      AverageColor(colorToSet, meshPoint.VertexValue.color, {screenPoint.x, screenPoint.y});
  if (meshPoint.PointCloud != nullptr) updatedMeshPointsToRender_.Enqueue(&meshPoint);
}

Color32 PointsManager::AverageColor(Color32 colorToSet, Color32 existingColor,
                                    const Vector2& screenPoint) {
  return BlendWithWeight(colorToSet, existingColor, EdgeWeight(screenPoint));
}

Vector3 PointsManager::LowestPositionedPoint() const {
  auto lock = Lock();
  return lowestPositionedPoint_;
}
void PointsManager::SetLowestPositionedPoint(const Vector3& v) {
  auto lock = Lock();
  lowestPositionedPoint_ = v;
}
Vector3 PointsManager::HeightsPositionedPoint() const {
  auto lock = Lock();
  return heightsPositionedPoint_;
}
void PointsManager::SetHeightsPositionedPoint(const Vector3& v) {
  auto lock = Lock();
  heightsPositionedPoint_ = v;
}
Vector3 PointsManager::BoundsMin() const {
  auto lock = Lock();
  return boundsMin_;
}
void PointsManager::SetBoundsMin(const Vector3& v) {
  auto lock = Lock();
  boundsMin_ = v;
}
Vector3 PointsManager::BoundsMax() const {
  auto lock = Lock();
  return boundsMax_;
}
void PointsManager::SetBoundsMax(const Vector3& v) {
  auto lock = Lock();
  boundsMax_ = v;
}
int32_t PointsManager::NumberOfRegularPoints() const {
  auto lock = Lock();
  return numberOfRegularPoints_;
}
void PointsManager::SetNumberOfRegularPoints(int32_t n) {
  auto lock = Lock();
  numberOfRegularPoints_ = n;
}
int32_t PointsManager::NumberOfDenistyPoints() const {
  auto lock = Lock();
  return numberOfDenistyPoints_;
}
void PointsManager::SetNumberOfDenistyPoints(int32_t n) {
  auto lock = Lock();
  numberOfDenistyPoints_ = n;
}

Vector3 PointsManager::Center() const {
  auto lock = Lock();
  // For an empty manager max - min overflows, so every component is -infinity.
  return {boundsMin_.x + (boundsMax_.x - boundsMin_.x) * 0.5f,
          boundsMin_.y + (boundsMax_.y - boundsMin_.y) * 0.5f,
          boundsMin_.z + (boundsMax_.z - boundsMin_.z) * 0.5f};
}

bool PointsManager::IsEmpty() const {
  auto lock = Lock();
  return grid_.Empty();
}

int32_t PointsManager::Count() const {
  auto lock = Lock();
  return static_cast<int32_t>(grid_.Size());
}

MeshPoint* PointsManager::Find(const Vector3& position) {
  auto lock = Lock();
  const uint32_t index = grid_.Find(position);
  return index == MeshPointPool::kNone ? nullptr : &pool_[index];
}

PointsManager::SavingSnapshot PointsManager::TakeSavingSnapshot() const {
  auto lock = Lock();
  SavingSnapshot s;
  size_t regular = 0;
  size_t density = 0;
  for (const MeshPoint& p : pool_) {
    if (!p.IsActive) continue;
    if (p.IsDensityPoint)
      ++density;
    else
      ++regular;
  }
  s.RegularPoints.reserve(regular);
  s.DensityPoints.reserve(density);
  for (const MeshPoint& p : pool_) {
    if (!p.IsActive) continue;
    (p.IsDensityPoint ? s.DensityPoints : s.RegularPoints).push_back(p.VertexValue);
  }
  s.LowestPositionedPoint = lowestPositionedPoint_;
  s.HeightsPositionedPoint = heightsPositionedPoint_;
  s.BoundsMin = boundsMin_;
  s.BoundsMax = boundsMax_;
  s.Center = Center();
  s.NumberOfRegularPoints = numberOfRegularPoints_;
  s.NumberOfDenistyPoints = numberOfDenistyPoints_;
  return s;
}

}  // namespace havrelo

/*
 * Turns sampled depth images into world points, then peels planes off that cloud until one fits as
 * the surface under the camera path. FindUp drives the search: Largest proposes a plane and refits
 * it, FindUp tests it against all camera positions, and a rejected plane's points are erased so
 * that the next round finds another. The random state is passed by reference, so successive rounds
 * continue one sequence.
 */
#include "capture/UpFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "capture/PngImage.h"

namespace capture {

namespace {

constexpr int kFrames = 24;       // frames spread over the recording
constexpr int kPixelStep = 6;     // every 6th pixel of every 6th row
constexpr float kInlier = 0.03f;  // metres from a plane
constexpr int kPlanes = 6;
constexpr int kTries = 300;
constexpr size_t kCountSample = 4000;

struct Plane {
  engine::Vector3 n;
  float d = 0.0f;  // n . p + d = 0
  size_t inliers = 0;
};

// Xorshift step: the state must start non-zero, because zero maps to itself and would pick index 0
// every time.
uint64_t Next(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

size_t CountNear(const std::vector<engine::Vector3>& pts, const Plane& p, size_t stride) {
  size_t n = 0;
  for (size_t i = 0; i < pts.size(); i += stride)
    if (std::fabs(engine::Dot(p.n, pts[i]) + p.d) < kInlier) ++n;
  return n;
}

// Scores planes through random point triples on a strided subset, then replaces the winner's score
// with its full inlier count. Fewer than three points, or no usable triple, gives zero inliers.
Plane Largest(const std::vector<engine::Vector3>& pts, uint64_t& rng) {
  Plane best;
  if (pts.size() < 3) return best;
  // With 40000 points the stride is 10, so each try tests 4000 of them; below 8000 points it is 1.
  const size_t stride = std::max<size_t>(1, pts.size() / kCountSample);
  for (int t = 0; t < kTries; ++t) {
    const engine::Vector3& a = pts[Next(rng) % pts.size()];
    const engine::Vector3& b = pts[Next(rng) % pts.size()];
    const engine::Vector3& c = pts[Next(rng) % pts.size()];
    const engine::Vector3 n = engine::Cross(b - a, c - a);
    const float len = engine::Magnitude(n);
    // Repeated picks, or points nearly in a line, span no plane and would mean dividing by almost
    // nothing.
    if (len < 1e-4f) continue;
    Plane p{n / len, 0.0f, 0};
    p.d = -engine::Dot(p.n, a);
    p.inliers = CountNear(pts, p, stride);
    if (p.inliers > best.inliers) best = p;
  }
  if (best.inliers == 0) return best;
  // Refit the normal to all its points: the mean and the smallest spread direction, by a few
  // rounds of inverse iteration on the covariance.
  engine::Vector3 mean{};
  size_t n = 0;
  for (const auto& q : pts)
    if (std::fabs(engine::Dot(best.n, q) + best.d) < kInlier) {
      mean += q;
      ++n;
    }
  mean /= static_cast<float>(n);
  glm::dmat3 cov(0.0);
  for (const auto& q : pts)
    if (std::fabs(engine::Dot(best.n, q) + best.d) < kInlier) {
      const glm::dvec3 e = glm::dvec3(q - mean);
      cov += glm::outerProduct(e, e);
    }
  // The small diagonal term keeps the matrix invertible when the points are perfectly flat.
  // Multiplying by the inverse stretches the least-spread direction most: spreads of 50, 40 and
  // 0.1 favour the third by at least 400 to 1 per round.
  const glm::dmat3 inv = glm::inverse(cov + glm::dmat3(1e-9));
  glm::dvec3 v(best.n);
  for (int i = 0; i < 8; ++i) v = glm::normalize(inv * v);
  best.n = engine::Vector3(v);
  best.d = -engine::Dot(best.n, mean);
  best.inliers = n;
  return best;
}

}  // namespace

bool FindUp(const Recording& rec, UpFinding& out, std::string& error) {
  std::vector<engine::Vector3> points, cameras;
  for (const RecordedFrame& f : rec.frames) cameras.push_back(f.pose.position);
  const size_t count = rec.frames.size();
  PngImage img;
  std::string readError;
  int read = 0;
  // The index is count * i / 24: 240 frames give 0, 10, 20 and so on, while fewer than 24 give
  // repeats.
  for (int i = 0; i < kFrames && count > 0; ++i) {
    const RecordedFrame& f =
        rec.frames[std::min(count - 1, count * static_cast<size_t>(i) / kFrames)];
    if (!ReadPng(f.depthFile, img, readError) || img.channels != 1 || img.bitDepth != 16) continue;
    ++read;
    const Intrinsics k = rec.colour.ScaledTo(img.width, img.height);
    for (int r = kPixelStep / 2; r < img.height; r += kPixelStep)
      for (int c = kPixelStep / 2; c < img.width; c += kPixelStep) {
        const float z = static_cast<float>(img.samples[static_cast<size_t>(r) * img.width + c] /
                                           rec.depthUnitsPerMetre);
        // Written as a negation so that NaN is rejected too; a sample of 0 gives depth 0 and is
        // dropped here.
        if (!(z > 0.1f) || z > 6.0f) continue;
        const engine::Vector3 cam{static_cast<float>((c - k.cx) / k.fx) * z,
                                  static_cast<float>((r - k.cy) / k.fy) * z, z};
        points.push_back(f.pose.position + engine::Rotate(f.pose.rotation, cam));
      }
  }
  if (read == 0 || points.size() < 100) {
    error = "cannot find which way is up: too little depth could be read" +
            (readError.empty() ? std::string() : " (" + readError + ")");
    return false;
  }
  // A fixed seed makes the same recording give the same answer.
  uint64_t rng = 0x9E3779B97F4A7C15ull;
  const Plane* floor = nullptr;
  std::vector<Plane> planes;
  planes.reserve(kPlanes);
  for (int p = 0; p < kPlanes && points.size() >= 100; ++p) {
    Plane plane = Largest(points, rng);
    if (plane.inliers < 50) break;
    // The cameras' heights over it, with the normal turned towards them.
    double sum = 0.0, sq = 0.0;
    for (const auto& c : cameras) {
      const double h = engine::Dot(plane.n, c) + plane.d;
      sum += h;
      sq += h * h;
    }
    const double mean = sum / static_cast<double>(cameras.size());
    if (mean < 0.0) {
      plane.n = -plane.n;
      plane.d = -plane.d;
    }
    // mean keeps its sign from before the flip, hence the magnitudes below; the spread does not
    // depend on it.
    const double spread = std::sqrt(std::max(0.0, sq / cameras.size() - mean * mean));
    size_t within = 0;
    for (const auto& c : cameras) {
      const float h = engine::Dot(plane.n, c) + plane.d;
      if (h > 0.2f && h < 3.0f) ++within;
    }
    planes.push_back(plane);
    // Nine tenths of the cameras must be in range, rounded down (25 cameras need 22), and heights
    // averaging 1.2 m must spread by less than 0.3 m.
    if (floor == nullptr && within >= cameras.size() * 9 / 10 && spread < 0.25 * std::fabs(mean)) {
      floor = &planes.back();
      out.up = plane.n;
      out.floorPoints = static_cast<int>(plane.inliers);
      out.cameraHeight = static_cast<float>(std::fabs(mean));
      break;
    }
    std::erase_if(points, [&](const engine::Vector3& q) {
      return std::fabs(engine::Dot(plane.n, q) + plane.d) < kInlier;
    });
  }
  if (floor == nullptr) {
    error = "cannot find which way is up: no level plane lies below the camera's path";
    return false;
  }
  return true;
}

}  // namespace capture

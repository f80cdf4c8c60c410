#pragma once
// A realistic camera frame for the scan benchmarks: a 6 x 2.6 x 6 m room seen from inside,
// 50,000 candidate cells in random (hash set) order, 20 % of them new, a 480 x 360 camera image
// and a 256 x 192 depth image ray-cast from the same room, and background points (the surfaces of
// other rooms) to sweep the map size.

#include <algorithm>
#include <cstdio>
#include <random>
#include <span>
#include <tuple>
#include <vector>

#include "common/TestCamera.h"
#include "scanning/ARDensePointCloud.h"
#include "scanning/CameraHelper.h"
#include "scanning/PointsManager.h"

namespace havrelo::bench {

using engine::Vector3;

constexpr int kCandidates = 50000;
constexpr int kNew = kCandidates / 5;
constexpr int kMaxBackground = 5000000;
constexpr Vector3 kRoomMin{-3.0f, 0.0f, -3.0f};
constexpr Vector3 kRoomMax{3.0f, 2.6f, 3.0f};

struct Room {
  test::TestCamera camera;
  std::vector<float> depth;
  std::vector<uint8_t> image;
  std::vector<Vector3> candidates;  // the first kCandidates - kNew exist before the frame
  std::vector<Vector3> background;  // cells elsewhere in the home
  PointsManager::CameraFrame frame;

  Room() : depth(256 * 192), image(480 * 360 * 3) {
    camera.position = {0.2f, 1.4f, -1.6f};
    camera.rotation = engine::Euler(8.0f, 5.0f, 0.0f);
    std::mt19937 rng(42);
    for (auto& b : image) b = static_cast<uint8_t>(rng() % 250);
    CastDepth();
    const engine::Matrix4x4 w2s = camera.world2Screen();
    // Every 2 cm cell of the six faces that the camera sees within 5 m.
    std::vector<Vector3> seen;
    auto face = [&](int axis, float at, int u, int v) {
      const float uMin = kRoomMin[u], uMax = kRoomMax[u], vMin = kRoomMin[v], vMax = kRoomMax[v];
      for (float a = uMin; a <= uMax; a += 0.02f)
        for (float b = vMin; b <= vMax; b += 0.02f) {
          Vector3 p;
          p[axis] = at;
          p[u] = a;
          p[v] = b;
          p = MeshPoint::SnapToGrid(p);
          if (CameraHelper::IsWorldPointInCameraViewFront(p, w2s, camera.position,
                                                          camera.forward()) &&
              engine::Distance(p, camera.position) <= 5.0f)
            seen.push_back(p);
        }
    };
    for (int axis = 0; axis < 3; ++axis) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      face(axis, kRoomMin[axis], u, v);
      face(axis, kRoomMax[axis], u, v);
    }
    std::sort(seen.begin(), seen.end(), [](const Vector3& a, const Vector3& b) {
      return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    });
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    std::shuffle(seen.begin(), seen.end(), rng);
    if (seen.size() < static_cast<size_t>(kCandidates))
      std::fprintf(stderr, "only %zu visible cells\n", seen.size());
    candidates.assign(seen.begin(), seen.begin() + std::min<size_t>(seen.size(), kCandidates));
    // Other rooms, out of view from x = 10 m: the walls, floor and ceiling of 4 x 2.6 x 4 m rooms,
    // each surface one cell thick, as a scan of flat walls leaves them (the sparsest bricks).
    for (int room = 0; background.size() < static_cast<size_t>(kMaxBackground); ++room) {
      const int ox = 500 + 210 * (room % 6);
      const int oz = -600 + 210 * (room / 6);
      for (int i = 0; i <= 200; ++i)
        for (int j = 0; j <= 130; ++j)
          for (int k = 0; k <= 200; ++k) {
            const bool surface = i == 0 || i == 200 || j == 0 || j == 130 || k == 0 || k == 200;
            if (!surface && k == 1) k = 199;  // skip the inside of the room
            if (!surface) continue;
            background.push_back({static_cast<float>(ox + i) / 50.0f, static_cast<float>(j) / 50.0f,
                                  static_cast<float>(oz + k) / 50.0f});
          }
    }
    background.resize(kMaxBackground);
    std::shuffle(background.begin(), background.end(), rng);

    frame = camera.Frame(depth, image, 1080.0f, 2340.0f / (640.0f / 480.0f));
  }

  // Depth along the optical axis to the room's wall through each depth pixel, as a phone's depth
  // image holds it.
  void CastDepth() {
    const engine::Matrix4x4 p = camera.projection();
    const engine::Matrix4x4 c2w = camera.cameraToWorld();
    for (int r = 0; r < 192; ++r)
      for (int c = 0; c < 256; ++c) {
        const float sx = (static_cast<float>(c) + 0.5f) / 256.0f;
        const float sy = (static_cast<float>(r) + 0.5f) / 192.0f;
        const float ndcY = 2.0f * sx - 1.0f;  // the inverse of the screen mapping
        const float ndcX = 1.0f - 2.0f * sy;
        const Vector3 dir = c2w.MultiplyVector({ndcX / p(0, 0), ndcY / p(1, 1), -1.0f});
        float t = 1e30f;
        for (int a = 0; a < 3; ++a) {
          if (dir[a] > 0.0f) t = std::min(t, (kRoomMax[a] - camera.position[a]) / dir[a]);
          if (dir[a] < 0.0f) t = std::min(t, (kRoomMin[a] - camera.position[a]) / dir[a]);
        }
        depth[static_cast<size_t>(r * 256 + c)] = t * engine::Dot(dir, camera.forward());
      }
  }

  // The cells of the room seen before the frame, and backgroundCount others. The room's cells are
  // loaded in random order, or with existingByObservation created by observing them as a scan
  // does (which stores them in brick order).
  void Fill(PointsManager& pm, int backgroundCount, bool existingByObservation = false) const {
    pm.RemoveAllPoints();
    if (existingByObservation)
      pm.AddOrUpdatePoints(std::span(candidates).first(kCandidates - kNew), frame, false);
    else
      for (int i = 0; i < kCandidates - kNew; ++i)
        pm.LoadNewMeshPoint(candidates[static_cast<size_t>(i)], {100, 100, 100, 255}, false);
    for (int i = 0; i < backgroundCount; ++i)
      pm.LoadNewMeshPoint(background[static_cast<size_t>(i)], {50, 50, 50, 255}, false);
    // As after a drain: nothing queued, every point drawn.
    static ARDensePointCloud drawn;
    MeshPoint* point = nullptr;
    while (pm.NewMeshPointsToRender().TryDequeue(point)) point->PointCloud = &drawn;
  }
};

}  // namespace havrelo::bench

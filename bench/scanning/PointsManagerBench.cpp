// The hot paths of a scan: one camera frame's observations through the points manager, the ray
// march, loading a floor and draining new points into a render buffer. The frame is realistic: a
// 6 x 2.6 x 6 m room seen from inside, 50,000 candidate cells in random (hash set) order, 20 % of
// them new, a 480 x 360 camera image and a 256 x 192 depth image ray-cast from the same room.
// Background points (the surfaces of other rooms) sweep the map size from 1e3 to 2e6; the memory
// figures go to 5e6.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "BenchRoom.h"
#include "PclVoxelGridReference.h"
#include "common/TempFolder.h"
#include "common/TestCamera.h"
#include "engine/scene/Scene.h"
#include "scanning/ARDensePointCloud.h"
#include "scanning/ARDensePointCloudMeshVisualizer.h"
#include "scanning/CameraHelper.h"
#include "scanning/ColorsProvider.h"
#include "scanning/PointsManager.h"

namespace havrelo {
namespace {

using engine::Vector3;
using bench::kCandidates;
using bench::kMaxBackground;
using bench::kNew;
using bench::kRoomMax;
using bench::kRoomMin;
using bench::Room;

// Positions with a colour each from the camera image, as the reference filters take them.
std::vector<bench::ColouredPoint> Coloured(const Room& room, std::span<const Vector3> positions) {
  std::vector<bench::ColouredPoint> points;
  points.reserve(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const Vector3& p = positions[i];
    const uint8_t* c = &room.image[(i % (480 * 360)) * 3];
    points.push_back({p.x, p.y, p.z, c[0], c[1], c[2]});
  }
  return points;
}

const Room& TheRoom() {
  static const Room room;
  return room;
}

void FrameCounters(benchmark::State& state, int accepted, int created) {
  state.SetItemsProcessed(state.iterations() * kCandidates);
  state.counters["ns/candidate"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCandidates,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["accepted"] = accepted;
  state.counters["new"] = created;
}

// One call per candidate, as the scan worker makes them.
void BM_Frame_PerCall(benchmark::State& state) {
  const Room& room = TheRoom();
  PointsManager pm;
  const auto& f = room.frame;
  int created = 0;
  int accepted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    room.Fill(pm, static_cast<int>(state.range(0)));
    const size_t queued = pm.UpdatedMeshPointsToRender().Count();
    state.ResumeTiming();
    created = 0;
    for (const Vector3& p : room.candidates)
      created += pm.AddOrUpdatePoint(p, f.world2Screen, f.cameraPosition, f.cameraForward,
                                     f.depthImageInMeters, f.depthImageSize, f.imageBuffer,
                                     f.imageSize, false, f.screenWidth, f.imageAdjustedWidth);
    state.PauseTiming();
    accepted = created + static_cast<int>(pm.UpdatedMeshPointsToRender().Count() - queued);
    pm.UpdatedMeshPointsToRender().Clear();
    state.ResumeTiming();
  }
  FrameCounters(state, accepted, created);
}

// The whole frame in one call.
void BM_Frame_Batch(benchmark::State& state) {
  const Room& room = TheRoom();
  PointsManager pm;
  std::vector<Vector3> added;
  added.reserve(kCandidates);
  int created = 0;
  int accepted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    room.Fill(pm, static_cast<int>(state.range(0)));
    added.clear();
    state.ResumeTiming();
    created = pm.AddOrUpdatePoints(room.candidates, room.frame, false, &added);
    state.PauseTiming();
    accepted = created + static_cast<int>(pm.UpdatedMeshPointsToRender().Count());
    pm.UpdatedMeshPointsToRender().Clear();
    state.ResumeTiming();
  }
  FrameCounters(state, accepted, created);
}

// The per-candidate work that needs no map: projection, front test, depth test, colour sample.
void BM_Frame_TestsOnly(benchmark::State& state) {
  const Room& room = TheRoom();
  const auto& f = room.frame;
  int accepted = 0;
  for (auto _ : state) {
    accepted = 0;
    for (const Vector3& p : room.candidates) {
      const Vector3 s = CameraHelper::WorldToScreen(p, f.world2Screen);
      if (!CameraHelper::IsScreenPointInCameraViewFront(s, p, f.cameraPosition, f.cameraForward))
        continue;
      const int idx = static_cast<int>(s.x * 256.0f) + 256 * static_cast<int>(s.y * 192.0f);
      const float d = engine::Distance(f.cameraPosition, p);
      const float z = engine::Dot(f.cameraForward, p - f.cameraPosition);
      if (d > 5.0f || std::fabs(z - room.depth[static_cast<size_t>(idx)]) > 0.2f) continue;
      const auto c = ColorsProvider::CalculateColor(f.imageBuffer, f.imageSize, {s.x, s.y},
                                                    f.screenWidth, f.imageAdjustedWidth);
      accepted += c != ColorsProvider::ERROR_COLOR;
    }
    benchmark::DoNotOptimize(accepted);
  }
  FrameCounters(state, accepted, 0);
}

// The cost to beat: one plain probe of an Abseil map per candidate, in random order.
void BM_ProbeOnly(benchmark::State& state) {
  const Room& room = TheRoom();
  absl::flat_hash_map<PointsManager::GridKey, uint32_t> map;
  const auto n = static_cast<size_t>(state.range(0));
  for (size_t i = 0; i < n; ++i)
    map.emplace(PointsManager::GridKey::Of(room.background[i]), static_cast<uint32_t>(i));
  std::vector<PointsManager::GridKey> probes;
  std::mt19937 rng(3);
  for (int i = 0; i < kCandidates; ++i)
    probes.push_back(PointsManager::GridKey::Of(room.background[rng() % n]));
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const auto& k : probes) sum += map.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  FrameCounters(state, kCandidates, 0);
}

void BM_RayCast(benchmark::State& state) {
  const Room& room = TheRoom();
  PointsManager pm;
  room.Fill(pm, static_cast<int>(state.range(0)));
  // Most of the visible room is in the map: rays from the camera through the view.
  std::vector<Vector3> targets;
  std::mt19937 rng(5);
  for (int i = 0; i < 256; ++i) {
    const Vector3& p = room.candidates[rng() % room.candidates.size()];
    targets.push_back(room.camera.position + engine::Normalized(p - room.camera.position) * 20.0f);
  }
  int hits = 0;
  size_t i = 0;
  for (auto _ : state) {
    Vector3 hit;
    hits += pm.RayCastPer10Cm(room.camera.position, targets[i++ % targets.size()], hit);
  }
  state.counters["hit rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

// 20 m through empty space: the longest coarse march.
void BM_RayCastMiss(benchmark::State& state) {
  const Room& room = TheRoom();
  PointsManager pm;
  room.Fill(pm, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Vector3 hit;
    benchmark::DoNotOptimize(pm.RayCastPer10Cm({0, 1, -5}, {0, 1, -25}, hit));
  }
}

// Loading a floor: n points into an empty manager, with and without reserving the recorded total.
void BM_LoadNewMeshPoint(benchmark::State& state) {
  const Room& room = TheRoom();
  PointsManager pm;
  const auto n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    pm.RemoveAllPoints();
    if (state.range(1) != 0) pm.Reserve(static_cast<int32_t>(n));
    state.ResumeTiming();
    for (size_t i = 0; i < n; ++i) pm.LoadNewMeshPoint(room.background[i], {1, 2, 3, 255}, false);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

// The frame thread's drain of one frame's new points into a render buffer.
void BM_DrainNewPoints(benchmark::State& state) {
  const Room& room = TheRoom();
  PointsManager pm;
  ARDensePointCloud buffer;
  buffer.Create(3000000);
  for (auto _ : state) {
    state.PauseTiming();
    pm.RemoveAllPoints();
    for (int i = 0; i < kCandidates; ++i)
      pm.LoadNewMeshPoint(room.background[static_cast<size_t>(i)], {1, 2, 3, 255}, false);
    buffer.Reset();
    state.ResumeTiming();
    while (pm.DrainQueue(pm.NewMeshPointsToRender(), 1000, [&](MeshPoint& p) {
      buffer.AddPoint(p);
      p.PointCloud = &buffer;
    }) > 0) {
    }
    buffer.MeshUpdate();
  }
  state.SetItemsProcessed(state.iterations() * kCandidates);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {0, 1000, 10000, 100000, 1000000, 2000000}) b->Arg(n);
}

BENCHMARK(BM_Frame_TestsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_PerCall)->Apply(Sizes)->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_Batch)->Apply(Sizes)->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeOnly)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayCast)->Arg(0)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayCastMiss)->Arg(0)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadNewMeshPoint)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainNewPoints)->Iterations(10)->Unit(benchmark::kMillisecond);

// Every candidate already in the map: the update path alone.
void BM_Frame_UpdatesOnly(benchmark::State& state) {
  const Room& room = TheRoom();
  PointsManager pm;
  room.Fill(pm, static_cast<int>(state.range(0)));
  pm.AddOrUpdatePoints(room.candidates, room.frame, false);
  const auto& f = room.frame;
  int created = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pm.UpdatedMeshPointsToRender().Clear();
    pm.NewMeshPointsToRender().Clear();
    state.ResumeTiming();
    if (state.range(1) == 0) {
      for (const Vector3& p : room.candidates) created += pm.AddOrUpdatePoint(p, f, false);
    } else {
      created += pm.AddOrUpdatePoints(room.candidates, f, false);
    }
  }
  FrameCounters(state, kCandidates, created);
}
BENCHMARK(BM_Frame_UpdatesOnly)
    ->ArgsProduct({{0, 1000000, 2000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The observation's stateless steps one at a time, so that the map's share of a frame is the frame
// time minus stage 2: 0 projection and front test, 1 plus the depth test, 2 plus the colour sample.
void BM_Frame_Stage(benchmark::State& state) {
  const Room& room = TheRoom();
  const auto& f = room.frame;
  const int64_t stage = state.range(0);
  std::vector<Vector3> order = room.candidates;
  if (state.range(1) != 0)
    std::stable_sort(order.begin(), order.end(), [](const Vector3& a, const Vector3& b) {
      const auto ka = PointGrid::Locate(a).brick, kb = PointGrid::Locate(b).brick;
      return std::tie(ka.x, ka.y, ka.z) < std::tie(kb.x, kb.y, kb.z);
    });
  int accepted = 0;
  for (auto _ : state) {
    accepted = 0;
    for (const Vector3& p : order) {
      const Vector3 s = CameraHelper::WorldToScreen(p, f.world2Screen);
      if (!CameraHelper::IsScreenPointInCameraViewFront(s, p, f.cameraPosition, f.cameraForward))
        continue;
      if (stage >= 1) {
        const int idx = static_cast<int>(s.x * 256.0f) + 256 * static_cast<int>(s.y * 192.0f);
        const float d = engine::Distance(f.cameraPosition, p);
        const float z = engine::Dot(f.cameraForward, p - f.cameraPosition);
        if (d > 5.0f || std::fabs(z - room.depth[static_cast<size_t>(idx)]) > 0.2f) continue;
      }
      if (stage >= 2) {
        const auto c = ColorsProvider::CalculateColor(f.imageBuffer, f.imageSize, {s.x, s.y},
                                                      f.screenWidth, f.imageAdjustedWidth);
        if (c == ColorsProvider::ERROR_COLOR) continue;
      }
      ++accepted;
    }
    benchmark::DoNotOptimize(accepted);
  }
  FrameCounters(state, accepted, 0);
}
BENCHMARK(BM_Frame_Stage)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// Kilobytes of one /proc/self/status line ("VmRSS", "VmHWM"), or -1.
double StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
  return -1.0;
}

// Resident bytes per point of a manager holding n points, each drawn in one render slot, grown as
// a scan grows it (no Reserve, drained every 50,000 points). "steady" is the RSS afterwards, "peak"
// the high-water mark while growing (a rehash holds two tables); both relative to the RSS before.
// Each row needs a process of its own (scripts/bench runs them so): memory freed by earlier rows
// would be reused and hide part of the growth.
void BM_MemoryPerPoint(benchmark::State& state) {
  const Room& room = TheRoom();
  const auto n = static_cast<size_t>(state.range(0));
  double steady = 0.0;
  double peak = 0.0;
  for (auto _ : state) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets VmHWM to the current RSS
    const double before = StatusKb("VmRSS");
    auto pm = std::make_unique<PointsManager>();
    auto buffer = std::make_unique<ARDensePointCloud>();
    buffer->Create(static_cast<int32_t>(n));
    auto drain = [&] {
      while (pm->DrainQueue(pm->NewMeshPointsToRender(), 100000, [&](MeshPoint& p) {
        buffer->AddPoint(p);
        p.PointCloud = buffer.get();
      }) > 0) {
      }
    };
    for (size_t i = 0; i < n; ++i) {
      pm->LoadNewMeshPoint(room.background[i], {1, 2, 3, 255}, false);
      if (i % kCandidates == kCandidates - 1) drain();  // the frame thread keeps up
    }
    drain();
    const double after = StatusKb("VmRSS");
    const double high = StatusKb("VmHWM");
    steady = (after - before) * 1024.0 / static_cast<double>(n);
    peak = (high - before) * 1024.0 / static_cast<double>(n);
    benchmark::DoNotOptimize(pm->Count());
  }
  state.counters["bytes/point"] = steady;
  state.counters["peak bytes/point"] = peak;
}
BENCHMARK(BM_MemoryPerPoint)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(5000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A buffer node as the point-cloud template builds it, with `fill` slots drawn.
struct DrawnBuffer {
  engine::Scene scene;
  ARDensePointCloud* buffer = nullptr;
  std::vector<MeshPoint> points;

  DrawnBuffer(int32_t capacity, int32_t fill) {
    engine::SceneNode* node = scene.CreateNode("Point Cloud");
    auto* renderer = node->AddComponent<engine::PointMeshRenderer>();
    auto* visualizer = node->AddComponent<ARDensePointCloudMeshVisualizer>();
    visualizer->meshFilter = renderer;
    buffer = node->AddComponent<ARDensePointCloud>();
    buffer->pointCloudVisualizer = visualizer;
    buffer->Create(capacity);
    const Room& room = TheRoom();
    points.reserve(static_cast<size_t>(fill));
    for (int32_t i = 0; i < fill; ++i) {
      points.emplace_back(room.background[static_cast<size_t>(i)], engine::Color32{1, 2, 3, 255},
                          false);
      buffer->AddPoint(points.back());
      points.back().PointCloud = buffer;
    }
    buffer->MeshUpdate();  // the one-off index buffer
  }
  ~DrawnBuffer() { scene.Clear(); }
};

// Rewriting drawn slots, per point, as the updated-points drain does.
void BM_DrainUpdatePoint(benchmark::State& state) {
  DrawnBuffer drawn(3000000, 2000000);
  std::vector<MeshPoint*> order;
  std::mt19937 rng(9);
  for (int i = 0; i < kCandidates; ++i) order.push_back(&drawn.points[rng() % drawn.points.size()]);
  for (auto _ : state)
    for (MeshPoint* p : order) drawn.buffer->UpdatePoint(*p);
  state.SetItemsProcessed(state.iterations() * kCandidates);
}
BENCHMARK(BM_DrainUpdatePoint)->Unit(benchmark::kMillisecond);

// Reference figure: Open3D's voxel_down_sample at 0.02 m over the same candidates (with a colour
// each), timed inside Python; compare with BM_Frame_Batch's candidates per second, which also
// project, depth-test and colour-sample every candidate. Skipped without python3-open3d.
void BM_Open3DVoxelDownSampleReference(benchmark::State& state) {
  if (std::system("/usr/bin/python3 -c 'import open3d' >/dev/null 2>&1") != 0) {
    state.SkipWithError("python3-open3d is not installed; no reference figure");
    for (auto _ : state) {
    }
    return;
  }
  const Room& room = TheRoom();
  const test::TempFolder folder;
  const std::string file = (folder.Path() / "candidates.txt").string();
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (f == nullptr) {
      state.SkipWithError("cannot write the candidates");
      for (auto _ : state) {
      }
      return;
    }
    for (const bench::ColouredPoint& p : Coloured(room, room.candidates))
      std::fprintf(f, "%.4f %.4f %.4f %d %d %d\n", static_cast<double>(p.x),
                   static_cast<double>(p.y), static_cast<double>(p.z), p.r, p.g, p.b);
    std::fclose(f);
  }
  double seconds = 0;
  long points = 0;
  for (auto _ : state) {
    const std::string command = "/usr/bin/python3 '" + std::string(HAVRELO_BENCH_SOURCE_DIR) +
                                "/open3d_voxel.py' '" + file + "' 50 2>/dev/null";
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr || std::fscanf(p, "%ld %lf", &points, &seconds) != 2)
      state.SkipWithError("the Open3D script failed");
    if (p != nullptr) pclose(p);
  }
  state.counters["open3d_points_per_s"] = seconds > 0 ? static_cast<double>(points) / seconds : 0;
  state.counters["open3d_ns_per_point"] =
      points > 0 ? seconds * 1e9 / static_cast<double>(points) : 0;
}
BENCHMARK(BM_Open3DVoxelDownSampleReference)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reference figure: PCL's VoxelGrid at 0.02 m over the same candidates and colours, in-process.
// Skipped when the benchmarks were built without PCL.
void BM_PclVoxelGridReference(benchmark::State& state) {
#ifdef HAVRELO_HAVE_PCL
  const Room& room = TheRoom();
  const std::vector<bench::ColouredPoint> points = Coloured(room, room.candidates);
  bench::VoxelGridRun run;
  for (auto _ : state) run = bench::PclVoxelGrid(points, 0.02f, 20);
  state.counters["pcl_points_per_s"] =
      run.seconds > 0 ? static_cast<double>(run.pointsIn) / run.seconds : 0;
  state.counters["pcl_ns_per_point"] =
      run.pointsIn > 0 ? run.seconds * 1e9 / static_cast<double>(run.pointsIn) : 0;
  state.counters["voxels"] = static_cast<double>(run.pointsOut);
#else
  state.SkipWithError("built without PCL (scripts/setup --reference); no reference figure");
  for (auto _ : state) {
  }
#endif
}
BENCHMARK(BM_PclVoxelGridReference)->Iterations(1)->Unit(benchmark::kMillisecond);

// Where each candidate is kept: its brick and cell.
void BM_Locate(benchmark::State& state) {
  const Room& room = TheRoom();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const Vector3& p : room.candidates) {
      const PointGrid::Location at = PointGrid::Locate(p);
      sum += at.brick.x + static_cast<uint32_t>(at.cell);
    }
    benchmark::DoNotOptimize(sum);
  }
  FrameCounters(state, kCandidates, 0);
}
BENCHMARK(BM_Locate)->Unit(benchmark::kMillisecond);

// A steady scan: the frames of one room one after the other, each with the 40,000 cells seen
// before (created by the earlier frames' observations, so stored as a scan stores them) and 10,000
// cells never seen (candidates moved 1..4 cells off the walls towards the camera; those the depth
// window rejects are not counted as new), in random order; range(0) background points in the map.
// "accepted" and "new" are per frame, on average.
void BM_Frame_Scan(benchmark::State& state) {
  const Room& room = TheRoom();
  const auto& f = room.frame;
  constexpr int kFrames = 18;
  PointsManager pm;
  room.Fill(pm, static_cast<int>(state.range(0)), /*existingByObservation=*/true);
  std::vector<std::vector<Vector3>> frames;
  std::mt19937 rng(11);
  for (int j = 0; j < kFrames; ++j) {
    // Frame j moves the j / 4-th 10,000 candidates from the end 1 + j % 4 cells towards the
    // camera: every moved cell is new.
    const int k = 1 + j % 4;
    const auto moved = room.candidates.end() - kNew * (1 + j / 4);
    std::vector<Vector3> frame(room.candidates.begin(), room.candidates.end() - kNew);
    for (auto it = moved; it != moved + kNew; ++it) {
      Vector3 p = *it;
      for (int a = 0; a < 3; ++a) {
        if (std::fabs(p[a] - kRoomMin[a]) < 0.01f) {
          p[a] += 0.02f * static_cast<float>(k);
          break;
        }
        if (std::fabs(p[a] - kRoomMax[a]) < 0.01f) {
          p[a] -= 0.02f * static_cast<float>(k);
          break;
        }
      }
      frame.push_back(MeshPoint::SnapToGrid(p));
    }
    std::shuffle(frame.begin(), frame.end(), rng);
    frames.push_back(std::move(frame));
  }
#ifdef HAVRELO_HAVE_PCL
  // The same frames through PCL's VoxelGrid, each right after ours: on a shared machine whose
  // speed drifts, the ratio of two runs minutes apart says little.
  std::vector<std::vector<bench::ColouredPoint>> pclFrames;
  for (const auto& frame : frames) pclFrames.push_back(Coloured(room, frame));
  double oursSeconds = 0.0;
  double pclSeconds = 0.0;
#endif
  int64_t created = 0;
  int64_t accepted = 0;
  size_t i = 0;
  for (auto _ : state) {
    const size_t queued = pm.UpdatedMeshPointsToRender().Count();
#ifdef HAVRELO_HAVE_PCL
    const auto start = std::chrono::steady_clock::now();
#endif
    const int added = pm.AddOrUpdatePoints(frames[i % kFrames], f, false);
    state.PauseTiming();
#ifdef HAVRELO_HAVE_PCL
    oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pclSeconds += bench::PclVoxelGrid(pclFrames[i % kFrames], 0.02f, 1).seconds;
#endif
    ++i;
    created += added;
    accepted += added + static_cast<int64_t>(pm.UpdatedMeshPointsToRender().Count() - queued);
    pm.UpdatedMeshPointsToRender().Clear();
    pm.NewMeshPointsToRender().Clear();
    state.ResumeTiming();
  }
  // Per frame, on average.
  FrameCounters(state, static_cast<int>(accepted / state.iterations()),
                static_cast<int>(created / state.iterations()));
#ifdef HAVRELO_HAVE_PCL
  state.counters["pcl ns/candidate"] =
      pclSeconds * 1e9 / static_cast<double>(state.iterations() * kCandidates);
  state.counters["time vs pcl"] = pclSeconds > 0 ? oursSeconds / pclSeconds : 0;
#endif
}
BENCHMARK(BM_Frame_Scan)
    ->Arg(0)
    ->Arg(2000000)
    ->Iterations(18)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace havrelo

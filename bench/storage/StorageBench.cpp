// Home file, frame file and point file throughput, in memory and through the stores on disk.

#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>

#include "engine/core/HostLog.h"
#include "scanning/MeshPoint.h"
#include "storage/FrameFileFormat.h"
#include "storage/FramesFileManager.h"
#include "storage/HomeFileFormat.h"
#include "storage/HomeFileManager.h"
#include "storage/PointFileReader.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

// The stores log every save; on the console that would drown the figures.
const bool quiet = (engine::HostLog::SetConsoleEnabled(false), true);

struct BenchFolder {
  fs::path path =
      fs::temp_directory_path() / ("havrelo-bench-" + std::to_string(std::random_device{}()));
  BenchFolder() { fs::create_directories(path); }
  ~BenchFolder() { fs::remove_all(path); }
};

HomeData BigHome() {  // 20 floors, 200 devices
  HomeData home;
  for (int f = 0; f < 20; ++f) {
    FloorData floor;
    floor.FloorNumber = f;
    floor.MeshPointsFile = "MeshPoints" + *floor.UniqueGuid;
    floor.MeshDensityPointsFile = "MeshDensityPoints" + *floor.UniqueGuid;
    for (int d = 0; d < 10; ++d) {
      DeviceAnchor a;
      a.Position = {static_cast<float>(d), 1.5f, -2.0f};
      a.Rotation = {0, 0.7071068f, 0, 0.7071068f};
      a.DeviceId = "device-" + std::to_string(f * 10 + d);
      a.Label = "Light " + std::to_string(d);
      a.ComponentID = "main";
      a.DeviceCapability = Capability::Switch | Capability::SwitchLevel;
      a.SmartDeviceType = SmartDeviceType::SmartThingsDevice;
      floor.DeviceAnchors.push_back(a);
    }
    home.Floors.push_back(floor);
  }
  return home;
}

FrameDescription RealFrame() {
  FrameDescription f;
  f.CpuImageBuffer = std::vector<uint8_t>(480 * 360 * 3, 128);
  f.CpuImageSizeX = 480;
  f.CpuImageSizeY = 360;
  f.DepthImageInMeters = std::vector<float>(256 * 192, 2.5f);
  f.DepthImageSizeX = 256;
  f.DepthImageSizeY = 192;
  for (int i = 0; i < 2000; ++i) f.AddedPoints.push_back({0.02f * static_cast<float>(i), 1, 2});
  return f;
}

void BM_HomeFileWrite(benchmark::State& state) {
  const HomeData home = BigHome();
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = HomeFileFormat::Write(home);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HomeFileWrite);

void BM_HomeFileRead(benchmark::State& state) {
  const auto bytes = HomeFileFormat::Write(BigHome());
  for (auto _ : state) benchmark::DoNotOptimize(HomeFileFormat::Read(bytes));
}
BENCHMARK(BM_HomeFileRead);

void BM_HomeFileManagerSaveLoad(benchmark::State& state) {  // on disk, fsync included
  BenchFolder dir;
  const HomeData home = BigHome();
  for (auto _ : state) {
    HomeFileManager::Save(home, dir.path.string());
    benchmark::DoNotOptimize(HomeFileManager::Load(dir.path.string()));
  }
}
BENCHMARK(BM_HomeFileManagerSaveLoad)->Unit(benchmark::kMillisecond);

void BM_FrameFileWrite(benchmark::State& state) {
  const FrameDescription frame = RealFrame();
  for (auto _ : state) benchmark::DoNotOptimize(FrameFileFormat::Write(frame));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          (480 * 360 * 3 + 256 * 192 * 4));
}
BENCHMARK(BM_FrameFileWrite)->Unit(benchmark::kMicrosecond);

void BM_FrameFileRead(benchmark::State& state) {
  const auto bytes = FrameFileFormat::Write(RealFrame());
  for (auto _ : state) benchmark::DoNotOptimize(FrameFileFormat::Read(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FrameFileRead)->Unit(benchmark::kMicrosecond);

void BM_FramesFileManagerSaveLoad(benchmark::State& state) {
  BenchFolder dir;
  const FrameDescription frame = RealFrame();
  for (auto _ : state) {
    FramesFileManager::Save(frame, 0, dir.path.string());
    benchmark::DoNotOptimize(FramesFileManager::Load(0, dir.path.string()));
  }
}
BENCHMARK(BM_FramesFileManagerSaveLoad)->Unit(benchmark::kMicrosecond);

std::vector<MeshPoint> GridPoints(int64_t n) {
  std::vector<MeshPoint> points;
  points.reserve(static_cast<size_t>(n));
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> cell(-400, 400);
  for (int64_t i = 0; i < n; ++i) {
    const engine::Vector3 p(static_cast<float>(cell(rng)) / 50.0f,
                            static_cast<float>(cell(rng) / 4) / 50.0f,
                            static_cast<float>(cell(rng)) / 50.0f);
    points.emplace_back(p, engine::Color32(static_cast<uint8_t>(i), 172, 161, 255), i % 4 == 0);
  }
  return points;
}

void BM_PointFilesWrite(benchmark::State& state) {  // SaveMeshPoints: record + both files, fsync
  BenchFolder dir;
  FloorData floor;
  floor.UniqueGuid = "bench";
  HomeFileManager::SaveFloorData(dir.path.string(), floor);
  const auto points = GridPoints(state.range(0));
  for (auto _ : state)
    HomeFileManager::SaveMeshPoints(dir.path.string(), points, {}, {}, {}, {}, 0, 0, "bench");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PointFilesWrite)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);

void BM_PointFileParse(benchmark::State& state) {
  BenchFolder dir;
  FloorData floor;
  floor.UniqueGuid = "bench";
  HomeFileManager::SaveFloorData(dir.path.string(), floor);
  auto points = GridPoints(state.range(0));
  for (auto& p : points) p.IsDensityPoint = false;
  HomeFileManager::SaveMeshPoints(dir.path.string(), points, {}, {}, {}, {}, 0, 0, "bench");
  const fs::path file = dir.path / "HomeData" / "MeshPointsbench";
  for (auto _ : state) {
    PointFileReader reader;
    reader.Open(file);
    PointFileLine line;
    int64_t n = 0;
    while (reader.Next(line) == PointFileReader::Result::Point) ++n;
    if (n != state.range(0)) state.SkipWithError("short read");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PointFileParse)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace havrelo

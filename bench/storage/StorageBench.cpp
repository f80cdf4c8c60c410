// Home file, frame file and point file throughput, in memory and through the stores on disk.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>

#include "common/TempFolder.h"
#include "engine/core/HostLog.h"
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

using test::TempFolder;

// A home of fixed shape for the home file benchmarks. Device ids run through the whole home, so
// floor 3, device 5 is "device-65", while labels repeat from floor to floor.
HomeData BigHome() {  // 50 floors, 1000 devices
  HomeData home;
  for (int f = 0; f < 50; ++f) {
    FloorData floor;
    floor.FloorNumber = f;
    // The same naming pattern, a prefix followed by the floor's id, is what the point file
    // benchmarks below rely on when they open "MeshPointsbench".
    floor.MeshPointsFile = "MeshPoints" + *floor.UniqueGuid;
    floor.MeshDensityPointsFile = "MeshDensityPoints" + *floor.UniqueGuid;
    for (int d = 0; d < 20; ++d) {
      DeviceAnchor a;
      a.Position = {static_cast<float>(d), 1.5f, -2.0f};
      a.Rotation = {0, 0.7071068f, 0, 0.7071068f};
      a.DeviceId = "device-" + std::to_string(f * 20 + d);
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

// One frame with the image and depth sizes of a scan. The buffers are uniform, 128 and 2.5, so
// only their size is realistic and not their content. Each buffer's length has to match the size
// fields set beside it.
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
    // The size is the same in each iteration, so the last one can stand for all of them in the
    // counter.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HomeFileWrite)->Unit(benchmark::kMicrosecond);

void BM_HomeFileRead(benchmark::State& state) {
  // The bytes are made once before the loop, so only the reading is timed.
  const auto bytes = HomeFileFormat::Write(BigHome());
  for (auto _ : state) benchmark::DoNotOptimize(HomeFileFormat::Read(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_HomeFileRead)->Unit(benchmark::kMicrosecond);

void BM_HomeFileManagerSaveLoad(benchmark::State& state) {  // on disk, fsync included
  TempFolder dir;
  const HomeData home = BigHome();
  for (auto _ : state) {
    HomeFileManager::Save(home, dir.Str());
    benchmark::DoNotOptimize(HomeFileManager::Load(dir.Str()));
  }
}
BENCHMARK(BM_HomeFileManagerSaveLoad)->Unit(benchmark::kMillisecond);

void BM_FrameFileWrite(benchmark::State& state) {
  const FrameDescription frame = RealFrame();
  for (auto _ : state) benchmark::DoNotOptimize(FrameFileFormat::Write(frame));
  // Counts the two image payloads only, 518,400 + 196,608 = 715,008 bytes. The read benchmark
  // counts the whole file, which also holds the 2,000 added points.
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
  TempFolder dir;
  const FrameDescription frame = RealFrame();
  for (auto _ : state) {
    // Loading removes the file, so each save here writes to a free name. BM_FrameSave never loads,
    // and from its second iteration on it replaces the file of the one before.
    FramesFileManager::Save(frame, 0, dir.Str());
    benchmark::DoNotOptimize(FramesFileManager::Load(0, dir.Str()));
  }
}
BENCHMARK(BM_FramesFileManagerSaveLoad)->Unit(benchmark::kMicrosecond);

// The frame store against plain sequential writes and reads of as many bytes, same folder, same
// run: what the format and the atomic replacement cost on top of the disk.
size_t FrameFileBytes() { return FrameFileFormat::Write(RealFrame()).size(); }

void BM_FrameSave(benchmark::State& state) {
  TempFolder dir;
  const FrameDescription frame = RealFrame();
  for (auto _ : state) FramesFileManager::Save(frame, 0, dir.Str());
  // FrameFileBytes serialises a whole frame to learn its size, so it is called after the loop,
  // where it costs no measured time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FrameFileBytes()));
}
BENCHMARK(BM_FrameSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FrameLoad(benchmark::State& state) {
  TempFolder dir;
  const FrameDescription frame = RealFrame();
  for (auto _ : state) {
    // Loading removes the file: put it back outside the timing.
    state.PauseTiming();
    FramesFileManager::Save(frame, 0, dir.Str());
    state.ResumeTiming();
    if (!FramesFileManager::Load(0, dir.Str())) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FrameFileBytes()));
}
BENCHMARK(BM_FrameLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawSequentialWrite(benchmark::State& state) {
  TempFolder dir;
  // As many bytes as a frame file has, so that these figures can be set directly against
  // BM_FrameSave.
  const std::vector<uint8_t> bytes(FrameFileBytes(), 7);
  const std::string file = (dir.Path() / "raw.bin").string();
  for (auto _ : state) {
    // Truncates and rewrites the file in place, with no sync and no replacement step; this is the
    // bare cost that the store is compared with. Closing is timed too, since it hands the last
    // buffered bytes to the system.
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
      state.SkipWithError("write failed");
    if (f != nullptr) std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RawSequentialWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawSequentialRead(benchmark::State& state) {
  TempFolder dir;
  std::vector<uint8_t> bytes(FrameFileBytes(), 7);
  const std::string file = (dir.Path() / "raw.bin").string();
  std::FILE* w = std::fopen(file.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), w);
  std::fclose(w);
  for (auto _ : state) {
    // Allocating and zeroing the buffer is part of each timed read.
    std::vector<uint8_t> in(bytes.size());
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr || std::fread(in.data(), 1, in.size(), f) != in.size())
      state.SkipWithError("read failed");
    if (f != nullptr) std::fclose(f);
    benchmark::DoNotOptimize(in);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RawSequentialRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every fourth point a density point unless `allRegular`.
FloorCloud GridPoints(int64_t n, bool allRegular = false) {
  FloorCloud points;
  points.RegularPoints.reserve(static_cast<size_t>(n));
  // The seed is fixed, so each benchmark that asks for the same n and split gets the same points.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> cell(-400, 400);
  for (int64_t i = 0; i < n; ++i) {
    // Steps of 0.02, from -8 to 8 in x and z and, after the integer division by four, from -2 to 2
    // in y.
    const engine::Vector3 p(static_cast<float>(cell(rng)) / 50.0f,
                            static_cast<float>(cell(rng) / 4) / 50.0f,
                            static_cast<float>(cell(rng)) / 50.0f);
    // The red channel is the low byte of the index and starts over after 256 points, so colours
    // vary along the file.
    const engine::PointVertex v(p, engine::Color32(static_cast<uint8_t>(i), 172, 161, 255));
    (!allRegular && i % 4 == 0 ? points.DensityPoints : points.RegularPoints).push_back(v);
  }
  return points;
}

void BM_PointFilesWrite(benchmark::State& state) {  // SaveMeshPoints: record + both files, fsync
  TempFolder dir;
  FloorData floor;
  // A fixed id makes the file names known in advance, which the size query after the loop needs.
  // The floor is saved before its points so that its record is already there.
  floor.UniqueGuid = "bench";
  HomeFileManager::SaveFloorData(dir.Str(), floor);
  const auto points = GridPoints(state.range(0));
  for (auto _ : state)
    HomeFileManager::SaveMeshPoints(dir.Str(), points, "bench");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Each iteration writes the same points, so the sizes of the last files stand for all of them.
  // With 10,000 points, 7,500 go to the first file and 2,500 to the second.
  const auto bytes = fs::file_size(dir.Path() / "HomeData" / "MeshPointsbench") +
                     fs::file_size(dir.Path() / "HomeData" / "MeshDensityPointsbench");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
// The range gives 10,000, 100,000 and 1,000,000 points; the extra argument adds 2,000,000.
BENCHMARK(BM_PointFilesWrite)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PointFileParse(benchmark::State& state) {
  TempFolder dir;
  FloorData floor;
  floor.UniqueGuid = "bench";
  HomeFileManager::SaveFloorData(dir.Str(), floor);
  // All points have to be regular here because just one of the two files is parsed. With the usual
  // split, 10,000 points would leave 7,500 in it and the count check below would fail.
  const auto points = GridPoints(state.range(0), true);
  HomeFileManager::SaveMeshPoints(dir.Str(), points, "bench");
  const fs::path file = dir.Path() / "HomeData" / "MeshPointsbench";
  for (auto _ : state) {
    // A new reader for each iteration starts at the top of the file again, so opening it is part
    // of the time.
    PointFileReader reader;
    reader.Open(file);
    PointFileLine line;
    int64_t n = 0;
    while (reader.Next(line) == PointFileReader::Result::Point) ++n;
    // The loop above ends at the first result that is not a point, whether that is the end of the
    // file or something else. Only the count tells a complete pass from one that stopped early.
    if (n != state.range(0)) state.SkipWithError("short read");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
}
BENCHMARK(BM_PointFileParse)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reference: Open3D (python3-open3d, when installed) reading and writing the same 2,000,000
// points as .xyzrgb. Counters: Open3D's points/s for each direction.
void BM_Open3DXyzrgbReference(benchmark::State& state) {
  // The folder comes from a macro that has to be a string literal set by the build.
  const std::string script = std::string(HAVRELO_BENCH_SOURCE_DIR) + "/open3d_xyzrgb.py";
  // Tried before the two million points are generated and saved, so a machine without Open3D skips
  // quickly. The exit status of the import is the whole test.
  if (std::system("/usr/bin/python3 -c 'import open3d' >/dev/null 2>&1") != 0) {
    state.SkipWithError("python3-open3d is not installed; no reference figures");
    for (auto _ : state) {
    }
    return;
  }
  TempFolder dir;
  FloorData floor;
  floor.UniqueGuid = "bench";
  HomeFileManager::SaveFloorData(dir.Str(), floor);
  const auto points = GridPoints(state.range(0), true);
  HomeFileManager::SaveMeshPoints(dir.Str(), points, "bench");
  const fs::path file = dir.Path() / "HomeData" / "MeshPointsbench";
  const fs::path xyzrgb = dir.Path() / "points.xyzrgb";
  // Open3D chooses its reader by the file ending, and the point file has none, so it gets a copy
  // under a suitable name.
  fs::copy_file(file, xyzrgb);
  double readSeconds = 0, writeSeconds = 0;
  for (auto _ : state) {
    const std::string command = "/usr/bin/python3 '" + script + "' '" + xyzrgb.string() + "' '" +
                                (dir.Path() / "out.xyzrgb").string() + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    long n = 0;
    // The script has to print the number of points, the seconds for reading and the seconds for
    // writing, in that order. Comparing the number with the argument rejects a run that read only
    // part of the file.
    if (p == nullptr || std::fscanf(p, "%ld %lf %lf", &n, &readSeconds, &writeSeconds) != 3 ||
        n != state.range(0))
      state.SkipWithError("the Open3D script failed");
    // Waits for the script to end, so no child is left running when the folder is removed.
    if (p != nullptr) pclose(p);
  }
  // Uses the script's own timings, because the benchmark's time also contains the start of Python
  // and the import. Reading 2,000,000 points in 0.5 s gives 4,000,000 points per second.
  state.counters["open3d_read_points_per_s"] = static_cast<double>(state.range(0)) / readSeconds;
  state.counters["open3d_write_points_per_s"] = static_cast<double>(state.range(0)) / writeSeconds;
}
BENCHMARK(BM_Open3DXyzrgbReference)->Arg(2000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 50 x 20 home (the compatibility test's LargeHome) through .NET's BinaryFormatter (Mono), in
// memory: a reference for BM_HomeFileWrite and BM_HomeFileRead.
void BM_MonoLargeHomeReference(benchmark::State& state) {
  // Both tools are needed: mcs compiles the reference program and mono runs it.
  if (std::system("command -v mcs >/dev/null 2>&1 && command -v mono >/dev/null 2>&1") != 0) {
    state.SkipWithError("Mono is not installed; no reference figures");
    // After SkipWithError this loop does not run its body at all; the benchmark ends with the
    // message and without figures.
    for (auto _ : state) {
    }
    return;
  }
  TempFolder dir;
  const std::string exe = (dir.Path() / "HomeCompat.exe").string();
  // Compiled once, before the loop, into the temporary folder, so the build is not timed and the
  // program disappears with the folder.
  const std::string build = "mcs -nowarn:414,649 -out:'" + exe + "' '" +
                            std::string(HAVRELO_MONO_COMPAT_SOURCE) + "' >/dev/null 2>&1";
  if (std::system(build.c_str()) != 0) {
    state.SkipWithError("the Mono reference program did not build");
    for (auto _ : state) {
    }
    return;
  }
  long bytes = 0;
  double writeSeconds = 0, readSeconds = 0;
  for (auto _ : state) {
    const std::string command = "mono '" + exe + "' bench '" + dir.Str() + "' 200";
    FILE* p = popen(command.c_str(), "r");
    // Expects the size in bytes, then the seconds for writing and for reading. Fewer than three
    // values, as when the program stops early, count as a failure.
    if (p == nullptr || std::fscanf(p, "%ld %lf %lf", &bytes, &writeSeconds, &readSeconds) != 3)
      state.SkipWithError("the Mono reference program failed");
    if (p != nullptr) pclose(p);
  }
  state.counters["mono_bytes"] = static_cast<double>(bytes);
  // Turns seconds into milliseconds, so 0.012 s is shown as 12. The benchmark's own time is no
  // substitute, since it also holds the start of the runtime.
  state.counters["mono_write_ms"] = writeSeconds * 1e3;
  state.counters["mono_read_ms"] = readSeconds * 1e3;
}
BENCHMARK(BM_MonoLargeHomeReference)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace havrelo

// Export and import of a home with two floors of 2M points each, against Info-ZIP's zip -3 -P and
// unzip -P on the same folder. Everything runs on one core (the process and the tools it starts
// are pinned to the core it started on); MB/s count the point files.

#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>

#include "engine/core/HostLog.h"
#include "engine/platform/Application.h"
#include "engine/platform/CredentialStore.h"
#include "storage/FloorCloud.h"
#include "storage/HomeFileManager.h"
#include "storage/HomeTransfer.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;
// HomeTransfer::Export is given no password, yet unzip opens its archive with this one, so it must
// equal the password the export really uses or the import reference fails.
constexpr const char* kPassword = "Havrelo-HomeData";

// Shared by the four benchmarks. Member order matters: data, archive and reference are built from
// root, so root has to be declared first.
struct Home {
  fs::path root = fs::temp_directory_path() / ("havrelo-transfer-" + std::to_string(std::random_device{}()));
  fs::path data = root / "a";
  fs::path archive = root / "ours.zip";
  fs::path reference = root / "infozip.zip";
  uint64_t pointBytes = 0;
  // Both stay 0 until our own benchmark of that direction has run. The matching Info-ZIP benchmark
  // divides by them, so it has to run afterwards in the same process.
  double oursExport = 0, oursImport = 0;  // seconds per run

  Home() {
    engine::HostLog::SetConsoleEnabled(false);
    ::setenv("HAVRELO_CREDENTIALS", "file", 1);
    // A child process inherits the affinity mask across fork and exec, which keeps the shell, zip
    // and unzip on this core too.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    engine::Application::Configure(data, root / "cache");
    engine::CredentialStore::Reload();
    // A fixed seed, so that runs of the same build measure the same points.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> cell(-400, 400);
    for (int floorIndex = 0; floorIndex < 2; ++floorIndex) {
      FloorData floor;
      floor.FloorNumber = floorIndex;
      HomeFileManager::SaveFloorData(data.string(), floor);
      FloorCloud points;
      points.RegularPoints.reserve(1500000);
      points.DensityPoints.reserve(500000);
      for (int i = 0; i < 2000000; ++i) {
        // Coordinates fall on a 0.02 grid: x and z span -8 to 8, and y only -2 to 2, because cell
        // / 4 is an integer division (403 / 4 would give 100, then 2.0).
        const engine::Vector3 p(static_cast<float>(cell(rng)) / 50.0f,
                                static_cast<float>(cell(rng) / 4) / 50.0f,
                                static_cast<float>(cell(rng)) / 50.0f);
        (i % 4 == 0 ? points.DensityPoints : points.RegularPoints)
            .emplace_back(p, engine::Color32(static_cast<uint8_t>(i), 172, 161, 255));
      }
      // These counts must match the split above: every fourth of the 2,000,000 points is a density
      // point, which gives 500,000 and leaves 1,500,000.
      points.NumberOfRegularPoints = 1500000;
      points.NumberOfDensityPoints = 500000;
      HomeFileManager::SaveMeshPoints(data.string(), points, *floor.UniqueGuid);
    }
    // Everything directly in the folder except HomeData.gd counts as point data.
    for (const auto& e : fs::directory_iterator(data / "HomeData"))
      if (e.path().filename() != "HomeData.gd") pointBytes += fs::file_size(e.path());
  }
  ~Home() { fs::remove_all(root); }
};

// Built on the first call, which each benchmark makes before its timed loop, so the costly setup
// is never measured.
Home& TheHome() {
  static Home home;
  return home;
}

// The rate uses the size of the unpacked point files, not of the archive, so export and import
// figures compare directly.
void Report(benchmark::State& state, const Home& h) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * h.pointBytes));
  state.counters["point_MB"] = static_cast<double>(h.pointBytes) / 1e6;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Time is also summed by hand, because the Info-ZIP benchmark needs seconds per run for its ratio.
// The archive is left in place for both import benchmarks.
void BM_ExportHome(benchmark::State& state) {
  Home& h = TheHome();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const HomeTransferOutcome o = HomeTransfer::Export(h.data.string(), h.archive);
    total += Seconds(start);
    if (!o.ok()) state.SkipWithError(o.reason.c_str());
  }
  h.oursExport = total / static_cast<double>(state.iterations());
  Report(state, h);
}
BENCHMARK(BM_ExportHome)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_InfoZipExportReference(benchmark::State& state) {
  Home& h = TheHome();
  // The old archive is deleted first because zip would otherwise update it. Joining with && makes
  // any failed step return non-zero.
  const std::string command = "cd '" + (h.data / "HomeData").string() + "' && rm -f '" +
                              h.reference.string() + "' && zip -q -3 -r -P " + kPassword + " '" +
                              h.reference.string() + "' .";
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("zip failed");
    total += Seconds(start);
  }
  Report(state, h);
  // With zip at 3 s per run and ours at 1.5 s, this reports 2.
  state.counters["ours_x_faster"] = total / static_cast<double>(state.iterations()) / h.oursExport;
  state.counters["archive_ratio"] =
      static_cast<double>(fs::file_size(h.archive)) / static_cast<double>(fs::file_size(h.reference));
}
// Wall time is needed here, since the work happens in a child process whose CPU time this
// process's clock would miss.
BENCHMARK(BM_InfoZipExportReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ImportHome(benchmark::State& state) {
  Home& h = TheHome();
  const fs::path target = h.root / "b";
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const HomeTransferOutcome o = HomeTransfer::Import(target.string(), h.archive);
    total += Seconds(start);
    if (!o.ok()) state.SkipWithError(o.reason.c_str());
  }
  h.oursImport = total / static_cast<double>(state.iterations());
  Report(state, h);
}
BENCHMARK(BM_ImportHome)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_InfoZipImportReference(benchmark::State& state) {
  Home& h = TheHome();
  const fs::path target = h.root / "unzipped";
  // -o overwrites without asking, so unzip can't stop at a prompt.
  const std::string command = "unzip -q -o -P " + std::string(kPassword) + " '" +
                              h.archive.string() + "' -d '" + target.string() + "'";
  double total = 0;
  for (auto _ : state) {
    // The clean-up stays out of both measurements: the benchmark timer is paused, and start is
    // taken only after it resumes.
    state.PauseTiming();
    fs::remove_all(target);  // unpacking into a fresh folder, as our import does
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
    total += Seconds(start);
  }
  Report(state, h);
  state.counters["ours_x_faster"] = total / static_cast<double>(state.iterations()) / h.oursImport;
}
BENCHMARK(BM_InfoZipImportReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace havrelo

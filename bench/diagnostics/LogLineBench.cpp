// What one host-log line costs the thread that logs it, with the log file handler subscribed, for
// one and for four threads logging at once. p50_us / p99_us are per-call percentiles measured
// around each call; the writer thread's disk time is not on the logging threads.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "diagnostics/FileLogHandler.h"
#include "engine/core/HostLog.h"
#include "engine/platform/CrashReporter.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

struct Setup {
  fs::path dir =
      fs::temp_directory_path() / ("havrelo-logbench-" + std::to_string(std::random_device{}()));
  FileLogHandler handler;
  Setup() {
    engine::HostLog::SetConsoleEnabled(false);
    fs::create_directories(dir);
    engine::CrashReporterOptions options;
    options.reportsFolder = dir / "Reports";
    options.installSignalHandlers = false;
    engine::CrashReporter::Start(options);
    if (const absl::Status started = handler.Start(dir); !started.ok()) {
      std::fprintf(stderr, "no log file: %s\n", std::string(started.message()).c_str());
      std::abort();
    }
    handler.Enable();
  }
  ~Setup() {
    handler.Disable();
    engine::CrashReporter::Stop();
    fs::remove_all(dir);
  }
};

Setup& TheSetup() {
  static Setup s;
  return s;
}

void BM_LogLine(benchmark::State& state) {
  TheSetup();
  const std::string text =
      "HomeFileManager - File /home/user/.local/share/havrelo/HomeData/HomeData.gd saved";
  std::vector<double> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    engine::HostLog::Info(text);
    samples.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["p50_us"] =
        benchmark::Counter(samples[samples.size() / 2], benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] =
        benchmark::Counter(samples[samples.size() * 99 / 100], benchmark::Counter::kAvgThreads);
  }
  if (state.thread_index() == 0) TheSetup().handler.Flush();
}
BENCHMARK(BM_LogLine)->Threads(1)->Threads(4)->UseRealTime()->MinTime(1.0);

}  // namespace
}  // namespace havrelo

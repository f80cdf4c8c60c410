// Depth fusion of a recording: reading one 16-bit depth PNG and fusing it with its pose (256 x 192
// as phones record, 640 x 480 as RGB-D cameras do), extracting one changed mesh block, and the
// volume's memory after a whole tour of the larger generated floor. One thread throughout.

#include <cmath>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "capture/DepthFusion.h"
#include "capture/PngImage.h"
#include "common/TempFolder.h"
#include "sim/CameraWalk.h"
#include "sim/HomeGenerator.h"
#include "sim/SensorRenderer.h"

namespace {

namespace fs = std::filesystem;
using capture::DepthFusion;

// The horizontal angle in degrees that K and Render both use. They must share it, because the
// intrinsics passed to the fusion have to describe the rendered images.
constexpr float kFov = 60.0f;

struct Frame {
  capture::EnginePose pose;
  fs::path png;
};

// Depth frames of a walk through the larger floor, rendered once and kept as PNGs.
struct Walk {
  // Declared before walk, whose initialiser dereferences it, since members are initialised in
  // declaration order.
  std::shared_ptr<sim::Home> home = sim::HomeGenerator::Generate(sim::HomePreset::LargerFloor, 1);
  sim::CameraWalk walk{*home, sim::CameraWalkSettings{}};
  havrelo::test::TempFolder dir;

  // Pinhole intrinsics with square pixels: half the width divided by the tangent of half the angle
  // gives the focal length. For 256 x 192 that is 128 / tan(30°), about 221.7 pixels, with the
  // centre at (127.5, 95.5). The half-pixel shift puts pixel centres on whole coordinates.
  capture::Intrinsics K(int w, int h) const {
    const double f = w / (2.0 * std::tan(kFov * engine::kDeg2Rad * 0.5));
    return {f, f, w / 2.0 - 0.5, h / 2.0 - 0.5, w, h};
  }
  std::vector<float> Render(const sim::CameraPose& pose, int w, int h) const {
    sim::SensorView v;
    v.pose = pose;
    v.tanHalfLong = std::tan(kFov * engine::kDeg2Rad * 0.5f);
    // Height over width, 0.75 for both benchmarked sizes, so the vertical extent follows from the
    // horizontal tangent as it does in K.
    v.shortScale = static_cast<float>(h) / static_cast<float>(w);
    v.sensorWidth = w;
    v.sensorHeight = h;
    sim::DepthRenderSettings ds;
    ds.maxRange = 5.0f;
    std::vector<float> d(static_cast<size_t>(w) * static_cast<size_t>(h));
    sim::SensorRenderer::RenderDepth(
        *home, v,
        {{0, 0, w, h}, {w, h}, engine::ArImageFormat::RFloat, engine::ArImageTransformation::None},
        ds, d.data());
    return d;
  }
  // Samples the walk from `from` up to but excluding `to`, and pairs each PNG with the pose it was
  // rendered from. File names hold only the width and the index, so a later call with the same
  // width overwrites the earlier files. Frames still in use stay correct only if both calls cover
  // the same times.
  std::vector<Frame> Frames(int w, int h, double from, double to, double step) {
    std::vector<Frame> out;
    std::vector<uint16_t> units;
    std::string error;
    for (double t = from; t < to; t += step) {
      const sim::CameraPose p = walk.PoseAt(t);
      const std::vector<float> d = Render(p, w, h);
      units.resize(d.size());
      // Stores depth in steps of 1/5000 m, so 2.5 m becomes 12500. The cap at 13 m gives 65000 at
      // most, which fits in 16 bits.
      for (size_t i = 0; i < d.size(); ++i)
        units[i] = static_cast<uint16_t>(std::lround(std::min(d[i], 13.0f) * 5000.0f));
      const fs::path png =
          dir.Path() / (std::to_string(w) + "_" + std::to_string(out.size()) + ".png");
      capture::WritePngGrey16(png, w, h, units.data(), error);
      out.push_back({{p.position, p.rotation}, png});
    }
    return out;
  }
};

// Built on first use and shared by the benchmarks, so the folder holding the PNGs outlives every
// Frame list made from it.
Walk& TheWalk() {
  static Walk w;
  return w;
}

// Undoes the scale Frames wrote, so 12500 becomes 2.5 m again. On a failed read it returns false
// and leaves metres as it was. The caller owns both buffers and reuses them between frames.
bool ReadDepth(const fs::path& png, std::vector<float>& metres, capture::PngImage& img) {
  std::string error;
  if (!capture::ReadPng(png, img, error)) return false;
  metres.resize(img.samples.size());
  for (size_t i = 0; i < metres.size(); ++i)
    metres[i] = static_cast<float>(img.samples[i]) / 5000.0f;
  return true;
}

void BM_ReadAndFuseDepthFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 3 / 4;
  Walk& walk = TheWalk();
  const std::vector<Frame> frames = walk.Frames(w, h, 20.0, 23.0, 1.0 / 10.0);
  const capture::Intrinsics k = walk.K(w, h);
  // The limit holds only while this object lives, so it must stay in scope for the whole timed
  // loop.
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  DepthFusion fusion;
  std::vector<float> metres;
  capture::PngImage img;
  size_t i = 0;
  for (auto _ : state) {
    // Cycles through about 30 frames. After the first pass, the fusion revisits views it has
    // already integrated.
    const Frame& f = frames[i++ % frames.size()];
    if (!ReadDepth(f.png, metres, img)) state.SkipWithError("unreadable frame");
    fusion.Integrate(metres.data(), w, h, k, f.pose);
    benchmark::DoNotOptimize(fusion.blockCount());
  }
  state.counters["blocks"] = static_cast<double>(fusion.blockCount());
}
BENCHMARK(BM_ReadAndFuseDepthFrame)->Arg(256)->Arg(640)->Unit(benchmark::kMillisecond);

void BM_ExtractChangedMeshBlock(benchmark::State& state) {
  Walk& walk = TheWalk();
  const std::vector<Frame> frames = walk.Frames(256, 192, 20.0, 23.0, 1.0 / 10.0);
  const capture::Intrinsics k = walk.K(256, 192);
  DepthFusion fusion;
  std::vector<float> metres;
  capture::PngImage img;
  for (const Frame& f : frames) {
    ReadDepth(f.png, metres, img);
    fusion.Integrate(metres.data(), 256, 192, k, f.pose);
  }
  // Taken once, after all frames are fused. The timed loop integrates nothing more, so it extracts
  // from an unchanging volume however often it comes back to a key.
  const std::vector<capture::MeshBlockKey> changed = fusion.TakeChangedMeshBlocks();
  std::vector<engine::Vector3> v;
  std::vector<int32_t> t;
  size_t i = 0, triangles = 0;
  for (auto _ : state) {
    fusion.ExtractMesh(changed[i++ % changed.size()], v, t);
    triangles += t.size() / 3;
  }
  state.counters["blocks"] = static_cast<double>(changed.size());
  // i has advanced once per extraction, so this is the mean over the extractions run, repeats
  // included.
  state.counters["triangles/block"] = static_cast<double>(triangles) / static_cast<double>(i);
}
BENCHMARK(BM_ExtractChangedMeshBlock)->Unit(benchmark::kMillisecond);

// The whole tour at two depth frames a second, as the device meshes it: the memory it ends with.
void BM_FusionMemoryOfTheLargerFloor(benchmark::State& state) {
  Walk& walk = TheWalk();
  const capture::Intrinsics k = walk.K(256, 192);
  for (auto _ : state) {
    // Created inside the loop so that each tour starts with an empty volume and the counters
    // describe one tour.
    DepthFusion fusion;
    for (double t = 0.0; t < walk.walk.duration(); t += 0.5) {
      const sim::CameraPose p = walk.walk.PoseAt(t);
      // Rendered depth goes straight to the fusion, without the PNG round trip and its rounding to
      // 1/5000 m.
      const std::vector<float> d = walk.Render(p, 256, 192);
      fusion.Integrate(d.data(), 256, 192, k, {p.position, p.rotation});
    }
    state.counters["MB"] = static_cast<double>(fusion.memoryBytes()) / 1e6;
    state.counters["blocks"] = static_cast<double>(fusion.blockCount());
  }
  const engine::Bounds b = walk.home->bounds();
  // The area of the bounding rectangle seen from above: 10 m by 8 m would give 80, including any
  // part of the rectangle the rooms leave empty.
  state.counters["floor_m2"] = static_cast<double>(b.Size().x * b.Size().z);
  state.counters["tour_s"] = walk.walk.duration();
}
BENCHMARK(BM_FusionMemoryOfTheLargerFloor)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

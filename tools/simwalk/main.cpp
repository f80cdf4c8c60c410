// Walks the simulated AR device through a home without a window and writes what it saw: the
// home's ground truth as a coloured PLY, the camera path, a few camera and depth frames as PNG
// and the scene-mesh blocks as they were reported.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "sim/GroundTruthWriter.h"
#include "sim/HomeLoader.h"
#include "sim/SampleHome.h"
#include "sim/SimArDevice.h"
#include "sim/WalkCoverage.h"

int main(int argc, char** argv) {
  CLI::App app{"Walk the simulated AR device through a home and record it"};
  std::string preset = "two-room", meshFile, out = "out", screen = "1080x2340";
  uint32_t seed = 1;
  double seconds = 0.0;
  int frames = 6;
  float speed = 0.7f;
  float plyEdge = 0.05f;
  bool coverage = false;
  bool meshSamples = false;
  std::string up = "y", sampleHomes;
  sim::MeshFileOptions meshOptions;
  app.add_option("--preset", preset, "studio, two-room or larger-floor");
  app.add_option("--seed", seed, "seed of the generated home and walk");
  app.add_option("--mesh-file", meshFile, "load the home from an OBJ, PLY or glTF file instead");
  app.add_option("--up", up, "the mesh file's up axis")->check(CLI::IsMember({"y", "z"}));
  app.add_option("--scale", meshOptions.scale, "metres per unit of the mesh file")
      ->check(CLI::PositiveNumber);
  app.add_option("--write-sample-homes", sampleHomes,
                 "write mesh-file homes of our own making (a vertex-coloured PLY, a textured OBJ, "
                 "a GLB with embedded textures) into this folder, and stop");
  app.add_option("--out", out, "output folder");
  app.add_option("--seconds", seconds, "length of the walk (0: the whole tour)");
  app.add_option("--frames", frames, "camera and depth frames to write")
      ->check(CLI::Range(0, 1000));
  app.add_option("--screen", screen, "portrait screen size WxH");
  app.add_option("--speed", speed, "walking speed, m/s")->check(CLI::Range(0.05f, 5.0f));
  app.add_option("--ply-edge", plyEdge, "longest triangle edge of the ground-truth PLY, m")
      ->check(CLI::Range(0.01f, 10.0f));
  app.add_flag("--coverage", coverage,
               "measure the share of the surface the walk saw (takes a few seconds)");
  app.add_flag("--mesh-samples", meshSamples,
               "also write the scene meshes live at the end as a 1 cm point cloud "
               "(scene_meshes.ply), to score like a scan");
  CLI11_PARSE(app, argc, argv);

  std::string error;
  if (!sampleHomes.empty()) {
    for (const sim::SampleHomeKind k :
         {sim::SampleHomeKind::VertexColoredPly, sim::SampleHomeKind::TexturedObj,
          sim::SampleHomeKind::EmbeddedGlb}) {
      std::string path;
      if (!sim::SampleHome(k).Write(sampleHomes, path, error)) {
        std::fprintf(stderr, "simwalk: %s\n", error.c_str());
        return 1;
      }
      std::printf("simwalk: wrote %s\n", path.c_str());
    }
    return 0;
  }
  meshOptions.up = up == "z" ? sim::UpAxis::Z : sim::UpAxis::Y;
  std::shared_ptr<sim::Home> home =
      sim::HomeLoader::Open(preset, seed, meshFile, meshOptions, error);
  if (!home) {
    std::fprintf(stderr, "simwalk: %s\n", error.c_str());
    return 1;
  }
  sim::SimArDeviceSettings settings;
  if (std::sscanf(screen.c_str(), "%dx%d", &settings.screenWidth, &settings.screenHeight) != 2 ||
      settings.screenWidth <= 0 || settings.screenHeight <= 0 || settings.screenWidth > 10000 ||
      settings.screenHeight > 10000) {
    std::fprintf(stderr, "simwalk: bad screen size '%s'\n", screen.c_str());
    return 2;
  }
  settings.walk.seed = seed;
  settings.walk.speed = speed;
  settings.meshing.seed = seed;

  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "simwalk: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }

  engine::Time::UseDrivenClock(true);
  engine::Scene scene;
  engine::FrameLoop loop(scene);
  auto* device = scene.CreateNode("AR Session")->AddComponent<sim::SimArDevice>(home, settings);
  const double fps = settings.frameRate;
  const double length = seconds > 0.0 ? seconds : device->walk().duration();
  const int ticks = static_cast<int>(length * fps);
  const int every = frames > 0 ? std::max(1, ticks / frames) : ticks + 1;

  std::vector<sim::PathSample> path;
  std::ostringstream blocks;
  blocks << "time,event,name,vertices,triangles\n";
  int written = 0;
  bool failed = false;
  device->AddFrameReceivedListener([&](const engine::ArCameraFrameEventArgs& e) {
    path.push_back({e.timestamp, device->pose()});
    if (device->framesRaised() % every != every / 2 || written >= frames) return;
    engine::ArCpuImage cam, depth;
    if (!device->TryAcquireLatestCpuImage(cam)) return;
    if (!device->TryAcquireEnvironmentDepthCpuImage(depth)) {
      cam.Dispose();
      return;
    }
    const int w = 480, h = 360;
    engine::ArConversionParams cp{{0, 0, cam.width(), cam.height()},
                                  {w, h},
                                  engine::ArImageFormat::RGB24,
                                  engine::ArImageTransformation::MirrorY};
    std::vector<uint8_t> rgb(static_cast<size_t>(cam.GetConvertedDataSize(cp)));
    cam.Convert(cp, rgb);
    engine::ArConversionParams dp{{0, 0, depth.width(), depth.height()},
                                  {depth.width(), depth.height()},
                                  engine::ArImageFormat::RFloat,
                                  engine::ArImageTransformation::MirrorY};
    std::vector<uint8_t> bytes(static_cast<size_t>(depth.GetConvertedDataSize(dp)));
    depth.Convert(dp, bytes);
    std::vector<float> d(bytes.size() / 4);
    std::memcpy(d.data(), bytes.data(), bytes.size());
    char name[64];
    std::snprintf(name, sizeof name, "frame_%02d", written);
    const std::string base = (std::filesystem::path(out) / name).string();
    failed |= !sim::GroundTruthWriter::WritePng(base + "_camera.png", w, h, rgb.data(), error);
    failed |= !sim::GroundTruthWriter::WriteDepthPng(base + "_depth.png", depth.width(),
                                                     depth.height(), d.data(), 5.0f, error);
    std::vector<uint8_t> display;
    const int dw = 270, dh = dw * settings.screenHeight / settings.screenWidth;
    if (device->RenderBackground(dw, dh, display))
      failed |=
          !sim::GroundTruthWriter::WritePng(base + "_display.png", dw, dh, display.data(), error);
    cam.Dispose();
    depth.Dispose();
    ++written;
  });
  device->AddMeshesChangedListener([&](const engine::ArMeshesChangedEventArgs& e) {
    auto row = [&](const char* kind, const engine::ArMesh* m) {
      char line[160];
      std::snprintf(line, sizeof line, "%.3f,%s,%s,%zu,%zu\n", device->deviceTime(), kind,
                    m->name.c_str(), m->vertices.size(), m->triangles.size() / 3);
      blocks << line;
    };
    for (auto* m : e.added) row("added", m);
    for (auto* m : e.updated) row("updated", m);
    for (auto* m : e.removed) row("removed", m);
  });
  device->SetTrackingEnabled(true);
  loop.Run(ticks, 1.0 / fps);

  const auto file = [&](const char* n) { return (std::filesystem::path(out) / n).string(); };
  failed |=
      !sim::GroundTruthWriter::WriteHomePly(*home, file("home_ground_truth.ply"), plyEdge, error);
  failed |= !sim::GroundTruthWriter::WritePathCsv(path, file("camera_path.csv"), error);
  if (meshSamples)
    failed |= !sim::GroundTruthWriter::WriteMeshSamplesPly(device->meshes(),
                                                           file("scene_meshes.ply"), 0.01f, error);
  {
    std::ofstream f(file("mesh_blocks.csv.tmp"));
    f << blocks.str();
    f.close();
    std::filesystem::rename(file("mesh_blocks.csv.tmp"), file("mesh_blocks.csv"), ec);
    failed |= static_cast<bool>(ec) || !f;
  }
  if (failed) {
    std::fprintf(stderr, "simwalk: %s\n", error.c_str());
    return 1;
  }
  std::printf(
      "simwalk: %s, %zu rooms, %zu triangles; walked %.1f s, %lld camera frames, %d written to "
      "%s\n",
      home->name.c_str(),
      device->walk().plan() != nullptr ? device->walk().plan()->rooms.size() : home->rooms.size(),
      home->triangleCount(), length, static_cast<long long>(device->framesRaised()), written,
      out.c_str());
  std::printf("simwalk: %zu live meshes, %d of %d surface triangles seen\n",
              device->meshes().size(), device->meshing().seenTriangles(),
              device->meshing().totalTriangles());
  if (coverage) {
    const sim::CoverageSettings cs = sim::CoverageSettings::ForDisplay(
        settings.longSideFovDegrees, settings.screenWidth, settings.screenHeight);
    const sim::Coverage c = sim::WalkCoverage::Measure(*home, device->walk(), length, cs);
    std::printf(
        "simwalk: coverage %.1f %% of the non-ceiling surface (%.1f of %.1f m2), %.1f %% of the "
        "%.1f m2 visible from the walkable floor\n",
        100.0 * c.share(), c.seen, c.surface, 100.0 * c.shareOfVisible(), c.visible);
  }
  scene.Clear();
  return 0;
}

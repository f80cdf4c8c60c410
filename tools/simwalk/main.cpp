// Walks the simulated AR device through a home without a window and writes what it saw: the
// home's ground truth as a coloured PLY, the camera path, a few camera and depth frames as PNG
// and the scene-mesh blocks as they were reported.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <CLI/CLI.hpp>

#include "capture/RecordingWriter.h"
#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "sim/GroundTruthWriter.h"
#include "sim/HomeLoader.h"
#include "sim/SampleHome.h"
#include "sim/SensorRenderer.h"
#include "sim/SimArDevice.h"
#include "sim/WalkCoverage.h"

namespace {

// Writes every camera frame of the walk as a recording: the sensor's full field of view, colour
// and depth as the device would deliver them before any conversion, with the walk's poses as its
// ground truth in a world with z up (TUM RGB-D) or y up (Stray Scanner, whose poses are
// gravity-aligned). --faults adds what real recordings have: depth holes, depth
// noise of 1 cm at a metre growing with the square of the distance, and a pose drift growing to
// 2 cm over the walk.
class WalkRecorder {
 public:
  // Keeps a reference to the home, which must outlive the recorder, but its own copy of the
  // settings. Intrinsics is static, so it can be called here while the object is still being
  // constructed.
  WalkRecorder(const sim::Home& home, const sim::SimArDeviceSettings& settings,
               const std::string& folder, capture::Layout layout, int width, int height,
               bool faults, double length)
      : home_(home),
        settings_(settings),
        width_(width),
        height_(height),
        faults_(faults),
        length_(length),
        writer_(folder, layout, Intrinsics(settings, width, height),
                engine::Vector3{0.0f, 0.0f, 1.0f}) {}

  // The focal length in pixels is half the width over the tangent of half the long-side angle, and
  // is the same on both axes. A 640x480 image with a 90 degree angle gets 320 / tan 45 = 320. The
  // centre is (319.5, 239.5), because pixel centres count as whole coordinates.
  static capture::Intrinsics Intrinsics(const sim::SimArDeviceSettings& s, int w, int h) {
    const double f = w / (2.0 * std::tan(s.longSideFovDegrees * engine::kDeg2Rad * 0.5));
    return {f, f, w / 2.0 - 0.5, h / 2.0 - 0.5, w, h};
  }

  void SetVideo(int fps) { writer_.SetVideo(fps); }
  bool Begin(std::string& error) { return writer_.Begin(error); }
  bool Finish(std::string& error) { return writer_.Finish(error); }
  int frames() const { return writer_.frames(); }

  // Renders colour and depth from the same pose and hands both to the writer; on false, `error` is
  // the writer's to fill. The two buffers are members so that their memory is reused from frame to
  // frame.
  bool Add(double time, const sim::CameraPose& pose, int64_t frame, std::string& error) {
    // The depth image keeps the shape of the colour image. A depth width of 160 with 640x480
    // colour gives 160 * 480 / 640 = 120 rows; dividing first would give 0 in whole numbers.
    const int dw = settings_.depthWidth, dh = settings_.depthWidth * height_ / width_;
    sim::SensorView view;
    view.pose = pose;
    view.tanHalfLong = std::tan(settings_.longSideFovDegrees * engine::kDeg2Rad * 0.5f);
    // Height over width, 0.75 for 640x480, scales the long side's half angle tangent to the short
    // side.
    view.shortScale = static_cast<float>(height_) / static_cast<float>(width_);
    view.sensorWidth = width_;
    view.sensorHeight = height_;
    rgb_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3);
    sim::ColorRenderSettings cs;
    sim::SensorRenderer::RenderColor(home_, view,
                                     {{0, 0, width_, height_},
                                      {width_, height_},
                                      engine::ArImageFormat::RGB24,
                                      engine::ArImageTransformation::None},
                                     cs, rgb_.data());
    sim::DepthRenderSettings ds;
    ds.holes = faults_;
    ds.noiseSigmaAtOneMetre = faults_ ? 0.01f : 0.0f;
    // Seeding with the frame number varies the noise between frames but repeats it from run to
    // run.
    ds.noiseSeed = static_cast<uint64_t>(frame);
    // Without faults the range limit is lifted in practice, so far surfaces keep their depth.
    if (!faults_) ds.maxRange = 1e9f;
    depth_.resize(static_cast<size_t>(dw) * static_cast<size_t>(dh));
    sim::SensorRenderer::RenderDepth(home_, view,
                                     {{0, 0, width_, height_},
                                      {dw, dh},
                                      engine::ArImageFormat::RFloat,
                                      engine::ArImageTransformation::None},
                                     ds, depth_.data());
    // Only the written pose drifts. The images above were rendered from the true one, so the two
    // disagree more and more as the walk goes on.
    capture::EnginePose p{pose.position, pose.rotation};
    if (faults_) {
      // The share grows with time: at half the length the shift is (0.008, 0, 0.006), which is 1
      // cm. A length of zero means no drift instead of a division by zero.
      const float share = length_ > 0.0 ? static_cast<float>(time / length_) : 0.0f;
      p.position += engine::Vector3{0.016f, 0.0f, 0.012f} * share;  // 2 cm at the end
    }
    return writer_.AddFrame(time, rgb_.data(), depth_.data(), dw, dh, p, error);
  }

 private:
  const sim::Home& home_;
  sim::SimArDeviceSettings settings_;
  int width_, height_;
  bool faults_;
  double length_;
  capture::RecordingWriter writer_;
  std::vector<uint8_t> rgb_;
  std::vector<float> depth_;
};

}  // namespace

// Sets up the home, the device and the listeners, runs the whole walk in one call, then writes the
// results. Returns 2 for a bad screen or recording size and 1 when a step fails.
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
  std::string record, layout = "tum", recordSize = "640x480";
  bool faults = false, video = false;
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
  app.add_option("--record", record,
                 "also write the walk as a recording (every camera frame, full field of view, "
                 "poses as ground truth) into this folder");
  app.add_option("--layout", layout, "layout of the recording")
      ->check(CLI::IsMember({"tum", "stray"}))
      ->capture_default_str();
  app.add_option("--record-size", recordSize, "colour image size of the recording, WxH (4:3)")
      ->capture_default_str();
  app.add_flag("--faults", faults,
               "record with depth holes, depth noise (1 cm at 1 m, growing with distance) and a "
               "pose drift of 2 cm over the walk");
  app.add_flag("--video", video, "Stray Scanner layout: colour as rgb.mp4 instead of frames");
  CLI11_PARSE(app, argc, argv);

  std::string error;
  // Stops at the first sample that cannot be written; the ones before it stay in the folder.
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
  // The option check lets only "y" and "z" through, so everything else here is "y".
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
  // One seed drives the home, the walk and the meshing, so a run can be repeated from it.
  settings.walk.seed = seed;
  settings.walk.speed = speed;
  settings.meshing.seed = seed;

  std::error_code ec;
  // A folder that already exists is no error, and the error code overload reports failures without
  // throwing.
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "simwalk: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }

  // Time moves by the fixed step passed to loop.Run, not by the wall clock, so timestamps do not
  // depend on how fast the machine renders.
  engine::Time::UseDrivenClock(true);
  engine::Scene scene;
  engine::FrameLoop loop(scene);
  auto* device = scene.CreateNode("AR Session")->AddComponent<sim::SimArDevice>(home, settings);
  const double fps = settings.frameRate;
  const double length = seconds > 0.0 ? seconds : device->walk().duration();
  // Whole ticks only; a fraction of a tick at the end is dropped.
  const int ticks = static_cast<int>(length * fps);
  // The spacing of the written frames: 1800 ticks and 6 frames give one in 300. The minimum of 1
  // keeps the modulo in the listener valid when more frames are asked for than there are ticks.
  const int every = frames > 0 ? std::max(1, ticks / frames) : ticks + 1;

  std::unique_ptr<WalkRecorder> recorder;
  if (!record.empty()) {
    int rw = 0, rh = 0;
    if (std::sscanf(recordSize.c_str(), "%dx%d", &rw, &rh) != 2 || rw < 16 || rh < 12 ||
        rw > 4096 || rh > 4096) {
      std::fprintf(stderr, "simwalk: bad recording size '%s'\n", recordSize.c_str());
      return 2;
    }
    // The recorder refers to *home, which the shared pointer in this function keeps alive.
    recorder = std::make_unique<WalkRecorder>(
        *home, settings, record, layout == "stray" ? capture::Layout::Stray : capture::Layout::Tum,
        rw, rh, faults, length);
    // The video choice is made before Begin, which starts the recording.
    if (video) recorder->SetVideo(static_cast<int>(settings.frameRate));
    if (!recorder->Begin(error)) {
      std::fprintf(stderr, "simwalk: %s\n", error.c_str());
      return 1;
    }
  }

  std::vector<sim::PathSample> path;
  std::ostringstream blocks;
  blocks << "time,event,name,vertices,triangles\n";
  int written = 0;
  bool failed = false;
  // Runs inside loop.Run for each camera frame. It captures the locals by reference, so they must
  // exist for as long as the device can raise frames.
  device->AddFrameReceivedListener([&](const engine::ArCameraFrameEventArgs& e) {
    path.push_back({e.timestamp, device->pose()});
    // After any failure, including one while writing the PNGs below, no more frames are recorded.
    if (recorder && !failed)
      failed |= !recorder->Add(e.timestamp, device->pose(), device->framesRaised(), error);
    // Picks the middle of each interval: with a spacing of 300 these are frames 150, 450, 750 and
    // so on. The limit on `written` is needed when the division is not even: 11 ticks for 6 frames
    // give a spacing of 1, which would pick every frame.
    if (device->framesRaised() % every != every / 2 || written >= frames) return;
    engine::ArCpuImage cam, depth;
    if (!device->TryAcquireLatestCpuImage(cam)) return;
    // Without a depth image this frame is skipped, but the camera image is already held and must
    // be released first. `written` does not advance, so the next try comes one interval later
    // under the same number.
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
    // Depth stays at its own resolution, while the camera image above is scaled to 480x360.
    engine::ArConversionParams dp{{0, 0, depth.width(), depth.height()},
                                  {depth.width(), depth.height()},
                                  engine::ArImageFormat::RFloat,
                                  engine::ArImageTransformation::MirrorY};
    std::vector<uint8_t> bytes(static_cast<size_t>(depth.GetConvertedDataSize(dp)));
    depth.Convert(dp, bytes);
    // Each depth value takes four bytes. Copying them into a float vector avoids reading the byte
    // buffer through a float pointer.
    std::vector<float> d(bytes.size() / 4);
    std::memcpy(d.data(), bytes.data(), bytes.size());
    char name[64];
    // Numbered by frames written, not by frames raised, so the names run on without gaps:
    // frame_00, frame_01.
    std::snprintf(name, sizeof name, "frame_%02d", written);
    const std::string base = (std::filesystem::path(out) / name).string();
    // The call stands to the right of |=, so it is made even after an earlier failure and the
    // other files are still tried.
    failed |= !sim::GroundTruthWriter::WritePng(base + "_camera.png", w, h, rgb.data(), error);
    failed |= !sim::GroundTruthWriter::WriteDepthPng(base + "_depth.png", depth.width(),
                                                     depth.height(), d.data(), 5.0f, error);
    std::vector<uint8_t> display;
    // Keeps the screen's shape: a 1080x2340 screen gives 270 * 2340 / 1080 = 585 rows.
    const int dw = 270, dh = dw * settings.screenHeight / settings.screenWidth;
    // If no background can be rendered, the display image is left out and the run does not count
    // as failed.
    if (device->RenderBackground(dw, dh, display))
      failed |=
          !sim::GroundTruthWriter::WritePng(base + "_display.png", dw, dh, display.data(), error);
    // Both images are held until here and have to be released on each path that acquired them.
    cam.Dispose();
    depth.Dispose();
    ++written;
  });
  // Adds one row per changed mesh to the text in memory; the CSV file is written after the walk.
  // Dividing the index count by 3 gives the triangles.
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
  // Tracking starts only once both listeners are in place, so they miss no early frame or mesh.
  device->SetTrackingEnabled(true);
  // Blocks until all ticks are done; both listeners are called from within it.
  loop.Run(ticks, 1.0 / fps);

  const auto file = [&](const char* n) { return (std::filesystem::path(out) / n).string(); };
  failed |=
      !sim::GroundTruthWriter::WriteHomePly(*home, file("home_ground_truth.ply"), plyEdge, error);
  failed |= !sim::GroundTruthWriter::WritePathCsv(path, file("camera_path.csv"), error);
  // Finish is called even when an earlier frame failed, so what was recorded so far is still
  // closed off.
  if (recorder) failed |= !recorder->Finish(error);
  if (meshSamples)
    failed |= !sim::GroundTruthWriter::WriteMeshSamplesPly(device->meshes(),
                                                           file("scene_meshes.ply"), 0.01f, error);
  {
    // Written under a temporary name and then renamed, so the final name never holds a
    // half-written table. Closing first flushes the text, which lets the check of `f` below catch
    // write errors too.
    std::ofstream f(file("mesh_blocks.csv.tmp"));
    f << blocks.str();
    f.close();
    std::filesystem::rename(file("mesh_blocks.csv.tmp"), file("mesh_blocks.csv"), ec);
    failed |= static_cast<bool>(ec) || !f;
  }
  // Checked only after each output has been tried, so one failure still leaves the other files in
  // the folder.
  if (failed) {
    std::fprintf(stderr, "simwalk: %s\n", error.c_str());
    return 1;
  }
  // The room count comes from the walk's plan, or from the home itself when the walk has no plan.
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
  if (recorder)
    std::printf("simwalk: recorded %d frames (%s layout) to %s\n", recorder->frames(),
                layout.c_str(), record.c_str());
  if (coverage) {
    // Coverage is measured over the same length as the walk, so a run shortened by --seconds is
    // judged by that part alone.
    const sim::CoverageSettings cs = sim::CoverageSettings::ForDisplay(
        settings.longSideFovDegrees, settings.screenWidth, settings.screenHeight);
    const sim::Coverage c = sim::WalkCoverage::Measure(*home, device->walk(), length, cs);
    std::printf(
        "simwalk: coverage %.1f %% of the non-ceiling surface (%.1f of %.1f m2), %.1f %% of the "
        "%.1f m2 visible from the walkable floor\n",
        100.0 * c.share(), c.seen, c.surface, 100.0 * c.shareOfVisible(), c.visible);
  }
  // Clears the scene while the path, the block text and the recorder still exist. They are
  // declared after the scene, so on return they would be destroyed before it, while the device's
  // listeners still refer to them.
  scene.Clear();
  return 0;
}

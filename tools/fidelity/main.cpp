// Scores a scanned floor, exported as a PLY point cloud (`havrelo floor export-ply`), against the
// simulator's ground truth of the home that was scanned and the walk that scanned it.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "FidelityScorer.h"
#include "sim/AssimpReader.h"
#include "sim/HomeLoader.h"
#include "sim/SimArDevice.h"

namespace {

// Appends the vertices of every mesh in the file to points, so the caller passes an empty vector
// for each cloud. On failure it returns false, and main prints the error text.
bool ReadCloud(const std::string& file, std::vector<fidelity::ScoredPoint>& points,
               std::string& error) {
  // Owns the scene it reads, which is why positions and colours are copied out before the function
  // returns.
  Assimp::Importer importer;
  const aiScene* scene = sim::AssimpReader::Read(importer, file, 0, error);
  if (scene == nullptr) return false;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      fidelity::ScoredPoint p;
      p.position = {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z};
      // Points without colours keep the default opaque black and still enter the colour error, so
      // that figure says little for such a cloud.
      if (mesh->HasVertexColors(0)) {
        const aiColor4D& c = mesh->mColors[0][v];
        auto byte = [](float f) {
          // Clamping comes first, as a value outside 0 to 1 would not fit a byte. Adding 0.5
          // rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to 255.
          return static_cast<uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f);
        };
        p.color = {byte(c.r), byte(c.g), byte(c.b), 255};
      }
      points.push_back(p);
    }
  }
  return true;
}

}  // namespace

// Prepares one home, walk and scorer, then scores each cloud against them. Returns 2 when the
// choice of home is wrong, 1 when the home or a cloud cannot be read, and 0 otherwise;
// command-line errors return through CLI11 with its own codes.
int main(int argc, char** argv) {
  CLI::App app{"Score a scanned floor (PLY) against the simulated home's ground truth"};
  std::string preset, meshFile, label;
  std::vector<std::string> clouds;
  uint32_t seed = 1;
  double seconds = 0.0;
  bool markdown = false, breakdown = false;
  fidelity::FidelitySettings fs;
  std::string up = "y";
  sim::MeshFileOptions meshOptions;
  auto* presetOpt = app.add_option("--preset", preset, "studio, two-room or larger-floor");
  app.add_option("--seed", seed, "seed of the generated home and of the walk")
      ->capture_default_str();
  app.add_option("--mesh-file", meshFile, "the home's mesh file (OBJ, PLY, glTF)")
      ->excludes(presetOpt);
  // Limiting the value to y or z lets the code below treat anything but z as y.
  app.add_option("--up", up, "the mesh file's up axis")->check(CLI::IsMember({"y", "z"}));
  app.add_option("--scale", meshOptions.scale, "metres per unit of the mesh file")
      ->check(CLI::PositiveNumber);
  app.add_option("--seconds", seconds, "how long the scan walked (0: the whole tour)");
  app.add_option("clouds", clouds, "scanned floors as PLY point clouds")->required();
  app.add_option("--label", label, "name of the row (default: the cloud's file name)");
  app.add_option("--spacing", fs.spacing, "metres between true surface samples")
      ->capture_default_str()
      ->check(CLI::Range(0.002f, 0.2f));
  app.add_flag("--markdown", markdown, "print table rows");
  app.add_flag("--breakdown", breakdown, "recall of each kind of surface");
  auto* belowOpt = app.add_option("--recall-below", fs.recallBelow,
                                  "also give recall over the seen surface below this height (m), "
                                  "e.g. the scan's ceiling cut");
  CLI11_PARSE(app, argc, argv);
  // The two sides are equal when both options are missing or both are given, so this accepts
  // exactly one source for the home.
  if (preset.empty() == meshFile.empty()) {
    std::fprintf(stderr, "fidelity: give either --preset or --mesh-file\n");
    return 2;
  }

  std::string error;
  meshOptions.up = up == "z" ? sim::UpAxis::Z : sim::UpAxis::Y;
  const std::unique_ptr<sim::Home> home =
      sim::HomeLoader::Open(preset, seed, meshFile, meshOptions, error);
  if (!home) {
    std::fprintf(stderr, "fidelity: %s\n", error.c_str());
    return 1;
  }
  // The walk and the view of the simulated phone with the settings every scan uses.
  sim::SimArDeviceSettings device;
  // The seed shapes the walk as well as a generated home. It has to be the one the scan used, or
  // recall is measured against surface seen along a different path.
  device.walk.seed = seed;
  fs.view = sim::CoverageSettings::ForDisplay(device.longSideFovDegrees, device.screenWidth,
                                              device.screenHeight);
  // Set after ForDisplay, whose result replaces the whole view and would overwrite an earlier
  // value.
  fs.view.posesPerSecond = 10.0;
  const sim::CameraWalk walk(*home, device.walk);
  // Built once, since sampling the home and working out what was seen do not depend on the cloud.
  // It refers to the home, which stays alive until main returns.
  const fidelity::FidelityScorer scorer(*home, walk, seconds, fs);
  if (markdown)
    std::printf(
        "| cloud | points | precision | recall (seen) | F (seen) | recall (whole) | F (whole) | "
        "colour error | ceiling share |\n"
        "|---|---|---|---|---|---|---|---|---|\n");
  // A cloud that cannot be read sets this to 1 for good, but the remaining clouds are still
  // scored.
  int status = 0;
  for (const std::string& file : clouds) {
    std::vector<fidelity::ScoredPoint> points;
    if (!ReadCloud(file, points, error)) {
      std::fprintf(stderr, "fidelity: %s\n", error.c_str());
      status = 1;
      continue;
    }
    const fidelity::FidelityScore s = scorer.Score(points);
    // A label applies to every cloud of the run, so with several clouds the rows share one name.
    const std::string name = label.empty() ? file : label;
    if (markdown)
      std::printf("| %s | %zu | %.3f | %.3f | %.3f | %.3f | %.3f | %.1f/255 | %.2f %% |\n",
                  name.c_str(), s.points, s.precision, s.recall, s.f, s.recallWhole, s.fWhole,
                  s.colourError, 100.0 * s.ceilingShare);
    else
      std::printf(
          "%s: %zu points, precision %.3f, recall %.3f of the %.1f m2 the walk saw (F %.3f), "
          "recall %.3f of the whole %.1f m2 (F %.3f), colour error %.1f/255, ceiling share "
          "%.2f %% (%zu points, %zu of them on the ceiling itself, not a wall; the ceiling has "
          "%.0f "
          "cells)\n",
          name.c_str(), s.points, s.precision, s.recall, s.seenArea, s.f, s.recallWhole,
          s.wholeArea, s.fWhole, s.colourError, 100.0 * s.ceilingShare, s.ceilingPoints,
          s.onCeilingPoints, s.ceilingCells);
    // Asks whether the option was given, because the default height is infinity and the line would
    // then only repeat the overall recall.
    if (belowOpt->count() > 0)
      std::printf("  recall below %.2f m          %.3f of %.1f m2 seen\n", fs.recallBelow,
                  s.recallBelow, s.seenAreaBelow);
    // A kind of surface the walk never saw has zero area and is shown with recall 0 instead of
    // being divided by zero.
    if (breakdown)
      for (const fidelity::RecallPart& p : s.parts)
        std::printf("  recall of %-20s %.3f of %.1f m2 seen\n", p.name,
                    p.seen > 0.0 ? p.found / p.seen : 0.0, p.seen);
  }
  return status;
}

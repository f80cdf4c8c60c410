#pragma once
// Scores a scanned point cloud against the simulator's ground truth:
// - precision: the share of points within `tolerance` of the true surface;
// - recall: the share of the true surface that the walk saw (sampled every `spacing`, ceiling
//   left out) with a point within `tolerance`; and the same over the whole non-ceiling surface,
//   seen or not;
// - F: the harmonic mean of precision and each recall;
// - colour error: the median over points of the mean absolute RGB difference to the home's own
//   colour at the closest point of its surface (a mesh file's colour as the file gives it, a
//   generated home's with its baked light);
// - ceiling share: the points within `ceilingBand` of the ceiling over all points; those of them
//   not within `tolerance` of another surface (the top rows of the walls are) are the ceiling's
//   own points left over.
// Construction samples the home and works out what the walk saw; Score may then be called for
// any number of clouds, from any thread.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "sim/CameraWalk.h"
#include "sim/Home.h"
#include "sim/SurfaceSampler.h"
#include "sim/WalkCoverage.h"

namespace fidelity {

using sim::Vector3;

struct ScoredPoint {
  Vector3 position{};
  engine::Color32 color{0, 0, 0, 255};
};

struct FidelitySettings {
  float spacing = 0.01f;       // metres between true surface samples
  float tolerance = 0.02f;     // a point this near the surface is right, a sample this near a
                               // point is found
  float ceilingBand = 0.05f;   // points this near the ceiling are ceiling points left over
  float gridCell = 0.02f;      // the scan's grid: the ceiling's cells are counted on it
  sim::CoverageSettings view;  // what the walk saw: field of view, range, poses per second
  // Recall is also given over the seen surface below this height: a scan's ceiling cut removes
  // what lies above it on purpose, so this tells that loss apart from the others.
  float recallBelow = std::numeric_limits<float>::infinity();
};

// Recall of one kind of surface, to tell where the misses are.
struct RecallPart {
  const char* name = "";
  double seen = 0.0, found = 0.0;  // square metres
};

struct FidelityScore {
  size_t points = 0;
  double precision = 0.0;
  double recall = 0.0;
  double f = 0.0;
  double colourError = 0.0;  // in 8-bit levels
  size_t ceilingPoints = 0;
  size_t onCeilingPoints = 0;  // of ceilingPoints, those on no other surface
  double ceilingCells = 0.0;   // the ceiling's 2 cm grid cells, for scale
  double ceilingShare = 0.0;
  double seenArea = 0.0;     // square metres of non-ceiling surface the walk saw
  double recallWhole = 0.0;  // over the whole non-ceiling surface, seen or not
  double fWhole = 0.0;
  double wholeArea = 0.0;
  double recallBelow = 0.0;  // over the seen surface below settings.recallBelow
  double seenAreaBelow = 0.0;
  // The floor, other horizontal surfaces, and upright ones near the floor, at mid height and
  // within half a metre of the ceiling.
  std::vector<RecallPart> parts;
};

class FidelityScorer {
 public:
  // `seconds`: how long the walk went on (0: its whole tour).
  FidelityScorer(const sim::Home& home, const sim::CameraWalk& walk, double seconds,
                 const FidelitySettings& settings = {});

  FidelityScore Score(std::span<const ScoredPoint> points) const;
  const std::vector<sim::SurfaceSample>& samples() const { return samples_; }
  const std::vector<uint8_t>& seen() const { return seen_; }

 private:
  // Sorted cell keys of a set of positions, for neighbourhood queries.
  struct Grid {
    float cell = 0.02f;
    std::vector<uint64_t> keys;   // sorted
    std::vector<uint32_t> items;  // in key order
    void Build(const std::vector<Vector3>& positions, float cellSize);
    template <typename F>
    void Near(const Vector3& p, int reach, F&& visit) const;
  };

  const sim::Home& home_;
  FidelitySettings s_;
  std::vector<sim::SurfaceSample> samples_;
  std::vector<uint8_t> seen_;
  std::vector<uint8_t> part_;             // per sample, an index into the parts of a score
  Grid sampleGrid_;                       // every sample, cells of tolerance + half a spacing
  Grid ceilingGrid_;                      // ceiling samples, cells of ceilingBand
  std::vector<uint8_t> ceilingTriangle_;  // per triangle of the home
  std::vector<sim::SurfaceSample> ceilingSamples_;
  double ceilingArea_ = 0.0;
};

}  // namespace fidelity

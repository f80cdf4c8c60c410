#pragma once
// The post-scan processing: the frames a scan saved are read back one by one and their added
// points' rays cast against the AR meshes; each mesh a frame's rays hit is processed once for
// that frame, its triangles in front of the camera snapped and filled at 2 cm, ceiling faces
// above the camera and everything above the ceiling cut left out, and the positions observed
// into the points manager. Runs as a task on the frame thread, a time-limited slice per tick.

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Task.h"
#include "scanning/MeshDescription.h"

namespace havrelo {

class ScanBudgetClock;

class ScanFinalPhase {
 public:
  // Where the processing spends its time, summed over the frames of the last run.
  struct Times {
    double loadSeconds = 0.0;     // reading frame files
    double raySeconds = 0.0;      // the ray batches and picking the meshes hit
    double fillSeconds = 0.0;     // triangle tests, snapping and fill
    double observeSeconds = 0.0;  // observing the regular and fill positions
    // The costliest single saved frame: a tick may run up to the budget and then one such frame.
    double longestFrameSeconds = 0.0;
    int64_t framesWithPoints = 0;
    int64_t fillPositions = 0;  // positions observed (regular and fill)
  };

  static constexpr double CEILING_DOT_THRESHOLD = 0.7;

  explicit ScanFinalPhase(const ScanBudgetClock& clock) : clock_(clock) {}

  // Processes frames 0 to `frames` - 1 of the frame store in `folder`, reading them without
  // taking them: they stay until the floor is saved.
  engine::Task Run(std::string folder, int32_t frames);
  void ProcessMeshDescription(const MeshDescription& meshDescription,
                              const engine::Matrix4x4& world2Screen,
                              const engine::Vector3& cameraTransformPosition,
                              const engine::Vector3& cameraTransformForward,
                              std::span<const uint8_t> cpuImageBuffer,
                              engine::Vector2Int cpuImageSize,
                              std::span<const float> depthImageInMeters,
                              engine::Vector2Int depthImageSize, float cpuImageAdjustedWidth);
  // Adds the 2 cm fill positions of a triangle: the segment from the first to the second corner
  // sweeps towards the third in 2 cm steps, each position of it sampled every 2 cm with both
  // ends, and a last row and the rest of the second-to-third edge close it at the third corner,
  // so every cell the triangle covers gets a position, however small the triangle.
  static void IncreaseDensity(engine::Vector3 triangle1, engine::Vector3 triangle2,
                              const engine::Vector3& triangle3,
                              std::vector<engine::Vector3>& pointsToAdd);

  // The screen the frames were captured on.
  void SetScreenWidth(float width) { screenWidth_ = width; }
  // The ceiling cut: nothing above it is created.
  float maxAcceptablePointHeight() const { return maxAcceptablePointHeight_; }
  void SetMaxAcceptablePointHeight(float h) { maxAcceptablePointHeight_ = h; }
  // The share of the frames processed: what the 3D view shows as progress.
  float PercentageOfProcessingLoaded() const;
  void SetFramesForProgress(int32_t toProcess, int32_t processed);
  int32_t framesToProcess() const { return framesToProcess_; }
  int32_t framesThatAreAlreadyProcessed() const { return framesThatAreAlreadyProcessed_; }
  const Times& times() const { return times_; }

 private:
  const ScanBudgetClock& clock_;
  float maxAcceptablePointHeight_ = std::numeric_limits<float>::max();
  int32_t framesToProcess_ = 0;
  int32_t framesThatAreAlreadyProcessed_ = 0;
  float screenWidth_ = 0.0f;
  Times times_;
};

}  // namespace havrelo

/*
 * Turns the saved frames of a scan into points. Run is a coroutine that reads one frame at a time,
 * casts a ray from the camera through each added point and gathers the AR meshes hit, one per
 * name. ProcessMeshDescription snaps the corners of the triangles in view, has IncreaseDensity
 * fill the faces between them, and passes both lists to the shared PointsManager with the frame's
 * images. Screen width and ceiling cut belong before Run, as they are read for each mesh.
 */
#include "scanning/ScanFinalPhase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "diagnostics/Logger.h"
#include "engine/core/Progress.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/SceneNode.h"
#include "scanning/CameraHelper.h"
#include "scanning/MeshPoint.h"
#include "scanning/PointsManager.h"
#include "scanning/PositionSet.h"
#include "scanning/ScanBudgetClock.h"
#include "storage/FramesFileManager.h"

namespace havrelo {

using engine::Vector3;
using LogLevel = Logger::LogLevel;

namespace {

// In metres; both the spacing of samples along a row and the distance between rows.
constexpr float kStep = 0.02f;

double Seconds(std::chrono::steady_clock::time_point from,
               std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}
// Every layer but the touch-only one: the AR meshes are the only other colliders.
constexpr int kArMeshesMask = -5;

// Leaves out positions above the ceiling cut, then makes a set.
void CutAndMakePositionSet(std::vector<Vector3>& positions, float maxHeight) {
  // A position exactly at the cut stays. The default cut is the largest float, which leaves every
  // finite height in.
  std::erase_if(positions, [maxHeight](const Vector3& p) { return p.y > maxHeight; });
  MakePositionSet(positions);
}

}  // namespace

float ScanFinalPhase::PercentageOfProcessingLoaded() const {
  return engine::Progress(framesThatAreAlreadyProcessed_, framesToProcess_);
}

// Run sets the total itself but only adds to the processed count, so its progress carries on from
// the count given here.
void ScanFinalPhase::SetFramesForProgress(int32_t toProcess, int32_t processed) {
  framesToProcess_ = toProcess;
  framesThatAreAlreadyProcessed_ = processed;
}

// The folder is taken by value because the coroutine outlives the call: a reference could dangle
// once Run has suspended.
engine::Task ScanFinalPhase::Run(std::string folder, int32_t frames) {
  framesToProcess_ = frames;
  float start = clock_.MillisecondsSinceStartup();
  std::vector<engine::RaycastCommand> commands;
  std::vector<engine::RaycastHit> results;
  std::vector<MeshDescription> meshes;
  times_ = {};
  using Clock = std::chrono::steady_clock;
  // The bound is the member, read again on each pass, so a SetFramesForProgress call between two
  // slices also moves the end of this loop.
  for (int32_t n = 0; n < framesToProcess_; ++n) {
    const Clock::time_point loadStart = Clock::now();
    std::optional<FrameDescription> frame = FramesFileManager::Read(n, folder);
    // Counted before the frame is looked at, so one that can't be read or added no points still
    // moves the progress on.
    ++framesThatAreAlreadyProcessed_;
    const Clock::time_point rayStart = Clock::now();
    times_.loadSeconds += Seconds(loadStart, rayStart);
    if (!frame || frame->AddedPoints.empty()) continue;
    ++times_.framesWithPoints;
    Logger::Log(LogLevel::VERBOSE,
                "Processing points: " + std::to_string(frame->AddedPoints.size()));
    const Vector3 cameraPosition = frame->CameraTransformPosition.ToVector3();
    const Vector3 cameraForward = frame->CameraTransformForward.ToVector3();
    commands.clear();
    for (const Vector3Serializer& p : frame->AddedPoints) {
      engine::RaycastCommand c;
      c.from = cameraPosition;
      // The ray goes through the added point and on without a practical limit, so it also reaches
      // a surface lying a little behind the snapped position.
      c.direction = p.ToVector3() - cameraPosition;
      c.distance = std::numeric_limits<float>::max();
      c.layerMask = kArMeshesMask;
      c.maxHits = 1;
      commands.push_back(c);
    }
    // One slot per ray, matching maxHits, and blanked so that no hit of the previous frame is left
    // in the reused vector.
    results.assign(commands.size(), engine::RaycastHit{});
    engine::Physics::RaycastBatch(commands, results, 1);

    meshes.clear();
    for (const engine::RaycastHit& hit : results) {
      if (hit.collider == nullptr || hit.node == nullptr) continue;
      // The absolute value makes the test independent of which way the face points. For a unit
      // normal 0.7 is about 45 degrees: a face tilted 40 degrees gives 0.77 and is skipped, one
      // tilted 50 degrees gives 0.64 and stays.
      if (hit.point.y > cameraPosition.y &&
          std::fabs(engine::Dot(hit.normal, engine::vec::Up)) > CEILING_DOT_THRESHOLD)
        continue;
      const auto* collider = dynamic_cast<const engine::MeshCollider*>(hit.collider);
      if (collider == nullptr || !collider->hasMesh()) continue;
      const std::string& name = hit.node->name();
      // Many rays of a frame hit the same mesh. The name is the key, so of two nodes with one name
      // only the first hit is processed.
      if (std::any_of(meshes.begin(), meshes.end(),
                      [&](const MeshDescription& m) { return m.Name == name; }))
        continue;
      MeshDescription m{name, collider->vertices(), collider->triangles()};
      // Collider vertices are in their node's frame; AR mesh nodes normally sit at the origin.
      const engine::SceneNode& node = *hit.node;
      if (node.position() != engine::vec::Zero || node.rotation() != engine::quat::Identity ||
          node.lossyScale() != engine::vec::One)
        for (Vector3& v : m.Vertices) v = node.TransformPoint(v);
      meshes.push_back(std::move(m));
    }
    times_.raySeconds += Seconds(rayStart, Clock::now());
    // A frame saved without an image gives an empty span. The spans point into the frame, which
    // lives until the end of this pass.
    const std::span<const uint8_t> image = frame->CpuImageBuffer
                                               ? std::span<const uint8_t>(*frame->CpuImageBuffer)
                                               : std::span<const uint8_t>();
    const std::span<const float> depth = frame->DepthImageInMeters
                                             ? std::span<const float>(*frame->DepthImageInMeters)
                                             : std::span<const float>();
    const engine::Matrix4x4 world2Screen = frame->World2Screen.ToMatrix4x4();
    for (const MeshDescription& m : meshes)
      ProcessMeshDescription(m, world2Screen, cameraPosition, cameraForward, image,
                             {frame->CpuImageSizeX, frame->CpuImageSizeY}, depth,
                             {frame->DepthImageSizeX, frame->DepthImageSizeY},
                             frame->CpuImageAdjustedWidth);
    times_.longestFrameSeconds =
        std::max(times_.longestFrameSeconds, Seconds(loadStart, Clock::now()));
    // Checked only between frames, as one frame's work is never split. The start is read again
    // after the resume so that the wait for the next tick doesn't count against the new slice.
    if (clock_.GoneOverTimeBudget(start, ScanBudgetClock::TimeBudgetMS)) {
      co_await engine::NextFrame{};
      start = clock_.MillisecondsSinceStartup();
    }
  }
}

// Collects corners and fill positions in separate lists, because the points manager is told which
// kind it gets, and observes both against the same camera view.
void ScanFinalPhase::ProcessMeshDescription(
    const MeshDescription& meshDescription, const engine::Matrix4x4& world2Screen,
    const Vector3& cameraTransformPosition, const Vector3& cameraTransformForward,
    std::span<const uint8_t> cpuImageBuffer, engine::Vector2Int cpuImageSize,
    std::span<const float> depthImageInMeters, engine::Vector2Int depthImageSize,
    float cpuImageAdjustedWidth) {
  const auto fillStart = std::chrono::steady_clock::now();
  // Scratch kept across calls: the final phase runs on the frame thread only.
  thread_local std::vector<Vector3> regular;
  thread_local std::vector<Vector3> density;
  regular.clear();
  density.clear();
  const auto& vertices = meshDescription.Vertices;
  const auto& triangles = meshDescription.Triangles;
  const size_t vertexCount = vertices.size();
  // Comparing t + 2 leaves out an incomplete last triple: with 7 indices the passes are t = 0 and
  // t = 3.
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const int32_t ia = triangles[t], ib = triangles[t + 1], ic = triangles[t + 2];
    // The signs are tested before the casts, which would turn a negative index into a huge one. A
    // bad index costs its own triangle only.
    if (ia < 0 || ib < 0 || ic < 0 || static_cast<size_t>(ia) >= vertexCount ||
        static_cast<size_t>(ib) >= vertexCount || static_cast<size_t>(ic) >= vertexCount)
      continue;
    const Vector3& a = vertices[static_cast<size_t>(ia)];
    const Vector3& b = vertices[static_cast<size_t>(ib)];
    const Vector3& c = vertices[static_cast<size_t>(ic)];
    // The first corner decides for the whole triangle, so one that straddles the edge of the view
    // is kept or left out by that corner alone.
    if (!CameraHelper::IsWorldPointInCameraViewFront(a, world2Screen, cameraTransformPosition,
                                                     cameraTransformForward))
      continue;
    const float cameraY = cameraTransformPosition.y;
    // All three corners must be above the camera: a sloping or flat face that reaches down to
    // camera height is still processed.
    if (a.y > cameraY && b.y > cameraY && c.y > cameraY &&
        std::fabs(engine::Dot(MeshPoint::GetNormal(a, b, c), engine::vec::Up)) >
            CEILING_DOT_THRESHOLD)
      continue;
    const Vector3 sa = MeshPoint::SnapToGrid(a);
    const Vector3 sb = MeshPoint::SnapToGrid(b);
    const Vector3 sc = MeshPoint::SnapToGrid(c);
    regular.push_back(sa);
    regular.push_back(sb);
    regular.push_back(sc);
    IncreaseDensity(sa, sb, sc, density);
  }
  // The cut sees snapped heights, so it is the grid position and not the mesh vertex that must lie
  // within the limit.
  CutAndMakePositionSet(regular, maxAcceptablePointHeight_);
  CutAndMakePositionSet(density, maxAcceptablePointHeight_);
  PointsManager::CameraFrame view;
  view.world2Screen = world2Screen;
  view.cameraPosition = cameraTransformPosition;
  view.cameraForward = cameraTransformForward;
  view.depthImageInMeters = depthImageInMeters;
  view.depthImageSize = depthImageSize;
  view.imageBuffer = cpuImageBuffer;
  view.imageSize = cpuImageSize;
  view.screenWidth = screenWidth_;
  view.imageAdjustedWidth = cpuImageAdjustedWidth;
  PointsManager& points = PointsManager::Instance();
  const auto observeStart = std::chrono::steady_clock::now();
  // Corner cells are in both lists, since the fill rows include their ends; the regular positions
  // go in first.
  points.AddOrUpdatePoints(regular, view, false);
  points.AddOrUpdatePoints(density, view, true);
  times_.fillSeconds += Seconds(fillStart, observeStart);
  times_.observeSeconds += Seconds(observeStart, std::chrono::steady_clock::now());
  // Counted after the cut and the set making, so this is what was observed and not what the
  // triangles produced.
  times_.fillPositions += static_cast<int64_t>(regular.size() + density.size());
}

// The first two corners are copies that the sweep moves towards the third, row by row, while the
// caller's corners stay as they are.
void ScanFinalPhase::IncreaseDensity(Vector3 triangle1, Vector3 triangle2, const Vector3& triangle3,
                                     std::vector<Vector3>& pointsToAdd) {
  // Rows keep both ends and the sweep is closed at the third corner: a scene mesh of triangles
  // a few centimetres across would otherwise leave the cells along every first-to-third edge
  // and near every third corner empty, and a triangle under 2 cm from first to third corner
  // would add nothing, which together is a third of such a surface.
  const auto row = [&pointsToAdd](Vector3 p, const Vector3& end) {
    pointsToAdd.push_back(MeshPoint::SnapToGrid(p));
    // The loop runs only while more than a step is left, so the end is added separately: a 5 cm
    // row gives samples at 0, 2, 4 and 5 cm. A row of no length adds its position twice, which the
    // set making takes care of.
    while (engine::Distance(p, end) > kStep) {
      p = engine::MoveTowards(p, end, kStep);
      pointsToAdd.push_back(MeshPoint::SnapToGrid(p));
    }
    pointsToAdd.push_back(MeshPoint::SnapToGrid(end));
  };
  // The first corner's distance alone ends the sweep. From 5 cm away, rows start at 5 and 3 cm,
  // and the loop stops with 1 cm left for the closing row.
  while (engine::Distance(triangle1, triangle3) > kStep) {
    row(triangle1, triangle2);
    triangle1 = engine::MoveTowards(triangle1, triangle3, kStep);
    triangle2 = engine::MoveTowards(triangle2, triangle3, kStep);
  }
  row(triangle1, triangle2);
  // The second corner may still be far from the third when the first has arrived, as in a long,
  // thin triangle; this row covers that remaining edge.
  row(triangle2, triangle3);
}

}  // namespace havrelo

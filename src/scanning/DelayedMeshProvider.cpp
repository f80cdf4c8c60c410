#include "scanning/DelayedMeshProvider.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>

#include "diagnostics/Logger.h"
#include "engine/ar/ArCamera.h"
#include "engine/ar/ArCameraManager.h"
#include "engine/ar/ArCpuImage.h"
#include "engine/ar/ArDevice.h"
#include "engine/ar/ArMeshManager.h"
#include "engine/ar/ArOcclusionManager.h"
#include "engine/core/HostLog.h"
#include "engine/core/Progress.h"
#include "engine/core/Time.h"
#include "engine/core/WorkerPool.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneNode.h"
#include "scanning/ARDensePointCloud.h"
#include "scanning/CameraHelper.h"
#include "scanning/MeshPoint.h"
#include "scanning/PointsManager.h"
#include "scanning/PositionSet.h"
#include "scanning/VerticesInView.h"
#include "storage/Extensions.h"
#include "storage/FrameDescription.h"
#include "storage/FramesFileManager.h"
#include "storage/UnfinishedScan.h"

namespace havrelo {

using engine::Vector2Int;
using engine::Vector3;
using LogLevel = Logger::LogLevel;

namespace {

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

std::string Ms(std::chrono::steady_clock::time_point since) {
  return std::to_string(ElapsedMs(since));
}

}  // namespace

DelayedMeshProvider::DelayedMeshProvider() = default;

DelayedMeshProvider::~DelayedMeshProvider() {
  // Both workers use this object.
  WaitForScanWorker();
  WaitForSave();
}

void DelayedMeshProvider::ConnectArDevice(engine::ArDevice& device) {
  arMeshManager = &device.meshManager();
  arCamera = &device.camera();
  setup = &device.cameraManager();
  arOcclusionManager = device.occlusionManager();
}

void DelayedMeshProvider::SetScreenSize(float width, float height) {
  screenWidth_ = width;
  screenHeight_ = height;
}

void DelayedMeshProvider::Awake() {}

void DelayedMeshProvider::Start() {
  if (screenWidth_ <= 0.0f || screenHeight_ <= 0.0f)
    SetScreenSize(static_cast<float>(engine::Application::ScreenWidth()),
                  static_cast<float>(engine::Application::ScreenHeight()));
  if (arMeshManager != nullptr)
    meshListener_ = arMeshManager->AddMeshesChangedListener(
        [this](const engine::ArMeshesChangedEventArgs& e) { ArMeshManager_meshesChanged(e); });
  // Frames of an earlier run are of no use; only the first provider of the run clears them.
  // Frames a scan left with its record are kept for ResumeUnfinishedScan.
  if (!framesCleared_) {
    framesCleared_ = true;
    std::error_code ec;
    if (!std::filesystem::exists(UnfinishedScan::PathIn(CachePath()), ec))
      FramesFileManager::ClearFolder(CachePath());
  }
}

void DelayedMeshProvider::OnEnable() {
  if (arMeshManagerNode != nullptr) arMeshManagerNode->SetActive(true);
  if (setup != nullptr && frameListener_ == 0)
    frameListener_ = setup->AddFrameReceivedListener(
        [this](const engine::ArCameraFrameEventArgs& e) { OnCameraFrameReceived(e); });
}

void DelayedMeshProvider::OnDisable() {
  if (setup != nullptr && frameListener_ != 0) setup->RemoveFrameReceivedListener(frameListener_);
  frameListener_ = 0;
}

void DelayedMeshProvider::OnDestroy() {
  if (arMeshManager != nullptr && meshListener_ != 0)
    arMeshManager->RemoveMeshesChangedListener(meshListener_);
  meshListener_ = 0;
  WaitForScanWorker();
  WaitForSave();
}

void DelayedMeshProvider::Update() {
  const auto start = std::chrono::steady_clock::now();
  DrainRenderQueues();
  stats_.longestDrainMs = std::max(
      stats_.longestDrainMs,
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

std::string DelayedMeshProvider::DataPath() const {
  return dataPath.empty() ? engine::Application::PersistentDataPath().string() : dataPath;
}

std::string DelayedMeshProvider::CachePath() const {
  return cachePath.empty() ? engine::Application::TemporaryCachePath().string() : cachePath;
}

// ---- capture -------------------------------------------------------------------------------

void DelayedMeshProvider::StartScanning(const std::string& currentFloorToScanGuid) {
  currentFloorToScanGuid_ = currentFloorToScanGuid;
  WaitForScanWorker();  // a worker of an earlier scan would number its frame in this one
  scanGeneration_.fetch_add(1);
  framesToProcess_.store(0, std::memory_order_release);
  framesThatAreAlreadyProcessed_ = 0;
  {
    std::lock_guard lock(workerTimesMutex_);
    workerTimes_ = {};
  }
  if (floorsParentNode != nullptr) {
    engine::SceneNode* floorNode =
        floorsParentNode->scene().CreateNode(currentFloorToScanGuid, floorsParentNode);
    InitiPointCloudNodesForFloor(floorNode);
  }
  executeAll_ = true;
}

void DelayedMeshProvider::StopScanning() { executeAll_ = false; }

float DelayedMeshProvider::PercentageOfProcessingLoaded() const {
  return engine::Progress(framesThatAreAlreadyProcessed_, framesToProcess());
}

void DelayedMeshProvider::SetFramesForProgress(int32_t toProcess, int32_t processed) {
  framesToProcess_.store(toProcess, std::memory_order_release);
  framesThatAreAlreadyProcessed_ = processed;
}

bool DelayedMeshProvider::ShouldAccumulatePoints(const Vector3& cameraTransformForward,
                                                 const Vector3& cameraTransformPosition) const {
  if (PointsManager::Instance().IsEmpty()) return true;
  const Vector3 lastForward = engine::Rotate(lastCameraPose_.rotation, engine::vec::Forward);
  if (engine::Dot(cameraTransformForward, lastForward) <= cameraRotationThreshold) return true;
  const Vector3 d = lastCameraPose_.position - cameraTransformPosition;
  return engine::SqrMagnitude(d) >= cameraTranslationThreshold;
}

Vector2Int DelayedMeshProvider::DownscaledSize(int width, int height, float textureScale) {
  const float w = std::nearbyint(textureScale * static_cast<float>(width));
  const float ratio = static_cast<float>(width) / static_cast<float>(height);
  const float h = std::nearbyint(w / ratio);
  return {static_cast<int>(w), static_cast<int>(h)};
}

float DelayedMeshProvider::CpuImageAdjustedWidth(float screenHeight, int width, int height) {
  return screenHeight / (static_cast<float>(width) / static_cast<float>(height));
}

void DelayedMeshProvider::OnCameraFrameReceived(const engine::ArCameraFrameEventArgs& frameEvent) {
  if (!executeOnce && !executeAll_) return;
  if (!frameEvent.projectionMatrix) return;
  ++stats_.framesSeen;
  if (arCamera != nullptr)
    highestCameraHeight_ = std::max(highestCameraHeight_, arCamera->position().y);
  const auto stopwatch = std::chrono::steady_clock::now();
  engine::ArCpuImage cpuImage;
  engine::ArCpuImage depthImage;
  // Every image acquired here is released on every path out of this block.
  struct Release {
    engine::ArCpuImage& a;
    engine::ArCpuImage& b;
    bool& flag;
    ~Release() {
      if (a.valid()) a.Dispose();
      if (b.valid()) b.Dispose();
      flag = true;
    }
  };
  if (!IsProcessingDone() || !isImageAccuaringDone_) {
    ++stats_.framesDropped;
    return;
  }
  if (setup == nullptr || arCamera == nullptr) return;
  Release release{cpuImage, depthImage, isImageAccuaringDone_};
  if (!setup->TryAcquireLatestCpuImage(cpuImage) || arOcclusionManager == nullptr ||
      !arOcclusionManager->TryAcquireEnvironmentDepthCpuImage(depthImage))
    return;
  isImageAccuaringDone_ = false;

  CapturedFrame frame;
  frame.cameraToWorldMatrix = arCamera->cameraToWorldMatrix();
  frame.projectionMatrix = *frameEvent.projectionMatrix;
  frame.world2Screen = frame.projectionMatrix * arCamera->worldToCameraMatrix();
  frame.cameraForward = arCamera->forward();
  frame.cameraPosition = arCamera->position();
  Logger::Log(LogLevel::PERF, "Image capturing starts, elapsed: " + Ms(stopwatch) + " ms");

  const Vector2Int downsized = DownscaledSize(cpuImage.width(), cpuImage.height(), textureScale);
  Logger::Log(LogLevel::VERBOSE,
              "Image acquired, cpuImage.width: " + std::to_string(cpuImage.width()) +
                  ", cpuImage.height: " + std::to_string(cpuImage.height()) +
                  ", Screen.width: " + std::to_string(engine::Application::ScreenWidth()) +
                  ", Screen.height: " + std::to_string(engine::Application::ScreenHeight()) +
                  "downsizedWidth: " + std::to_string(downsized.x) +
                  ", downsizedHeight: " + std::to_string(downsized.y) + ", " +
                  std::to_string(static_cast<int>(
                      std::nearbyint(static_cast<float>(cpuImage.height()) * textureScale))));
  try {
    const engine::ArConversionParams params{{0, 0, cpuImage.width(), cpuImage.height()},
                                            downsized,
                                            engine::ArImageFormat::RGB24,
                                            transformation};
    const int size = cpuImage.GetConvertedDataSize(params);
    if (size < 0) throw std::runtime_error("the camera image cannot be converted to RGB24");
    frame.cpuImage.resize(static_cast<size_t>(size));
    Logger::Log(LogLevel::VERBOSE, "Byes array declared, size: " + std::to_string(size));
    cpuImage.Convert(params, frame.cpuImage);
    Logger::Log(LogLevel::VERBOSE, "bytes copied, length: " + std::to_string(size));
    Logger::Log(LogLevel::PERF, "Image capturing DONE, elapsed: " + Ms(stopwatch) + " ms");
    frame.cpuImageSize = downsized;
  } catch (const std::exception& e) {
    engine::HostLog::Exception(std::string("Exception from calling ConvertSync: e: , ") + e.what());
    return;
  }
  try {
    Logger::Log(LogLevel::PERF, "Depth image, elapsed: " + Ms(stopwatch) + " ms");
    const engine::ArConversionParams params{{0, 0, depthImage.width(), depthImage.height()},
                                            {depthImage.width(), depthImage.height()},
                                            engine::ArImageFormat::RFloat,
                                            transformation};
    const int size = depthImage.GetConvertedDataSize(params);
    if (size < 0 || size % 4 != 0)
      throw std::runtime_error("the depth image cannot be converted to 32-bit floats");
    frame.depthImageInMeters.resize(static_cast<size_t>(size) / 4);
    depthImage.Convert(
        params, std::span<uint8_t>(reinterpret_cast<uint8_t*>(frame.depthImageInMeters.data()),
                                   static_cast<size_t>(size)));
    Logger::Log(LogLevel::PERF,
                "Depth image converted to float, elapsed: " + Ms(stopwatch) + " ms");
    Logger::Log(LogLevel::VERBOSE,
                "TryAcquireDepthArray - depthArrayInMeters array declared, size: " +
                    std::to_string(frame.depthImageInMeters.size()));
    Logger::Log(LogLevel::PERF, "Depth image DONE, elapsed: " + Ms(stopwatch) + " ms");
    Logger::Log(
        LogLevel::VERBOSE,
        "Depth image acquired, fullWidth: " + std::to_string(depthImage.width()) +
            ", fullHeight: " + std::to_string(depthImage.height()) +
            ", depthImageInMeters.Length: " + std::to_string(frame.depthImageInMeters.size()));
    frame.depthImageSize = {depthImage.width(), depthImage.height()};
  } catch (const std::exception& e) {
    engine::HostLog::Exception(
        std::string("TryAcquireDepthArray - Exception from calling ConvertSync: e: , ") + e.what());
    return;
  }
  frame.cpuImageAdjustedWidth =
      CpuImageAdjustedWidth(screenHeight_, cpuImage.width(), cpuImage.height());
  ProcessImages(std::move(frame));
  executeOnce = false;
  stats_.longestCaptureMs = std::max(
      stats_.longestCaptureMs,
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopwatch)
          .count());
  Logger::Log(LogLevel::PERF, "ProcessMeshes DONE, elapsed: " + Ms(stopwatch) + " ms");
}

void DelayedMeshProvider::ArMeshManager_meshesChanged(
    const engine::ArMeshesChangedEventArgs& meshEvent) {
  {
    std::lock_guard lock(addMapMutex_);
    for (const engine::ArMesh* mesh : meshEvent.added)
      if (mesh != nullptr && !pointsToAddPerMesh_.contains(mesh->name))
        pointsToAddPerMesh_.emplace(mesh->name, MeshDescription{mesh->name, mesh->vertices, {}});
  }
  {
    std::lock_guard lock(updateMapMutex_);
    for (const engine::ArMesh* mesh : meshEvent.updated)
      if (mesh != nullptr)
        pointsToUpdatePerMesh_[mesh->name] = MeshDescription{mesh->name, mesh->vertices, {}};
  }
  // Snapped first: a point's key is its snapped position, which a raw vertex almost never is.
  PointsManager& points = PointsManager::Instance();
  for (const engine::ArMesh* mesh : meshEvent.removed)
    if (mesh != nullptr)
      for (const Vector3& v : mesh->vertices) points.RemovePoint(MeshPoint::SnapToGrid(v));
}

void DelayedMeshProvider::ProcessImages(CapturedFrame frame) {
  if (!IsProcessingDone()) {
    ++stats_.framesDropped;
    return;
  }
  isProcessingDone_.store(false, std::memory_order_release);
  highestCameraHeight_ = std::max(highestCameraHeight_, frame.cameraPosition.y);
  if (arCamera != nullptr) frame.cameraRotation = arCamera->rotation();
  if (!ShouldAccumulatePoints(frame.cameraForward, frame.cameraPosition)) {
    isProcessingDone_.store(true, std::memory_order_release);
    return;
  }
  frame.frameStoreFolder = CachePath();
  StartWorker(std::move(frame));
}

void DelayedMeshProvider::StartWorker(CapturedFrame frame) {
  ++stats_.framesCaptured;
  if (worker_.valid()) worker_.get();  // finished: its flag is down
  auto shared = std::make_shared<CapturedFrame>(std::move(frame));
  worker_ = engine::WorkerPool::Shared().Run([this, shared] {
    try {
      ScanFrame(*shared);
    } catch (const std::exception& e) {
      engine::HostLog::Exception(std::string("Exception in the scan worker: ") + e.what());
    } catch (...) {
      engine::HostLog::Exception("Exception in the scan worker");
    }
    isProcessingDone_.store(true, std::memory_order_release);
  });
}

void DelayedMeshProvider::WaitForScanWorker() {
  if (worker_.valid()) worker_.wait();
}

void DelayedMeshProvider::TakeMeshPositions(std::mutex& mutex,
                                            std::unordered_map<std::string, MeshDescription>& map,
                                            const CapturedFrame& frame, std::vector<Vector3>& out) {
  std::unordered_map<std::string, MeshDescription> taken;
  {
    // Taken whole, so a mesh event that arrives meanwhile waits for the next frame instead of
    // being cleared unseen.
    std::lock_guard lock(mutex);
    taken.swap(map);
  }
  if (debugColorsOnly) return;
  size_t vertices = out.size();
  for (const auto& [name, mesh] : taken) vertices += mesh.Vertices.size();
  out.reserve(vertices);
  for (const auto& [name, mesh] : taken)
    AppendSnappedVerticesInView(mesh.Vertices, frame.world2Screen, frame.cameraPosition,
                                frame.cameraForward, out);
}

DelayedMeshProvider::ScanWorkerTimes DelayedMeshProvider::WorkerTimes() const {
  std::lock_guard lock(workerTimesMutex_);
  return workerTimes_;
}

void DelayedMeshProvider::ScanFrame(CapturedFrame& frame) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::vector<Vector3>& pointsToAdd = scanPositions_;
  pointsToAdd.clear();
  TakeMeshPositions(addMapMutex_, pointsToAddPerMesh_, frame, pointsToAdd);
  TakeMeshPositions(updateMapMutex_, pointsToUpdatePerMesh_, frame, pointsToAdd);
  const Clock::time_point taken = Clock::now();
  MakePositionSet(pointsToAdd, scanPositionSet_);
  const Clock::time_point set = Clock::now();

  PointsManager::CameraFrame view;
  view.world2Screen = frame.world2Screen;
  view.cameraPosition = frame.cameraPosition;
  view.cameraForward = frame.cameraForward;
  view.depthImageInMeters = frame.depthImageInMeters;
  view.depthImageSize = frame.depthImageSize;
  view.imageBuffer = frame.cpuImage;
  view.imageSize = frame.cpuImageSize;
  view.screenWidth = screenWidth_;
  view.imageAdjustedWidth = frame.cpuImageAdjustedWidth;
  std::vector<Vector3>& addedPoints = scanAddedPoints_;
  addedPoints.clear();
  PointsManager::Instance().AddOrUpdatePoints(pointsToAdd, view, false, &addedPoints);
  const Clock::time_point observed = Clock::now();
  if (!addedPoints.empty()) {
    {
      std::lock_guard lock(ceilingMutex_);
      for (const Vector3& p : addedPoints) ++ceilingPoints_[p.y];
    }
    FrameDescription description;
    description.CpuImageBuffer = std::move(frame.cpuImage);
    description.CpuImageSizeX = frame.cpuImageSize.x;
    description.CpuImageSizeY = frame.cpuImageSize.y;
    description.DepthImageInMeters = std::move(frame.depthImageInMeters);
    description.DepthImageSizeX = frame.depthImageSize.x;
    description.DepthImageSizeY = frame.depthImageSize.y;
    description.CpuImageAdjustedWidth = frame.cpuImageAdjustedWidth;
    description.CameraToWorldMatrix = Extensions::ToMatrix4Serializer(frame.cameraToWorldMatrix);
    description.ProjectionMatrix = Extensions::ToMatrix4Serializer(frame.projectionMatrix);
    description.World2Screen = Extensions::ToMatrix4Serializer(frame.world2Screen);
    description.CameraTransformForward = Extensions::ToVector3Serializer(frame.cameraForward);
    description.CameraTransformPosition = Extensions::ToVector3Serializer(frame.cameraPosition);
    description.AddedPoints = Extensions::ToVector3SerializerList(addedPoints);
    const int32_t id = framesToProcess_.fetch_add(1, std::memory_order_acq_rel);
    FramesFileManager::Save(description, id, frame.frameStoreFolder, scanFrameBytes_);
  }
  lastCameraPose_ = {frame.cameraPosition, frame.cameraRotation};
  const Clock::time_point end = Clock::now();
  auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  std::lock_guard lock(workerTimesMutex_);
  workerTimes_.takeSeconds += seconds(start, taken);
  workerTimes_.setSeconds += seconds(taken, set);
  workerTimes_.observeSeconds += seconds(set, observed);
  workerTimes_.saveSeconds += seconds(observed, end);
  workerTimes_.longestFrameSeconds =
      std::max(workerTimes_.longestFrameSeconds, seconds(start, end));
  ++workerTimes_.frames;
}

std::map<float, int32_t> DelayedMeshProvider::CeilingPoints() const {
  std::lock_guard lock(ceilingMutex_);
  return ceilingPoints_;
}

void DelayedMeshProvider::AddCeilingPoint(float height) {
  std::lock_guard lock(ceilingMutex_);
  ++ceilingPoints_[height];
}

// ---- render buffers ------------------------------------------------------------------------

void DelayedMeshProvider::DrainRenderQueues() {
  PointsManager& points = PointsManager::Instance();
  if (points.NewMeshPointsToRender().IsEmpty() && points.UpdatedMeshPointsToRender().IsEmpty() &&
      points.MeshPointsToRemove().IsEmpty())
    return;
  const float start = MillisecondsSinceStartup();
  std::vector<ARDensePointCloud*> touched;
  auto touch = [&](ARDensePointCloud* b) {
    if (b != nullptr && std::find(touched.begin(), touched.end(), b) == touched.end())
      touched.push_back(b);
  };
  ARDensePointCloud* regular = pointClouds_.empty() ? nullptr : pointClouds_.back();
  ARDensePointCloud* dense = densePointClouds_.empty() ? nullptr : densePointClouds_.back();
  touch(regular);
  touch(dense);
  // The clock is read once per thousand points.
  constexpr int kBatch = 1001;
  bool overBudget = false;
  auto drain = [&](MeshPointQueue& queue, auto&& handle) {
    while (!overBudget) {
      const int n = points.DrainQueue(queue, kBatch, handle);
      if (n < kBatch) return;
      overBudget = GoneOverTimeBudget(start, TimeBudgetMS);
    }
  };
  try {
    drain(points.NewMeshPointsToRender(), [&](MeshPoint& p) {
      ARDensePointCloud*& current = p.IsDensityPoint ? dense : regular;
      if (current == nullptr || current->Count == current->Capacity) {
        current = CreateNewPointCloud(p.IsDensityPoint);
        touch(current);
      }
      if (current == nullptr) return;
      current->AddPoint(p);
      p.PointCloud = current;
    });
    if (!overBudget) overBudget = GoneOverTimeBudget(start, TimeBudgetMS);
    drain(points.UpdatedMeshPointsToRender(), [&](MeshPoint& p) {
      if (p.PointCloud == nullptr) return;
      p.PointCloud->UpdatePoint(p);
      touch(p.PointCloud);
    });
    if (!overBudget) overBudget = GoneOverTimeBudget(start, TimeBudgetMS);
    drain(points.MeshPointsToRemove(), [&](MeshPoint& p) {
      if (p.PointCloud == nullptr) return;  // never drawn
      p.PointCloud->RemovePoint(p);
      touch(p.PointCloud);
    });
  } catch (const std::exception& e) {
    Logger::LogError(std::string("Exception from DelayedMeshProvider.Update: ") + e.what());
  }
  for (ARDensePointCloud* b : touched) b->MeshUpdate();
}

void DelayedMeshProvider::InitiPointCloudNodesForFloor(engine::SceneNode* floorNode) {
  if (floorNode == nullptr) return;
  engine::Scene& s = floorNode->scene();
  currentPointCloudRoot_ = s.CreateNode(std::string(PointCloudNodeName), floorNode);
  currentDensePointCloudRoot_ = s.CreateNode(std::string(DensePointCloudNodeName), floorNode);
}

ARDensePointCloud* DelayedMeshProvider::CreateNewPointCloud(bool isDensePointCloud) {
  engine::SceneNode* parent =
      isDensePointCloud ? currentDensePointCloudRoot_ : currentPointCloudRoot_;
  if (parent == nullptr) return nullptr;
  engine::SceneNode* node = parent->scene().Instantiate(
      pointCloudTemplate, parent,
      std::string(isDensePointCloud ? DensePointCloudBufferName : PointCloudBufferName));
  auto* buffer = node->GetComponent<ARDensePointCloud>();
  if (buffer == nullptr) buffer = node->AddComponent<ARDensePointCloud>();
  buffer->SetDrawBigPoints(pointsSize_);
  buffer->Create(maxPoints);
  (isDensePointCloud ? densePointClouds_ : pointClouds_).push_back(buffer);
  return buffer;
}

engine::SceneNode* DelayedMeshProvider::FindFloorNode(const std::string& guid) const {
  if (floorsParentNode == nullptr) return nullptr;
  for (const auto& child : floorsParentNode->children())
    if (!child->pendingDestroy() && child->name() == guid) return child.get();
  return nullptr;
}

void DelayedMeshProvider::ResetExistingMesh(bool shouldremoveAllFloorsFromUI) {
  shouldStopActiveLoading_ = true;
  PointsManager::Instance().RemoveAllPoints();
  if (floorsParentNode != nullptr) {
    engine::Scene& s = floorsParentNode->scene();
    // Destroying outside a frame removes the child at once, so go over a copy.
    auto destroyChildren = [&s](engine::SceneNode* parent) {
      std::vector<engine::SceneNode*> children;
      for (const auto& child : parent->children()) children.push_back(child.get());
      for (engine::SceneNode* child : children) s.Destroy(child);
    };
    if (shouldremoveAllFloorsFromUI) {
      destroyChildren(floorsParentNode);
      currentPointCloudRoot_ = currentDensePointCloudRoot_ = nullptr;
    } else if (engine::SceneNode* floor = FindFloorNode(currentFloorToScanGuid_)) {
      destroyChildren(floor);
      InitiPointCloudNodesForFloor(floor);
    }
  }
  pointsSize_ = PointsSize::Small;
  pointClouds_.clear();
  densePointClouds_.clear();
}

float DelayedMeshProvider::MillisecondsSinceStartup() const {
  const double ms =
      budgetClock ? budgetClock() : static_cast<double>(engine::Time::Milliseconds());
  return static_cast<float>(ms);
}

bool DelayedMeshProvider::GoneOverTimeBudget(float startTimeMS, float timeBudgetMS) const {
  return MillisecondsSinceStartup() - startTimeMS > timeBudgetMS;
}

}  // namespace havrelo

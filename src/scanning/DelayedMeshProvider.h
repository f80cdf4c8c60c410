#pragma once
// The scan driver. While scanning it captures camera frames and AR mesh changes, hands each
// accepted frame to the scan worker (one pool task at a time; frames that arrive while it is busy
// are dropped), which observes the new mesh vertices into the points manager and saves the frames
// that created points to the frame store. Once per frame tick it drains the points manager's
// render queues into fixed-capacity render buffers under the floor's "Point Cloud" and
// "Point Cloud Dense" nodes. After the scan it reprocesses the saved frames into the final cloud
// (rays, triangle fill, ceiling cut) and saves the floor on a background worker; it also loads a
// saved floor back, in time-limited slices.
//
// Threads: everything here runs on the frame thread except the scan worker (ScanFrame) and the
// save worker. The worker and the frame thread share only the two mesh maps, the render queues
// and point map of the points manager (which locks), the height histogram (locked), and the
// atomic flags and counters below.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ar/ArMeshManager.h"
#include "engine/ar/ArTypes.h"
#include "engine/core/Math.h"
#include "engine/core/Task.h"
#include "engine/scene/Component.h"
#include "engine/scene/Scene.h"
#include "scanning/ARDensePointCloudMeshVisualizer.h"
#include "scanning/PositionSet.h"
#include "storage/FloorCloud.h"

namespace engine {
class ArCamera;
class ArCameraManager;
class ArDevice;
class ArMeshManager;
class ArOcclusionManager;
class SceneNode;
}  // namespace engine

namespace havrelo {

class ARDensePointCloud;
class PointsManager;
struct FrameDescription;

class DelayedMeshProvider : public engine::Component {
 public:
  using PointsSize = ARDensePointCloudMeshVisualizer::PointsSize;

  struct MeshDescription {
    std::string Name;
    std::vector<engine::Vector3> Vertices;  // world coordinates, metres
    std::vector<int32_t> Triangles;         // three vertex indices per triangle
  };

  struct Pose {
    engine::Vector3 position{0.0f};
    engine::Quaternion rotation{0.0f, 0.0f, 0.0f, 0.0f};
  };

  // What the camera frame capture hands to the scan worker.
  struct CapturedFrame {
    engine::Matrix4x4 world2Screen;
    engine::Vector3 cameraPosition{0.0f};
    engine::Vector3 cameraForward{0.0f};
    engine::Matrix4x4 cameraToWorldMatrix;
    engine::Matrix4x4 projectionMatrix;
    engine::Quaternion cameraRotation = engine::quat::Identity;
    std::vector<uint8_t> cpuImage;
    engine::Vector2Int cpuImageSize{0, 0};
    std::vector<float> depthImageInMeters;
    engine::Vector2Int depthImageSize{0, 0};
    float cpuImageAdjustedWidth = 0.0f;
    std::string frameStoreFolder;
  };

  // Counts for progress displays and summaries; frame thread.
  struct ScanStats {
    int64_t framesSeen = 0;      // camera frame events while capture was on
    int64_t framesCaptured = 0;  // frames handed to the scan worker
    int64_t framesDropped = 0;   // skipped because a frame was still being handled
    // The frame thread's longest share of a tick: one capture, one drain into the buffers.
    double longestCaptureMs = 0.0;
    double longestDrainMs = 0.0;
  };

  // Where the scan worker spends its time, summed over the frames it handled since the scan
  // began; written by the worker, so read through WorkerTimes().
  struct ScanWorkerTimes {
    double takeSeconds = 0.0;     // front tests and snapping of the changed meshes' vertices
    double setSeconds = 0.0;      // removing repeated positions
    double observeSeconds = 0.0;  // the frame's observations
    double saveSeconds = 0.0;     // the height histogram and the frame file
    double longestFrameSeconds = 0.0;
    int64_t frames = 0;
  };

  // Where the post-scan processing spends its time, summed over the frames of the last run.
  struct FinalPhaseTimes {
    double loadSeconds = 0.0;     // reading frame files
    double raySeconds = 0.0;      // the ray batches and picking the meshes hit
    double fillSeconds = 0.0;     // triangle tests, snapping and fill
    double observeSeconds = 0.0;  // observing the regular and fill positions
    // The costliest single saved frame: a tick may run up to the budget and then one such frame.
    double longestFrameSeconds = 0.0;
    int64_t framesWithPoints = 0;
    int64_t fillPositions = 0;  // positions observed (regular and fill)
  };

  static constexpr int32_t TimeBudgetMS = 10;
  static constexpr int32_t BiggerTimeBudgetMS = 50;
  static constexpr double CEILING_DOT_THRESHOLD = 0.7;
  static constexpr int32_t MODIFIER_FOR_NUMER_OF_CEILING_POINTS_TO_REMOVE = 15;
  static constexpr int32_t DensityLoadCutoffMS = 10000;
  static constexpr std::string_view PointCloudNodeName = "Point Cloud";
  static constexpr std::string_view DensePointCloudNodeName = "Point Cloud Dense";
  static constexpr std::string_view PointCloudBufferName = "Point Cloud";
  static constexpr std::string_view DensePointCloudBufferName = "Dense Point Cloud";

  // Fields set in the scene.
  engine::ArMeshManager* arMeshManager = nullptr;
  engine::SceneNode* arMeshManagerNode = nullptr;  // switched on when the provider is enabled
  engine::ArCamera* arCamera = nullptr;
  engine::ArCameraManager* setup = nullptr;
  engine::ArImageTransformation transformation = engine::ArImageTransformation::MirrorY;
  engine::Template pointCloudTemplate;
  int32_t maxPoints = 3000000;
  engine::SceneNode* floorsParentNode = nullptr;
  float textureScale = 0.25f;
  engine::ArOcclusionManager* arOcclusionManager = nullptr;
  float cameraRotationThreshold = 5.0f;
  float cameraTranslationThreshold = 0.1f;
  bool executeOnce = false;
  bool debugColorsOnly = false;

  // Seams to the floors screen and the page switch; the defaults read the current floor
  // preference, log the recovery and do nothing, respectively.
  std::function<std::string()> GetLastUsedFloorID;
  std::function<void()> RecoverAfterBadScan;
  std::function<void()> OpenHome3DView;
  // Folders; empty means the application's private data folder and temporary cache folder.
  std::string dataPath;
  std::string cachePath;
  // Milliseconds since start-up as the time budgets read them, with their fraction; null means
  // the frame clock (engine::Time). A headless run on the driven clock gives the wall clock here
  // so that the post-scan processing and the point loading are still sliced. Whole milliseconds
  // would let a 50 ms slice run to 52.
  std::function<double()> budgetClock;

  DelayedMeshProvider();
  ~DelayedMeshProvider() override;

  // Takes every AR source from one device.
  void ConnectArDevice(engine::ArDevice& device);

  void Awake() override;
  void OnEnable() override;
  // What the provider does at creation, once the scene description has wired its fields.
  void Start() override;
  void OnDisable() override;
  void Update() override;
  void OnDestroy() override;

  // Capture.
  void StartScanning(const std::string& currentFloorToScanGuid);
  void StopScanning();
  bool IsScanning() const { return executeAll_; }
  float PercentageOfProcessingLoaded() const;
  bool ShouldAccumulatePoints(const engine::Vector3& cameraTransformForward,
                              const engine::Vector3& cameraTransformPosition) const;
  void OnCameraFrameReceived(const engine::ArCameraFrameEventArgs& frameEvent);
  void ArMeshManager_meshesChanged(const engine::ArMeshesChangedEventArgs& meshEvent);
  void ProcessImages(CapturedFrame frame);
  // The frame-tick drain of the render queues, within TimeBudgetMS.
  void DrainRenderQueues();

  // Cloud and scene nodes.
  void ResetExistingMesh(bool shouldremoveAllFloorsFromUI);
  void InitiPointCloudNodesForFloor(engine::SceneNode* floorNode);
  ARDensePointCloud* CreateNewPointCloud(bool isDensePointCloud);
  bool GoneOverTimeBudget(float startTimeMS, float timeBudgetMS) const;
  float MillisecondsSinceStartup() const;

  // Post-scan processing.
  void ProcessMeshAterCollection(const std::string& currentFloorToScanGuid);
  engine::Task HandleMeshProcessing();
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
  // The ceiling cut for a histogram of point heights: walking down from the highest level, the
  // level at which count / 15 points have been passed; `current` when there are fewer than 15
  // points or no heights.
  static float EstimateCeilingHeight(const std::map<float, int32_t>& heights, int32_t count,
                                     float current);
  // At start-up: when an earlier run was killed between Done and its saved floor, starts the
  // post-scan processing again from the frames and scene meshes it left (the frame thread shows
  // its progress as after Done), calls `finished` once the processing has ended and returns true.
  // False when there is no such scan, or when what it left cannot be used: that is then removed
  // and logged, and the start goes on as after a failed scan.
  bool ResumeUnfinishedScan(std::function<void()> finished = {});
  // True while the post-scan processing task runs (it ends by starting the save).
  bool IsProcessingMeshes() const { return meshProcessingRunning_; }
  const FinalPhaseTimes& finalPhaseTimes() const { return finalTimes_; }

  // Save and load.
  void SaveMeshToLocalDisk(const std::string& currentFloorToScanGuid);
  bool IsSaving() const;
  void WaitForSave();
  engine::Task LoadMesh();
  engine::Task LoadMeshPoints(std::string dataPath, std::string fileName, bool isDensityPoint);
  float PercentageOfRegularPointsLoaded() const;
  float PercentageOfDensityPointsLoaded() const;
  bool IsLoading() const { return loading_; }
  static FloorCloud ToFloorCloud(PointsManager& points);

  // The scan worker.
  bool IsProcessingDone() const { return isProcessingDone_.load(std::memory_order_acquire); }
  void WaitForScanWorker();

  // State the screens and tests read.
  const std::string& currentFloorToScanGuid() const { return currentFloorToScanGuid_; }
  float maxAcceptablePointHeight() const { return maxAcceptablePointHeight_; }
  void SetMaxAcceptablePointHeight(float h) { maxAcceptablePointHeight_ = h; }
  int32_t framesToProcess() const { return framesToProcess_.load(std::memory_order_acquire); }
  int32_t framesThatAreAlreadyProcessed() const { return framesThatAreAlreadyProcessed_; }
  void SetFramesForProgress(int32_t toProcess, int32_t processed);
  PointsSize pointsSize() const { return pointsSize_; }
  const std::vector<ARDensePointCloud*>& pointClouds() const { return pointClouds_; }
  const std::vector<ARDensePointCloud*>& densePointClouds() const { return densePointClouds_; }
  engine::SceneNode* currentPointCloudRoot() const { return currentPointCloudRoot_; }
  engine::SceneNode* currentDensePointCloudRoot() const { return currentDensePointCloudRoot_; }
  std::map<float, int32_t> CeilingPoints() const;
  void AddCeilingPoint(float height);
  float highestCameraHeight() const { return highestCameraHeight_; }
  Pose lastCameraPose() const { return lastCameraPose_; }
  const ScanStats& stats() const { return stats_; }
  ScanWorkerTimes WorkerTimes() const;
  float screenWidth() const { return screenWidth_; }
  float screenHeight() const { return screenHeight_; }
  void SetScreenSize(float width, float height);
  bool shouldStopActiveLoading() const { return shouldStopActiveLoading_; }
  // Lines of the last loaded point files that were skipped (malformed or already present).
  int64_t skippedPointLines() const { return skippedPointLines_; }

  // The downscaled camera image size: width = round(textureScale x width), height =
  // round(width / (width / height)), ties to even, the ratio in 32-bit float.
  static engine::Vector2Int DownscaledSize(int width, int height, float textureScale);
  // The on-screen width of the camera image when its long side fills the screen height.
  static float CpuImageAdjustedWidth(float screenHeight, int width, int height);

 private:
  // Lowers a task's running flag however the task ends (finished, failed or destroyed).
  struct ClearOnExit {
    bool& flag;
    ~ClearOnExit() { flag = false; }
  };
  void ScanFrame(CapturedFrame& frame);
  void TakeMeshPositions(std::mutex& mutex, std::unordered_map<std::string, MeshDescription>& map,
                         const CapturedFrame& frame, std::vector<engine::Vector3>& out);
  std::string DataPath() const;
  std::string CachePath() const;
  engine::SceneNode* FindFloorNode(const std::string& guid) const;
  void StartWorker(CapturedFrame frame);
  // The record that lets a killed run finish this scan at its next start.
  void WriteUnfinishedScan();
  // The save that ends a scan's post-scan processing: once the floor holds the points, the scan's
  // record and frames are removed.
  void SaveScannedFloor(const std::string& floorGuid);
  void StartSave(const std::string& floorGuid, std::function<void()> afterSaved);
  void EndResumedScan();

  // The scan worker's scratch, kept across frames (one worker at a time uses them).
  std::vector<engine::Vector3> scanPositions_;
  std::vector<engine::Vector3> scanAddedPoints_;
  position_set::Table scanPositionSet_;
  std::vector<uint8_t> scanFrameBytes_;
  std::unordered_map<std::string, MeshDescription> pointsToAddPerMesh_;
  std::unordered_map<std::string, MeshDescription> pointsToUpdatePerMesh_;
  std::mutex addMapMutex_;
  std::mutex updateMapMutex_;
  mutable std::mutex ceilingMutex_;
  std::map<float, int32_t> ceilingPoints_;  // guarded by ceilingMutex_
  // The highest the camera went since the last ceiling estimate (frame-tick thread): a ceiling
  // below it cannot be the ceiling.
  float highestCameraHeight_ = -std::numeric_limits<float>::infinity();
  mutable std::mutex workerTimesMutex_;
  ScanWorkerTimes workerTimes_;  // guarded by workerTimesMutex_
  float maxAcceptablePointHeight_ = std::numeric_limits<float>::max();
  Pose lastCameraPose_;  // written by the worker; read only while it is idle
  std::vector<ARDensePointCloud*> pointClouds_;
  std::vector<ARDensePointCloud*> densePointClouds_;
  PointsSize pointsSize_ = PointsSize::Small;
  std::atomic<bool> isProcessingDone_{true};
  bool isImageAccuaringDone_ = true;
  bool executeAll_ = false;
  std::atomic<int32_t> framesToProcess_{0};
  int32_t framesThatAreAlreadyProcessed_ = 0;
  int32_t numberOfRegularPointsToLoad_ = 0;
  int32_t numberOfDenistyPointsToLoad_ = 0;
  int32_t numberOfRegularPointsAlreadyLoaded_ = 0;
  int32_t numberOfDenistyPointsAlreadyLoaded_ = 0;
  std::string currentFloorToScanGuid_;
  engine::SceneNode* currentPointCloudRoot_ = nullptr;
  engine::SceneNode* currentDensePointCloudRoot_ = nullptr;
  bool shouldStopActiveLoading_ = false;
  float screenWidth_ = 0.0f;
  float screenHeight_ = 0.0f;

  ScanStats stats_;
  int frameListener_ = 0;
  int meshListener_ = 0;
  std::future<void> worker_;
  mutable std::mutex saveMutex_;
  std::future<void> saver_;  // guarded by saveMutex_
  FinalPhaseTimes finalTimes_;
  bool meshProcessingRunning_ = false;
  bool loading_ = false;
  int64_t skippedPointLines_ = 0;
  static inline bool framesCleared_ = false;
  // Counts scans started in this process: a finished save clears the frames only when no scan
  // has started since.
  static inline std::atomic<int64_t> scanGeneration_{0};
  engine::SceneNode* resumedMeshes_ = nullptr;  // the scene meshes of a resumed scan
  std::function<void()> resumeFinished_;
};

}  // namespace havrelo

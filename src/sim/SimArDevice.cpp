/*
 * Steps a simulated phone along its walk and serves frames, images and meshes from it. Update
 * advances a device clock only while tracking is on, moves the camera node, and raises frame and
 * mesh events as their separate due times pass. Acquiring an image stores just a record with the
 * last frame's pose; the pixels are rendered from that record in Convert, and imagesMutex_ guards
 * the records because conversion and release may happen on other threads. RunMeshing keeps one
 * ArMesh, with its node and collider, per live block. Awake binds the thread that
 * SetTrackingEnabled and Acquire check, so it comes before them.
 */
#include "sim/SimArDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"

namespace sim {
namespace {

constexpr int kMaxOutputSide = 8192;  // refuses absurd conversions instead of allocating them

// The z flip acts on camera-space points first: a point at z = -2 in camera space ends up 2 metres
// along the pose's own +z axis.
engine::Matrix4x4 CameraToWorld(const CameraPose& p) {
  return engine::Matrix4x4::TRS(p.position, p.rotation, engine::vec::One) *
         engine::Matrix4x4::Scale({1.0f, 1.0f, -1.0f});
}

}  // namespace

// The home must not be null. walk_ and meshing_ are built from *home_, so home_ has to stay
// declared before them; meshing_ keeps a reference to the home, which the shared pointer keeps
// alive.
SimArDevice::SimArDevice(std::shared_ptr<const Home> home, SimArDeviceSettings settings,
                         engine::SceneNode* cameraNode)
    : home_(std::move(home)),
      settings_(settings),
      cameraNode_(cameraNode),
      walk_(*home_, settings.walk),
      meshing_(*home_, settings.meshing) {
  pose_ = walk_.PoseAt(0.0);
  lastFramePose_ = pose_;
}

SimArDevice::~SimArDevice() {
  engine::MutexLock lock(imagesMutex_);
  if (!images_.empty())
    engine::HostLog::Error("SimArDevice: " + std::to_string(images_.size()) +
                           " images were never released");
}

void SimArDevice::Awake() { frameThread_.Bind(); }

// Nodes are destroyed while the ArMesh objects that point to them still exist. No mesh event is
// raised for these removals.
void SimArDevice::OnDestroy() {
  for (auto& [b, m] : live_)
    if (m->node != nullptr) node().scene().Destroy(m->node);
  live_.clear();
}

std::vector<engine::ArSubsystemDescriptor> SimArDevice::meshingSubsystems() const {
  if (!settings_.meshingSupported) return {};
  return {{"sim-meshing"}};
}

void SimArDevice::SetTrackingEnabled(bool enabled) {
  if (!frameThread_.Check("SimArDevice.SetTrackingEnabled") || enabled == tracking_) return;
  tracking_ = enabled;
  if (enabled) {
    // Frames resume at once; the walk continues where it stopped.
    nextFrame_ = deviceTime_;
    // The first mesh event waits a full period, 0.5 s at the default rate of 2 per second.
    nextMesh_ = deviceTime_ + 1.0 / settings_.meshRate;
  }
}

// Both sizes must be positive: the height is a divisor in projectionMatrix and ViewFor.
void SimArDevice::SetScreenSize(int width, int height) {
  settings_.screenWidth = width;
  settings_.screenHeight = height;
}

engine::Matrix4x4 SimArDevice::projectionMatrix() const {
  const float aspect =
      static_cast<float>(settings_.screenWidth) / static_cast<float>(settings_.screenHeight);
  return engine::Matrix4x4::Perspective(settings_.longSideFovDegrees, aspect, settings_.nearClip,
                                        settings_.farClip);
}

void SimArDevice::Update() {
  if (!tracking_) return;
  // A negative delta counts as zero, so device time never runs backwards.
  deviceTime_ += std::max(0.0, static_cast<double>(engine::Time::deltaTime()));
  pose_ = walk_.PoseAt(deviceTime_);
  // The node moves before the events are raised, so handlers that ask for position() or rotation()
  // get the new pose.
  if (cameraNode_ != nullptr) {
    cameraNode_->SetPosition(pose_.position);
    cameraNode_->SetRotation(pose_.rotation);
  }
  const double framePeriod = 1.0 / settings_.frameRate;
  // The small tolerance absorbs rounding in the summed times; without it a frame due right now
  // could slip to the next Update.
  if (deviceTime_ + 1e-9 >= nextFrame_) {
    // A slow frame loop loses camera frames, as on a phone; it never gets a burst of them.
    nextFrame_ += framePeriod;
    // With a period of 0.033 s and a first step of 0.1 s, the due time would be 0.033, already
    // past, so it becomes 0.133 and one frame is raised.
    if (nextFrame_ <= deviceTime_) nextFrame_ = deviceTime_ + framePeriod;
    // The id and pose are set before the event so that a handler can acquire an image of this very
    // frame.
    ++frameId_;
    lastFramePose_ = pose_;
    engine::ArCameraFrameEventArgs args;
    args.projectionMatrix = projectionMatrix();
    args.timestamp = deviceTime_;
    frameEvent_.Raise(args);
  }
  if (deviceTime_ + 1e-9 >= nextMesh_) {
    const double meshPeriod = 1.0 / settings_.meshRate;
    nextMesh_ += meshPeriod;
    if (nextMesh_ <= deviceTime_) nextMesh_ = deviceTime_ + meshPeriod;
    RunMeshing();
  }
}

void SimArDevice::RunMeshing() {
  const float t = std::tan(settings_.longSideFovDegrees * engine::kDeg2Rad * 0.5f);
  // The long side is vertical on the display, so the horizontal tangent is the smaller one: 0.577
  // * 1440 / 1920 = 0.433 by default.
  const float tanX =
      t * static_cast<float>(settings_.sensorHeight) / static_cast<float>(settings_.sensorWidth);
  // Between two mesh events the device has also looked from in between.
  if (lastObservation_ >= 0.0)
    meshing_.Observe(walk_.PoseAt((lastObservation_ + deviceTime_) * 0.5), tanX, t);
  meshing_.Observe(pose_, tanX, t);
  lastObservation_ = deviceTime_;
  const MeshBlockChanges ch = meshing_.Update();
  if (ch.empty()) return;
  engine::ArMeshesChangedEventArgs args;
  // Holds removed meshes until the function returns, because args.removed carries raw pointers to
  // them and handlers may still read them.
  std::vector<std::unique_ptr<engine::ArMesh>> dying;
  // Removals go first because live_ is keyed by block index; a block both removed and added would
  // otherwise lose its new mesh.
  for (int b : ch.removed) {
    auto it = live_.find(b);
    if (it == live_.end()) continue;
    args.removed.push_back(it->second.get());
    dying.push_back(std::move(it->second));
    live_.erase(it);
  }
  // Updates refill the same ArMesh, so pointers handed out earlier stay valid, and the collider
  // changes together with the mesh.
  auto fill = [&](engine::ArMesh& m, int b) {
    meshing_.BuildMesh(b, m.vertices, m.triangles);
    if (m.collider != nullptr) m.collider->SetMesh(m.vertices, m.triangles);
  };
  for (int b : ch.added) {
    auto m = std::make_unique<engine::ArMesh>();
    m->name = meshing_.MeshName(b);
    m->node = node().scene().CreateNode(m->name, &node());
    m->node->SetLayer(engine::layers::ArMesh);
    m->collider = m->node->AddComponent<engine::MeshCollider>();
    fill(*m, b);
    args.added.push_back(m.get());
    // Moving the unique_ptr leaves the mesh at the same address, so the pointer just put in
    // args.added still holds.
    live_[b] = std::move(m);
  }
  for (int b : ch.updated) {
    auto it = live_.find(b);
    if (it == live_.end()) continue;
    fill(*it->second, b);
    args.updated.push_back(it->second.get());
  }
  meshEvent_.Raise(args);
  for (auto& m : dying)
    if (m->node != nullptr) node().scene().Destroy(m->node);
}

// The pointers are owned by live_, in block order. One stays valid until its block is removed or
// OnDestroy runs, so callers should not keep them past the removal event.
std::vector<const engine::ArMesh*> SimArDevice::meshes() const {
  std::vector<const engine::ArMesh*> out;
  for (const auto& [b, m] : live_) out.push_back(m.get());
  return out;
}

bool SimArDevice::Acquire(bool depth, engine::ArCpuImage& image) {
  if (!frameThread_.Check(depth ? "SimArDevice.TryAcquireEnvironmentDepthCpuImage"
                                : "SimArDevice.TryAcquireLatestCpuImage"))
    return false;
  if (!tracking_ || frameId_ == 0) return false;
  uint64_t id;
  {
    engine::MutexLock lock(imagesMutex_);
    // Colour and depth images share the limit: five of one and three of the other reach the
    // default of 8.
    if (static_cast<int>(images_.size()) >= settings_.maxLiveImages) {
      engine::HostLog::Warning("SimArDevice: " + std::to_string(images_.size()) +
                               " images are held; release images before acquiring more");
      return false;
    }
    id = ++nextImageId_;
    // Uses the last frame's pose, not pose_, so colour and depth images taken between two frames
    // share one viewpoint.
    images_[id] = {depth, lastFramePose_, frameId_};
    ++acquired_;
  }
  if (depth)
    image = engine::ArCpuImage(this, id, settings_.depthWidth, settings_.depthHeight,
                               engine::ArImageFormat::DepthFloat32);
  else
    image = engine::ArCpuImage(this, id, settings_.sensorWidth, settings_.sensorHeight,
                               engine::ArImageFormat::CameraYuv420);
  return true;
}

bool SimArDevice::TryAcquireLatestCpuImage(engine::ArCpuImage& image) {
  return Acquire(false, image);
}
bool SimArDevice::TryAcquireEnvironmentDepthCpuImage(engine::ArCpuImage& image) {
  return Acquire(true, image);
}

SensorView SimArDevice::ViewFor(const ImageRecord& rec) const {
  SensorView v;
  v.pose = rec.pose;
  v.tanHalfLong = std::tan(settings_.longSideFovDegrees * engine::kDeg2Rad * 0.5f);
  if (rec.depth) {
    // Not the depth image's own 192 / 256 = 0.75: its short side spans the display's width, 1080 /
    // 2340 = 0.46 by default.
    v.shortScale =
        static_cast<float>(settings_.screenWidth) / static_cast<float>(settings_.screenHeight);
    v.sensorWidth = settings_.depthWidth;
    v.sensorHeight = settings_.depthHeight;
  } else {
    v.shortScale =
        static_cast<float>(settings_.sensorHeight) / static_cast<float>(settings_.sensorWidth);
    v.sensorWidth = settings_.sensorWidth;
    v.sensorHeight = settings_.sensorHeight;
  }
  return v;
}

// Returns the bytes Convert will write, or -1 for an unknown image, a rectangle outside the source
// frame, or an unsupported size or format.
int SimArDevice::ConvertedDataSize(uint64_t imageId, const engine::ArConversionParams& p) {
  ImageRecord rec;
  {
    engine::MutexLock lock(imagesMutex_);
    auto it = images_.find(imageId);
    if (it == images_.end()) return -1;
    rec = it->second;
  }
  const int iw = rec.depth ? settings_.depthWidth : settings_.sensorWidth;
  const int ih = rec.depth ? settings_.depthHeight : settings_.sensorHeight;
  const auto& r = p.inputRect;
  if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > iw ||
      r.y + r.height > ih)
    return -1;
  const int ow = p.outputDimensions.x, oh = p.outputDimensions.y;
  // The cap also keeps the byte count within int: 8192 * 8192 * 4 = 268,435,456.
  if (ow <= 0 || oh <= 0 || ow > kMaxOutputSide || oh > kMaxOutputSide) return -1;
  if (rec.depth && p.outputFormat == engine::ArImageFormat::RFloat) return ow * oh * 4;
  if (!rec.depth && p.outputFormat == engine::ArImageFormat::RGB24) return ow * oh * 3;
  return -1;
}

void SimArDevice::Convert(uint64_t imageId, const engine::ArConversionParams& p,
                          std::span<uint8_t> out) {
  const int size = ConvertedDataSize(imageId, p);
  if (size < 0) throw std::runtime_error("conversion parameters not supported for this image");
  if (out.size() < static_cast<size_t>(size))
    throw std::runtime_error("conversion buffer too small: " + std::to_string(out.size()) +
                             " bytes for " + std::to_string(size));
  ImageRecord rec;
  {
    engine::MutexLock lock(imagesMutex_);
    // Copies the record so that the slow rendering runs without the lock. at() throws if the image
    // was released after the size check.
    rec = images_.at(imageId);
  }
  const SensorView view = ViewFor(rec);
  if (rec.depth) {
    DepthRenderSettings ds = settings_.depth;
    // Mixing in the frame number gives each frame its own noise, while converting the same image
    // again repeats it.
    ds.noiseSeed = ds.noiseSeed * 1000003u + static_cast<uint64_t>(rec.frame);
    // Rendered into real floats first, since the caller's byte buffer need not be aligned for
    // float.
    std::vector<float> tmp(static_cast<size_t>(size) / 4);
    SensorRenderer::RenderDepth(*home_, view, p, ds, tmp.data());
    std::memcpy(out.data(), tmp.data(), static_cast<size_t>(size));
  } else {
    ColorRenderSettings cs = settings_.color;
    cs.noiseSeed = cs.noiseSeed * 1000003u + static_cast<uint64_t>(rec.frame);
    SensorRenderer::RenderColor(*home_, view, p, cs, out.data());
  }
}

// A failed release is logged but not counted, so acquired_ - released_ always equals the number of
// records held.
void SimArDevice::Release(uint64_t imageId) {
  engine::MutexLock lock(imagesMutex_);
  if (images_.erase(imageId) == 0) {
    engine::HostLog::Error("SimArDevice: image " + std::to_string(imageId) + " released twice");
    return;
  }
  ++released_;
}

int SimArDevice::liveImages() const {
  engine::MutexLock lock(imagesMutex_);
  return static_cast<int>(images_.size());
}
int64_t SimArDevice::imagesAcquired() const {
  engine::MutexLock lock(imagesMutex_);
  return acquired_;
}
int64_t SimArDevice::imagesReleased() const {
  engine::MutexLock lock(imagesMutex_);
  return released_;
}

engine::Matrix4x4 SimArDevice::cameraToWorldMatrix() const {
  return CameraToWorld({position(), rotation()});
}
// Inverse of CameraToWorld: the factors swap order, and the z flip is its own inverse.
engine::Matrix4x4 SimArDevice::worldToCameraMatrix() const {
  return engine::Matrix4x4::Scale({1.0f, 1.0f, -1.0f}) *
         engine::Matrix4x4::TRS(position(), rotation(), engine::vec::One).Inverse();
}
Vector3 SimArDevice::position() const {
  return cameraNode_ != nullptr ? cameraNode_->position() : pose_.position;
}
engine::Quaternion SimArDevice::rotation() const {
  return cameraNode_ != nullptr ? cameraNode_->rotation() : pose_.rotation;
}
Vector3 SimArDevice::forward() const { return engine::Rotate(rotation(), engine::vec::Forward); }

// Draws from the last frame's pose, so the background matches that frame's images. On false, rgb
// is left untouched.
bool SimArDevice::RenderBackground(int width, int height, std::vector<uint8_t>& rgb) {
  if (frameId_ == 0 || width <= 0 || height <= 0 || width > kMaxOutputSide ||
      height > kMaxOutputSide)
    return false;
  rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  SensorRenderer::RenderDisplay(*home_, lastFramePose_,
                                std::tan(settings_.longSideFovDegrees * engine::kDeg2Rad * 0.5f),
                                width, height, rgb.data());
  return true;
}

}  // namespace sim

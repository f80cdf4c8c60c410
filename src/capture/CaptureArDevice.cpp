/*
 * Plays a recorded run of frames as a live AR device. Update advances a device clock while
 * tracking is on, loads the newest frame that has come due, makes it current, moves the camera,
 * feeds its depth to the fusion and raises the frame event. At a slower beat RunMeshing turns
 * changed fusion blocks into scene meshes. Images handed out are table entries that share
 * ownership of a loaded frame, so a conversion can read its pixels without the lock even after
 * playback has moved on. Awake must bind the frame thread before tracking is switched on, and
 * until then the clock stands still.
 */
#include "capture/CaptureArDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "capture/PngImage.h"
#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"

namespace capture {
namespace {

constexpr int kMaxOutputSide = 8192;  // refuses absurd conversions instead of allocating them
constexpr int kLoggedSkips = 5;       // skipped frames named in the log before it goes quiet
// A frame is due this much before its time: recorded stamps are rounded and the frame clock is
// float, so a frame exactly one tick on would otherwise slip to the next tick now and then.
constexpr double kDueSlack = 0.005;

}  // namespace

// The index must lie inside rec.frames; it is not checked here. On failure out may be half filled,
// so callers should discard it, as Update does. Depth comes from a PNG even when colour comes from
// a video.
bool LoadFrame(const Recording& rec, const RecordingWorld& world, int index, VideoReader* video,
               LoadedFrame& out, std::string& error) {
  const RecordedFrame& f = rec.frames[static_cast<size_t>(index)];
  out.index = index;
  out.time = f.time;
  out.pose = world.ToEngine(f.pose);
  PngImage img;
  if (f.videoFrame >= 0) {
    if (video == nullptr) {
      error = rec.videoFile + ": no video reader";
      return false;
    }
    if (!video->Read(rec.videoFile, f.videoFrame, out.colourWidth, out.colourHeight, out.rgb,
                     error))
      return false;
  } else {
    if (!ReadPng(f.colourFile, img, error)) return false;
    // 16-bit colour keeps its high byte: a sample of 43981 (0xABCD) becomes 171 (0xAB).
    const int shift = img.bitDepth == 16 ? 8 : 0;
    out.colourWidth = img.width;
    out.colourHeight = img.height;
    const size_t n = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
    out.rgb.resize(n * 3);
    if (img.channels == 3) {
      for (size_t i = 0; i < n * 3; ++i) out.rgb[i] = static_cast<uint8_t>(img.samples[i] >> shift);
    } else {
      for (size_t i = 0; i < n; ++i)
        out.rgb[i * 3] = out.rgb[i * 3 + 1] = out.rgb[i * 3 + 2] =
            static_cast<uint8_t>(img.samples[i] >> shift);
    }
  }
  // img can be reused because its colour samples are already copied into out.rgb.
  if (!ReadPng(f.depthFile, img, error)) return false;
  if (img.channels != 1 || img.bitDepth != 16) {
    error = f.depthFile + ": depth must be a 16-bit grey PNG";
    return false;
  }
  out.depthWidth = img.width;
  out.depthHeight = img.height;
  const size_t dn = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
  out.depth.resize(dn);
  // At 1000 units per metre a sample of 1500 becomes 1.5 m; a sample of 0 stays 0, which means no
  // depth.
  const float perUnit = static_cast<float>(1.0 / rec.depthUnitsPerMetre);
  for (size_t i = 0; i < dn; ++i) out.depth[i] = static_cast<float>(img.samples[i]) * perUnit;
  if (!f.confidenceFile.empty()) {
    PngImage conf;
    if (!ReadPng(f.confidenceFile, conf, error)) return false;
    if (conf.channels != 1 || conf.width != img.width || conf.height != img.height) {
      error = f.confidenceFile + ": confidence must be a grey PNG the size of its depth image";
      return false;
    }
    // A pixel below the threshold loses its depth and one equal to it keeps it: with minConfidence
    // 2, a 1 is dropped and a 2 stays.
    for (size_t i = 0; i < dn; ++i)
      if (conf.samples[i] < rec.minConfidence) out.depth[i] = 0.0f;
  }
  // The depth image is treated as the colour camera's view at another size, so no separate depth
  // calibration is read.
  out.depthIntrinsics = rec.colour.ScaledTo(img.width, img.height);
  return true;
}

CaptureArDevice::CaptureArDevice(std::shared_ptr<const Recording> recording, RecordingWorld world,
                                 CaptureDeviceSettings settings, engine::SceneNode* cameraNode)
    : recording_(std::move(recording)),
      world_(world),
      settings_(settings),
      cameraNode_(cameraNode),
      fusion_(settings.fusion) {
  const Recording& r = *recording_;
  const Intrinsics& k = r.colour;
  // The image is shown turned on its side, so its width runs along the screen's height: a
  // 1920x1440 image on a 1080 wide screen gives 1080 * 1920 / 1440 = 1440. Both max calls keep the
  // divisor and the result at 1 or more.
  screenHeight_ =
      std::max(1, static_cast<int>(std::lround(static_cast<double>(settings_.screenWidth) *
                                               k.width / std::max(1, k.height))));
  end_ = static_cast<int>(r.frames.size());
  if (!r.frames.empty()) {
    // Stamps need not start at zero, so the offset counts from the first frame's stamp; a negative
    // offset counts as none.
    startTime_ = r.frames.front().time + std::max(0.0, settings_.startSeconds);
    // The tolerance keeps a frame that lies exactly on the start from being lost to rounding in
    // the sum.
    while (first_ < end_ && r.frames[static_cast<size_t>(first_)].time < startTime_ - 1e-9)
      ++first_;
    // Trims from the back, but never past first_. A frame exactly at the end of the length is
    // kept.
    if (settings_.lengthSeconds > 0.0)
      while (end_ > first_ &&
             r.frames[static_cast<size_t>(end_ - 1)].time > startTime_ + settings_.lengthSeconds)
        --end_;
  }
  next_ = first_;
  // Measured from startTime_ rather than from the first frame played, to agree with the due test
  // in Update. With startTime_ at 12.0 and the last frame at 17.0 it is 5.0.
  duration_ = end_ > first_ ? r.frames[static_cast<size_t>(end_ - 1)].time - startTime_ : 0.0;
  // Gives position() and rotation() a usable pose before any frame is loaded, when there is no
  // camera node.
  if (end_ > first_) pose_ = world_.ToEngine(r.frames[static_cast<size_t>(first_)].pose);
}

// Each image handed out carries a pointer to this device, so all are expected back before it goes;
// leftovers are logged as an error.
CaptureArDevice::~CaptureArDevice() {
  engine::MutexLock lock(imagesMutex_);
  if (!images_.empty())
    engine::HostLog::Error("CaptureArDevice: " + std::to_string(images_.size()) +
                           " images were never released");
}

void CaptureArDevice::Awake() { frameThread_.Bind(); }

// Nodes go first because their pointers are read from the meshes that clear() frees. No mesh event
// is raised for these removals.
void CaptureArDevice::OnDestroy() {
  for (auto& [k, m] : live_)
    if (m->node != nullptr) node().scene().Destroy(m->node);
  live_.clear();
}

std::vector<engine::ArSubsystemDescriptor> CaptureArDevice::meshingSubsystems() const {
  if (!settings_.meshing) return {};
  return {{"capture-depth-fusion"}};
}

// Asking for the state already set changes nothing, so repeated enabling does not postpone the
// next mesh pass. Enabling puts that pass one period ahead, 0.5 s at a meshRate of 2. Disabling
// freezes deviceTime_, so playback resumes where it stopped.
void CaptureArDevice::SetTrackingEnabled(bool enabled) {
  if (!frameThread_.Check("CaptureArDevice.SetTrackingEnabled") || enabled == tracking_) return;
  tracking_ = enabled;
  if (enabled) nextMesh_ = deviceTime_ + 1.0 / settings_.meshRate;
}

double CaptureArDevice::progress() const {
  // A span of zero length has no ratio: with a single frame at the start this is 0 until the frame
  // is taken and 1 after, and with no frames it stays 0.
  if (duration_ <= 0.0) return end_ > first_ && next_ >= end_ ? 1.0 : 0.0;
  return std::clamp(deviceTime_ / duration_, 0.0, 1.0);
}

engine::Matrix4x4 CaptureArDevice::projectionMatrix() const {
  // The portrait display's x is the image's rows (up the image), its y the image's columns
  // (leftwards), so the image's focal lengths and principal point trade places.
  const Intrinsics& k = recording_->colour;
  const float n = settings_.nearClip, f = settings_.farClip;
  engine::Matrix4x4 m = engine::Matrix4x4::Zero();
  m(0, 0) = static_cast<float>(2.0 * k.fy / k.height);
  m(1, 1) = static_cast<float>(2.0 * k.fx / k.width);
  // The half shows that the principal point counts from pixel centres: cy = 719.5 in 1440 rows
  // gives 2 * 720 / 1440 - 1 = 0, a centred axis.
  m(0, 2) = static_cast<float>(2.0 * (k.cy + 0.5) / k.height - 1.0);
  m(1, 2) = static_cast<float>(2.0 * (k.cx + 0.5) / k.width - 1.0);
  // The camera looks down -Z, and these terms map z = -n to -1 and z = -f to 1 after the divide by
  // w = -z. The two clip distances must differ.
  m(2, 2) = -(f + n) / (f - n);
  m(2, 3) = -(2.0f * f * n) / (f - n);
  m(3, 2) = -1.0f;
  return m;
}

// Vertical angle of the portrait display, in degrees, hence the image's width and fx, as in m(1,
// 1). A width of 1920 with fx 960 gives 2 * atan(1) = 90.
float CaptureArDevice::fieldOfView() const {
  const Intrinsics& k = recording_->colour;
  return static_cast<float>(2.0 * std::atan(k.width / (2.0 * k.fx)) * engine::kRad2Deg);
}

void CaptureArDevice::Update() {
  if (!tracking_) return;
  deviceTime_ += std::max(0.0, static_cast<double>(engine::Time::deltaTime()));
  const Recording& r = *recording_;
  // The newest frame due; frames passed over by a slow loop are dropped, as on a phone.
  int due = -1;
  // next_ moves past every due frame, so dropped frames are neither loaded nor fused. With the
  // start at 0, frames at 0, 0.033 and 0.067 and device time 0.063, the slack admits the third and
  // due ends on it.
  while (next_ < end_ &&
         r.frames[static_cast<size_t>(next_)].time - startTime_ <= deviceTime_ + kDueSlack)
    due = next_++;
  if (due >= 0) {
    // A new object for each load, because acquired images may still share the previous frame;
    // refilling that one would change pixels under them.
    auto frame = std::make_shared<LoadedFrame>();
    std::string error;
    // next_ has already moved on, so a frame that fails to load is not tried again.
    if (!LoadFrame(r, world_, due, &video_, *frame, error)) {
      ++framesSkipped_;
      if (framesSkipped_ <= kLoggedSkips)
        engine::HostLog::Warning("recording frame skipped: " + error);
      else if (framesSkipped_ == kLoggedSkips + 1)
        engine::HostLog::Warning("recording: more frames skipped; only their count is kept");
    } else {
      current_ = std::move(frame);
      pose_ = current_->pose;
      // The camera moves before the event is raised, so handlers that ask for the pose get the one
      // belonging to this frame.
      if (cameraNode_ != nullptr) {
        cameraNode_->SetPosition(pose_.position);
        cameraNode_->SetRotation(pose_.rotation);
      }
      if (settings_.meshing)
        fusion_.Integrate(current_->depth.data(), current_->depthWidth, current_->depthHeight,
                          current_->depthIntrinsics, current_->pose);
      ++framesRaised_;
      engine::ArCameraFrameEventArgs args;
      args.projectionMatrix = projectionMatrix();
      // Stamped with the device clock, not with the frame's recorded time.
      args.timestamp = deviceTime_;
      frameEvent_.Raise(args);
    }
  }
  if (settings_.meshing && deviceTime_ + 1e-9 >= nextMesh_) {
    const double period = 1.0 / settings_.meshRate;
    // Adding a period keeps a steady beat; when a slow tick has overrun the next slot too, the
    // beat restarts from now instead of running passes back to back. With a period of 0.5 and a
    // pass due at 1.0, running at 1.02 sets 1.5, while running at 1.7 sets 2.2.
    nextMesh_ += period;
    if (nextMesh_ <= deviceTime_) nextMesh_ = deviceTime_ + period;
    RunMeshing();
  }
}

// Brings live_ into line with the fusion's changed blocks and reports the difference in one event.
// The event carries raw pointers, while live_ and dying own the meshes.
void CaptureArDevice::RunMeshing() {
  const std::vector<MeshBlockKey> changed = fusion_.TakeChangedMeshBlocks();
  if (changed.empty()) return;
  engine::ArMeshesChangedEventArgs args;
  // Keeps removed meshes alive until the event has been raised, since args.removed points at them.
  std::vector<std::unique_ptr<engine::ArMesh>> dying;
  std::vector<engine::Vector3> vertices;
  std::vector<int32_t> triangles;
  for (const MeshBlockKey& key : changed) {
    fusion_.ExtractMesh(key, vertices, triangles);
    auto it = live_.find(key);
    // A block without triangles loses its mesh; if it had none, there is nothing to report.
    if (triangles.empty()) {
      if (it == live_.end()) continue;
      args.removed.push_back(it->second.get());
      dying.push_back(std::move(it->second));
      live_.erase(it);
      continue;
    }
    engine::ArMesh* m;
    if (it == live_.end()) {
      auto fresh = std::make_unique<engine::ArMesh>();
      // The running number keeps names distinct when a block loses its mesh and later gets a new
      // one.
      fresh->name = "Capture Mesh " + std::to_string(key.x) + "_" + std::to_string(key.y) + "_" +
                    std::to_string(key.z) + " #" + std::to_string(++meshGeneration_);
      fresh->node = node().scene().CreateNode(fresh->name, &node());
      fresh->node->SetLayer(engine::layers::ArMesh);
      fresh->collider = fresh->node->AddComponent<engine::MeshCollider>();
      m = fresh.get();
      args.added.push_back(m);
      // Moving the unique_ptr, here or when the map grows, leaves the mesh itself in place, so m
      // and the pointers in args stay valid.
      live_[key] = std::move(fresh);
    } else {
      m = it->second.get();
      args.updated.push_back(m);
    }
    // Copied, not moved, since both buffers are filled again for the next block.
    m->vertices = vertices;
    m->triangles = triangles;
    if (m->collider != nullptr) m->collider->SetMesh(m->vertices, m->triangles);
  }
  // Raised after the loop, so handlers see finished meshes, and before the removed nodes are
  // destroyed.
  if (!args.added.empty() || !args.updated.empty() || !args.removed.empty()) meshEvent_.Raise(args);
  for (auto& m : dying)
    if (m->node != nullptr) node().scene().Destroy(m->node);
}

// The pointers stay owned by live_ and last until a later mesh pass removes the block or OnDestroy
// runs. Their order is unspecified.
std::vector<const engine::ArMesh*> CaptureArDevice::meshes() const {
  std::vector<const engine::ArMesh*> out;
  out.reserve(live_.size());
  for (const auto& [k, m] : live_) out.push_back(m.get());
  return out;
}

bool CaptureArDevice::Acquire(bool depth, engine::ArCpuImage& image) {
  if (!frameThread_.Check(depth ? "CaptureArDevice.TryAcquireEnvironmentDepthCpuImage"
                                : "CaptureArDevice.TryAcquireLatestCpuImage"))
    return false;
  if (!tracking_ || current_ == nullptr) return false;
  uint64_t id;
  {
    engine::MutexLock lock(imagesMutex_);
    // Held images keep whole frames in memory, so the count is capped: with a limit of 8, the
    // ninth request fails until one is released.
    if (static_cast<int>(images_.size()) >= settings_.maxLiveImages) {
      engine::HostLog::Warning("CaptureArDevice: " + std::to_string(images_.size()) +
                               " images are held; release images before acquiring more");
      return false;
    }
    // Ids start at 1 and are not reused, so a stale id cannot reach a newer image.
    id = ++nextImageId_;
    // Shares the frame instead of copying its pixels; the entry keeps it alive after current_
    // changes.
    images_[id] = {depth, current_};
  }
  if (depth)
    image = engine::ArCpuImage(this, id, current_->depthWidth, current_->depthHeight,
                               engine::ArImageFormat::DepthFloat32);
  else
    image = engine::ArCpuImage(this, id, current_->colourWidth, current_->colourHeight,
                               engine::ArImageFormat::CameraYuv420);
  return true;
}

bool CaptureArDevice::TryAcquireLatestCpuImage(engine::ArCpuImage& image) {
  return Acquire(false, image);
}
bool CaptureArDevice::TryAcquireEnvironmentDepthCpuImage(engine::ArCpuImage& image) {
  return Acquire(true, image);
}

// Returns the bytes a conversion needs, or -1 when the image is unknown or the request is
// unsupported. Convert relies on it as its parameter check, so a format added here needs a branch
// there too.
int CaptureArDevice::ConvertedDataSize(uint64_t imageId, const engine::ArConversionParams& p) {
  ImageRecord rec;
  {
    engine::MutexLock lock(imagesMutex_);
    auto it = images_.find(imageId);
    if (it == images_.end()) return -1;
    // The copy shares ownership of the frame, so its sizes can be read after the lock is dropped.
    rec = it->second;
  }
  const int iw = rec.depth ? rec.frame->depthWidth : rec.frame->colourWidth;
  const int ih = rec.depth ? rec.frame->depthHeight : rec.frame->colourHeight;
  const auto& r = p.inputRect;
  if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > iw ||
      r.y + r.height > ih)
    return -1;
  const int ow = p.outputDimensions.x, oh = p.outputDimensions.y;
  // The cap also keeps the byte count within int: 8192 * 8192 * 4 is 268435456.
  if (ow <= 0 || oh <= 0 || ow > kMaxOutputSide || oh > kMaxOutputSide) return -1;
  if (rec.depth && p.outputFormat == engine::ArImageFormat::RFloat) return ow * oh * 4;
  if (!rec.depth && p.outputFormat == engine::ArImageFormat::RGB24) return ow * oh * 3;
  return -1;
}

void CaptureArDevice::Convert(uint64_t imageId, const engine::ArConversionParams& p,
                              std::span<uint8_t> out) {
  const int size = ConvertedDataSize(imageId, p);
  if (size < 0) throw std::runtime_error("conversion parameters not supported for this image");
  if (out.size() < static_cast<size_t>(size))
    throw std::runtime_error("conversion buffer too small: " + std::to_string(out.size()) +
                             " bytes for " + std::to_string(size));
  ImageRecord rec;
  {
    engine::MutexLock lock(imagesMutex_);
    // The lock was dropped since the size check; if the image was released in between, at() throws
    // std::out_of_range.
    rec = images_.at(imageId);
  }
  const LoadedFrame& f = *rec.frame;
  const int w = p.outputDimensions.x, h = p.outputDimensions.y;
  const int iw = rec.depth ? f.depthWidth : f.colourWidth;
  // MirrorX reverses the order of rows and MirrorY the order of columns.
  const bool mirrorRows = p.transformation == engine::ArImageTransformation::MirrorX;
  const bool mirrorCols = p.transformation == engine::ArImageTransformation::MirrorY;
  // Nearest source pixel of each output pixel's centre.
  std::vector<int> cols(static_cast<size_t>(w));
  // Worked out once, as the columns are the same for every row. A rectangle 8 wide at x = 0 with 4
  // output columns picks 1, 3, 5, 7, or 7, 5, 3, 1 when mirrored. The product is 64-bit so that it
  // cannot overflow.
  for (int c = 0; c < w; ++c) {
    const int cs = mirrorCols ? w - 1 - c : c;
    const int x =
        p.inputRect.x +
        static_cast<int>((static_cast<int64_t>(2 * cs + 1) * p.inputRect.width) / (2 * w));
    cols[static_cast<size_t>(c)] = std::min(x, p.inputRect.x + p.inputRect.width - 1);
  }
  for (int r = 0; r < h; ++r) {
    const int rs = mirrorRows ? h - 1 - r : r;
    const int y = std::min(
        p.inputRect.y +
            static_cast<int>((static_cast<int64_t>(2 * rs + 1) * p.inputRect.height) / (2 * h)),
        p.inputRect.y + p.inputRect.height - 1);
    const size_t srcRow = static_cast<size_t>(y) * static_cast<size_t>(iw);
    // Output rows are packed without padding, 4 bytes a pixel for depth and 3 for colour, matching
    // ConvertedDataSize.
    if (rec.depth) {
      float* dst =
          reinterpret_cast<float*>(out.data()) + static_cast<size_t>(r) * static_cast<size_t>(w);
      for (int c = 0; c < w; ++c) {
        const float v = f.depth[srcRow + static_cast<size_t>(cols[static_cast<size_t>(c)])];
        std::memcpy(dst + c, &v, sizeof v);
      }
    } else {
      uint8_t* dst = out.data() + static_cast<size_t>(r) * static_cast<size_t>(w) * 3;
      for (int c = 0; c < w; ++c) {
        const uint8_t* s =
            f.rgb.data() + (srcRow + static_cast<size_t>(cols[static_cast<size_t>(c)])) * 3;
        dst[c * 3] = s[0];
        dst[c * 3 + 1] = s[1];
        dst[c * 3 + 2] = s[2];
      }
    }
  }
}

// Drops the entry's share of the frame, whose memory goes once no other entry, running conversion
// or current_ holds it. An id not in the table is logged, not thrown.
void CaptureArDevice::Release(uint64_t imageId) {
  engine::MutexLock lock(imagesMutex_);
  if (images_.erase(imageId) == 0)
    engine::HostLog::Error("CaptureArDevice: image " + std::to_string(imageId) + " released twice");
}

int CaptureArDevice::liveImages() const {
  engine::MutexLock lock(imagesMutex_);
  return static_cast<int>(images_.size());
}

// The flip turns camera space, which looks down -Z, into the node's space, which looks along +Z: a
// point at (0, 0, -2) becomes (0, 0, 2) before the pose is applied.
engine::Matrix4x4 CaptureArDevice::cameraToWorldMatrix() const {
  return engine::Matrix4x4::TRS(position(), rotation(), engine::vec::One) *
         engine::Matrix4x4::Scale({1.0f, 1.0f, -1.0f});
}
// The inverse of cameraToWorldMatrix: the factors swap order and the flip is its own inverse.
engine::Matrix4x4 CaptureArDevice::worldToCameraMatrix() const {
  return engine::Matrix4x4::Scale({1.0f, 1.0f, -1.0f}) *
         engine::Matrix4x4::TRS(position(), rotation(), engine::vec::One).Inverse();
}
// The camera node has priority, so a move made by other scene code shows up here; pose_ serves
// when there is no node.
engine::Vector3 CaptureArDevice::position() const {
  return cameraNode_ != nullptr ? cameraNode_->position() : pose_.position;
}
engine::Quaternion CaptureArDevice::rotation() const {
  return cameraNode_ != nullptr ? cameraNode_->rotation() : pose_.rotation;
}
engine::Vector3 CaptureArDevice::forward() const {
  return engine::Rotate(rotation(), engine::vec::Forward);
}

// Fills rgb with the current frame turned upright, taking the nearest pixel. It returns false and
// leaves rgb untouched before the first frame has loaded or when a size is out of range.
bool CaptureArDevice::RenderBackground(int width, int height, std::vector<uint8_t>& rgb) {
  if (current_ == nullptr || width <= 0 || height <= 0 || width > kMaxOutputSide ||
      height > kMaxOutputSide)
    return false;
  const LoadedFrame& f = *current_;
  rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  // The display's top is the image's first column, its left edge the image's last row.
  for (int py = 0; py < height; ++py) {
    // With 1920 columns and a height of 960, py = 0 reads column 1 and py = 959 reads column 1919.
    const int col = std::min(f.colourWidth - 1, (2 * py + 1) * f.colourWidth / (2 * height));
    for (int px = 0; px < width; ++px) {
      // Counts down from the last row: with 1440 rows and a width of 720, px = 0 reads row 1438
      // and px = 719 reads row 0.
      const int row = std::min(f.colourHeight - 1,
                               f.colourHeight - 1 - (2 * px + 1) * f.colourHeight / (2 * width));
      const uint8_t* s = f.rgb.data() + (static_cast<size_t>(std::max(0, row)) *
                                             static_cast<size_t>(f.colourWidth) +
                                         static_cast<size_t>(col)) *
                                            3;
      uint8_t* d =
          rgb.data() +
          (static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)) * 3;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  return true;
}

}  // namespace capture

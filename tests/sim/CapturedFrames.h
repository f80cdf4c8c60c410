#pragma once
// Camera and depth images taken from the simulated device along its tour, as the scan takes them
// (480 x 360 RGB after MirrorY, full-size float depth), with the frame's matrices; and the world
// ray through a normalised image position, for checking what a pixel shows.

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Time.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "sim/SimArDevice.h"

namespace sim {

struct Captured {
  engine::Matrix4x4 world2Screen;
  Vector3 position, forward;
  std::vector<uint8_t> rgb;
  std::vector<float> depth;
};

struct FrameRig {
  std::shared_ptr<Home> home;
  engine::Scene scene;
  engine::FrameLoop loop{scene};
  SimArDevice* device = nullptr;
  std::vector<Captured> frames;
  int every = 45;  // capture every this many frames: a spread of poses along the tour
  static constexpr int kW = 480, kH = 360, kDW = 256, kDH = 192;

  FrameRig(std::shared_ptr<Home> h, const SimArDeviceSettings& s) : home(std::move(h)) {
    engine::Time::UseDrivenClock(true);
    engine::Time::Reset();
    device = scene.CreateNode("AR")->AddComponent<SimArDevice>(home, s);
    device->AddFrameReceivedListener(
        [this](const engine::ArCameraFrameEventArgs& e) { OnFrame(e); });
  }
  ~FrameRig() { engine::Time::UseDrivenClock(false); }

  void OnFrame(const engine::ArCameraFrameEventArgs& e) {
    if (device->framesRaised() % every != 1 || !e.projectionMatrix) return;
    engine::ArCpuImage cam, dep;
    ASSERT_TRUE(device->TryAcquireLatestCpuImage(cam));
    ASSERT_TRUE(device->TryAcquireEnvironmentDepthCpuImage(dep));
    Captured f;
    f.world2Screen = *e.projectionMatrix * device->worldToCameraMatrix();
    f.position = device->position();
    f.forward = device->forward();
    engine::ArConversionParams cp{{0, 0, cam.width(), cam.height()},
                                  {kW, kH},
                                  engine::ArImageFormat::RGB24,
                                  engine::ArImageTransformation::MirrorY};
    f.rgb.resize(static_cast<size_t>(cam.GetConvertedDataSize(cp)));
    cam.Convert(cp, f.rgb);
    engine::ArConversionParams dp{{0, 0, dep.width(), dep.height()},
                                  {dep.width(), dep.height()},
                                  engine::ArImageFormat::RFloat,
                                  engine::ArImageTransformation::MirrorY};
    std::vector<uint8_t> bytes(static_cast<size_t>(dep.GetConvertedDataSize(dp)));
    dep.Convert(dp, bytes);
    f.depth.resize(bytes.size() / 4);
    std::memcpy(f.depth.data(), bytes.data(), bytes.size());
    cam.Dispose();
    dep.Dispose();
    frames.push_back(std::move(f));
  }

  void Run(int frameCount) {
    device->SetTrackingEnabled(true);
    loop.Run(frameCount, 1.0 / 30.0);
  }
};

// A world ray through normalised image position (x, y), from the inverse of the frame's matrix.
inline bool Unproject(const Captured& f, float x, float y, Vector3& dir) {
  const engine::Matrix4x4 inv = f.world2Screen.Inverse();
  const float vx = 1.0f - 2.0f * y, vy = 2.0f * x - 1.0f;
  const Vector3 a = inv.MultiplyPoint({vx, vy, -0.5f});
  const Vector3 b = inv.MultiplyPoint({vx, vy, 0.5f});
  dir = engine::Normalized(b - a);
  return engine::Magnitude(b - a) > 0.0f;
}

}  // namespace sim

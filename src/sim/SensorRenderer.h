#pragma once
// Renders what the simulated sensors see by casting one ray per output pixel into the home.
//
// Sensor geometry: images are landscape; the long side (columns) spans the display's vertical
// field of view and runs from the bottom of the portrait display to its top; the short side
// (rows) runs from the display's right edge to its left. The sensor delivers columns mirrored,
// so converting with ArImageTransformation::MirrorY gives the layout above. The camera image's
// short side covers the full sensor (shortScale = height / width); the depth image's short side
// covers what the display shows (shortScale = screen width / screen height).
// Thread-safe; each call spreads its rows over the TBB worker threads.

#include <cstdint>

#include "engine/ar/ArTypes.h"
#include "sim/CameraWalk.h"
#include "sim/Home.h"

namespace sim {

enum class DepthMode { OpticalAxis, Range };

struct SensorView {
  CameraPose pose;
  float tanHalfLong = 0.577f;                   // tan of half the long side's field of view
  float shortScale = 0.75f;                     // short-side extent relative to the long side
  int sensorWidth = 1920, sensorHeight = 1440;  // frame of the input rectangle
};

struct ColorRenderSettings {
  float noiseSigma = 0.0f;  // per channel, in 8-bit levels
  uint64_t noiseSeed = 0;
};

struct DepthRenderSettings {
  DepthMode mode = DepthMode::OpticalAxis;
  float noiseSigmaAtOneMetre = 0.0f;  // grows with the square of the depth
  bool holes = true;
  float maxRange = 5.0f;
  float grazingDegrees = 80.0f;  // surfaces seen more obliquely than this give no depth
  uint64_t noiseSeed = 0;
};

class SensorRenderer {
 public:
  // out: outputDimensions.x * outputDimensions.y * 3 bytes.
  static void RenderColor(const Home& home, const SensorView& view,
                          const engine::ArConversionParams& p, const ColorRenderSettings& s,
                          uint8_t* out);
  // out: outputDimensions.x * outputDimensions.y floats, metres, 0 where there is no depth.
  static void RenderDepth(const Home& home, const SensorView& view,
                          const engine::ArConversionParams& p, const DepthRenderSettings& s,
                          float* out);
  // Portrait display image, top row first, for a display of the given aspect (width / height).
  static void RenderDisplay(const Home& home, const CameraPose& pose, float tanHalfVertical,
                            int width, int height, uint8_t* out);
};

}  // namespace sim

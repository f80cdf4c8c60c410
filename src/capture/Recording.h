#pragma once
// A recording read from disk: its frames in time order, each with its colour and depth files and
// the camera's pose in the recording's own world, and the cameras' intrinsics. Plain data; the
// readers fill it, RecordingWorld turns its poses into the engine's world.
//
// Recorded cameras follow the common vision convention: right-handed, x right, y down, z forward
// (the optical axis), pixel (0, 0) centred at (0, 0). The recording's world is right-handed too.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace capture {

struct Intrinsics {
  double fx = 0.0, fy = 0.0, cx = 0.0, cy = 0.0;
  int width = 0, height = 0;  // the image these intrinsics belong to
  // The same camera at another resolution of the same field of view.
  Intrinsics ScaledTo(int w, int h) const;
  bool valid() const;
};

struct RecordedPose {
  engine::Vector3 position{};
  engine::Quaternion rotation = engine::quat::Identity;  // camera to world
};

struct RecordedFrame {
  double time = 0.0;       // seconds, the recording's clock
  std::string colourFile;  // absolute paths inside the recording's folder
  std::string depthFile;
  std::string confidenceFile;  // empty when the layout has none
  int videoFrame = -1;         // index into the colour video, when colour is one
  RecordedPose pose;
};

enum class Layout { Tum, Stray };

struct Recording {
  std::string folder;
  Layout layout = Layout::Tum;
  std::vector<RecordedFrame> frames;
  Intrinsics colour;  // at the colour images' resolution
  double depthUnitsPerMetre = 5000.0;
  int minConfidence = 0;        // depth pixels with a lower confidence are dropped
  bool gravityAligned = false;  // the recording's world has +y up
  std::string videoFile;        // colour from a video instead of images
  int droppedFrames = 0;        // colour frames without matching depth or pose
  double duration() const {
    return frames.empty() ? 0.0 : frames.back().time - frames.front().time;
  }
};

const char* LayoutName(Layout layout);

// Parses "fx,fy,cx,cy" (pixels of the colour image).
bool ParseIntrinsics(const std::string& text, Intrinsics& out, std::string& error);

}  // namespace capture

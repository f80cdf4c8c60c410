#pragma once
// Writes frames seen in the engine's world as a recording, so the readers can be checked against
// a known truth: the TUM RGB-D layout (rgb/ and depth/ PNGs at 5000 per metre, rgb.txt,
// depth.txt, groundtruth.txt, camera.json) with its world's up along `up`, or the Stray Scanner
// layout (rgb/, depth/ in millimetres and confidence/ PNGs numbered by frame, odometry.csv,
// camera_matrix.csv) whose world has y up whatever `up` says. Not thread-safe.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "capture/Recording.h"
#include "capture/RecordingWorld.h"
#include "capture/VideoWriter.h"

namespace capture {

class RecordingWriter {
 public:
  // colour: the intrinsics of the colour images written; depth images share its field of view.
  RecordingWriter(std::filesystem::path folder, Layout layout, Intrinsics colour,
                  engine::Vector3 up, double depthUnitsPerMetre = 5000.0);
  // Stray Scanner only: colour as rgb.mp4 at this frame rate instead of a folder of frames.
  void SetVideo(int framesPerSecond) { videoFps_ = framesPerSecond; }
  bool Begin(std::string& error);
  // rgb: packed, colour.width x colour.height; depth: metres (0 = none), any size of the same
  // aspect; pose: the engine camera's.
  bool AddFrame(double time, const uint8_t* rgb, const float* depth, int depthWidth,
                int depthHeight, const EnginePose& pose, std::string& error);
  bool Finish(std::string& error);
  int frames() const { return frames_; }

 private:
  std::filesystem::path folder_;
  Layout layout_;
  Intrinsics colour_;
  RecordingWorld world_;
  double unitsPerMetre_;
  std::ofstream rgbList_, depthList_, poseList_;
  std::vector<uint8_t> confidence_;
  std::vector<uint16_t> depth16_;
  int frames_ = 0;
  int videoFps_ = 0;
  VideoWriter video_;
};

}  // namespace capture

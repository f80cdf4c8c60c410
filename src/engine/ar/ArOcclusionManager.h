#pragma once
// Environment depth of the AR device. Frame thread only.

#include "engine/ar/ArCpuImage.h"

namespace engine {

class ArOcclusionManager {
 public:
  virtual ~ArOcclusionManager() = default;
  // Depth image of the latest camera frame; converts to RFloat, metres per pixel (0 = no depth).
  virtual bool TryAcquireEnvironmentDepthCpuImage(ArCpuImage& image) = 0;
};

}  // namespace engine

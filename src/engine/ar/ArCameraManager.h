#pragma once
// Camera frames of the AR device. Frame events are raised on the frame thread, once per camera
// frame, while tracking runs. Acquisition is valid from the frame thread.

#include "engine/ar/ArCpuImage.h"
#include "engine/ar/ArTypes.h"

namespace engine {

class ArCameraManager {
 public:
  virtual ~ArCameraManager() = default;
  virtual int AddFrameReceivedListener(ArEvent<ArCameraFrameEventArgs>::Listener listener) = 0;
  virtual void RemoveFrameReceivedListener(int id) = 0;
  // The image of the latest camera frame (landscape sensor image). False when there is none.
  virtual bool TryAcquireLatestCpuImage(ArCpuImage& image) = 0;
};

}  // namespace engine

#pragma once
// What the scan and 3D view screens need of the scan driver, which lives in the scanning
// subsystem; the scene description hands the screens one. Frame thread only.

#include <cstddef>
#include <functional>
#include <string>

#include "engine/core/Task.h"

namespace havrelo {

class ScanDriver {
 public:
  virtual void StartScanning(const std::string& floorGuid) = 0;
  virtual void StopScanning() = 0;
  // Stops a running capture and drops what it caught (the live points and their buffers).
  virtual void CancelScanning() = 0;
  // Finishes the floor the running scan began on.
  virtual void ProcessMeshAfterCollection() = 0;
  virtual void ResetExistingMesh(bool all) = 0;
  // Reads the current floor and opens the 3D view.
  virtual engine::Task LoadMesh() = 0;
  // Finishes a scan an earlier run left between Done and its saved floor; true when it does.
  // `finished` runs once that processing has ended.
  virtual bool ResumeUnfinishedScan(std::function<void()> finished) = 0;
  virtual float PercentageOfDensityPointsLoaded() const = 0;
  virtual float PercentageOfProcessingLoaded() const = 0;
  // The points the running scan has caught so far.
  virtual size_t ScannedPointCount() const = 0;

 protected:
  ~ScanDriver() = default;
};

}  // namespace havrelo
